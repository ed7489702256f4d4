#include "tests/support/fake_usb_device.h"

#include <algorithm>

namespace hotsync::usb {

using vornsync::Status;

namespace {

std::string Hex(const uint8_t* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size && i < 24; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 15];
  }
  if (size > 24) text += "...";
  return text;
}

class FakeUsbDevice : public UsbDevice {
 public:
  FakeUsbDevice(std::shared_ptr<FakeUsbHandheld> handheld, std::shared_ptr<FakeUsbLog> log)
      : handheld_(std::move(handheld)), log_(std::move(log)) {
    ++log_->opened;
  }
  ~FakeUsbDevice() override { ++log_->closed; }

  const UsbDeviceId& id() const override { return handheld_->id; }

  Status ReadInterface(UsbInterface* interface) override {
    if (log_->gone) return Gone();
    *interface = handheld_->interface;
    return Status::Ok();
  }

  Status ControlIn(const ControlSetup& setup, uint16_t length, Deadline, Bytes* answer) override {
    if (log_->gone) return Gone();
    if (log_->controlRequests.size() >= handheld_->leavesAfterControlRequests) {
      log_->gone = true;
      return Gone();
    }
    log_->controlRequests.push_back(setup);
    const auto found = handheld_->answers.find({setup.requestType, setup.request});
    if (found == handheld_->answers.end()) return Status::Invalid("the request stalled");
    const Bytes& bytes = found->second;
    answer->assign(bytes.begin(), bytes.begin() + std::min<size_t>(length, bytes.size()));
    return Status::Ok();
  }

  Status ClaimInterface(uint8_t number) override {
    if (log_->gone) return Gone();
    if (number != handheld_->interface.number) return Status::Invalid("no such interface");
    log_->claimed.push_back(number);
    return Status::Ok();
  }

  void ReleaseInterface(uint8_t number) override {
    if (!log_->gone) log_->released.push_back(number);
  }

  Status BulkRead(uint8_t endpoint, size_t maxSize, Deadline, Bytes* data) override {
    if (!Transfer()) return Gone();
    if (endpoint != handheld_->inEndpoint) return Mismatch("a bulk read of another endpoint");
    const UsbEndpoint* described = Described(endpoint);
    if (described == nullptr || maxSize == 0 || maxSize % described->maxPacketSize != 0) {
      return Mismatch("a bulk read of " + std::to_string(maxSize) +
                      " bytes, not whole packets of the endpoint");
    }
    // The handheld has nothing to send before the desktop wrote what the recording has next:
    // the read waits for its deadline.
    if (chunk_ >= handheld_->session.size() || !handheld_->session[chunk_].fromHandheld) {
      return Status::TimedOut("the bulk read timed out");
    }
    const Bytes& bytes = handheld_->session[chunk_].data;
    const size_t take = std::min(maxSize, bytes.size() - at_);
    data->assign(bytes.begin() + at_, bytes.begin() + at_ + take);
    Advance(take);
    return Status::Ok();
  }

  Status BulkWrite(uint8_t endpoint, const uint8_t* data, size_t size, Deadline) override {
    if (!Transfer()) return Gone();
    if (endpoint != handheld_->outEndpoint) return Mismatch("a bulk write to another endpoint");
    size_t done = 0;
    while (done < size) {
      if (chunk_ >= handheld_->session.size() || handheld_->session[chunk_].fromHandheld) {
        return Mismatch("a write of " + Hex(data + done, size - done) +
                        " where the recording has the handheld speak or end");
      }
      const Bytes& bytes = handheld_->session[chunk_].data;
      const size_t take = std::min(size - done, bytes.size() - at_);
      if (!std::equal(data + done, data + done + take, bytes.begin() + at_)) {
        return Mismatch("chunk " + std::to_string(chunk_) + " written as " +
                        Hex(data + done, take) + ", recorded as " + Hex(bytes.data() + at_, take));
      }
      done += take;
      Advance(take);
    }
    return Status::Ok();
  }

 private:
  // Counts a bulk transfer; false once the handheld has left the bus.
  bool Transfer() {
    if (log_->gone) return false;
    if (log_->transfers >= handheld_->leavesAfterTransfers) {
      log_->gone = true;
      return false;
    }
    ++log_->transfers;
    return true;
  }

  void Advance(size_t bytes) {
    at_ += bytes;
    if (at_ == handheld_->session[chunk_].data.size()) {
      ++chunk_;
      at_ = 0;
      log_->chunksDone = chunk_;
    }
  }

  const UsbEndpoint* Described(uint8_t address) const {
    for (const UsbEndpoint& endpoint : handheld_->interface.endpoints) {
      if (endpoint.address == address) return &endpoint;
    }
    return nullptr;
  }

  Status Gone() const { return Status::NotFound("the device is no longer on the bus"); }

  Status Mismatch(const std::string& what) {
    if (log_->mismatch.empty()) log_->mismatch = what;
    return Status::Invalid("the played handheld did not expect " + what);
  }

  std::shared_ptr<FakeUsbHandheld> handheld_;
  std::shared_ptr<FakeUsbLog> log_;
  size_t chunk_ = 0;
  size_t at_ = 0;
};

}  // namespace

std::shared_ptr<FakeUsbLog> FakeUsbBackend::Attach(FakeUsbHandheld handheld) {
  Attached attached{std::make_shared<FakeUsbHandheld>(std::move(handheld)),
                    std::make_shared<FakeUsbLog>()};
  attached_.push_back(attached);
  return attached.log;
}

Status FakeUsbBackend::Enumerate(std::vector<UsbDeviceId>* devices) {
  const int look = looks_++;
  devices->clear();
  for (const Attached& attached : attached_) {
    if (look >= attached.handheld->appearsAtLook && !attached.log->gone) {
      devices->push_back(attached.handheld->id);
    }
  }
  return Status::Ok();
}

Status FakeUsbBackend::Open(const UsbDeviceId& id, std::unique_ptr<UsbDevice>* device) {
  for (const Attached& attached : attached_) {
    if (attached.handheld->id == id && !attached.log->gone) {
      *device = std::make_unique<FakeUsbDevice>(attached.handheld, attached.log);
      return Status::Ok();
    }
  }
  return Status::NotFound("the device is no longer on the bus");
}

}  // namespace hotsync::usb
