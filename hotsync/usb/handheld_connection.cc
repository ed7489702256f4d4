#include "hotsync/usb/handheld_connection.h"

#include <algorithm>
#include <utility>

namespace hotsync::usb {

using vornsync::Status;

namespace {

std::string Hex(uint8_t value) {
  static const char kDigits[] = "0123456789abcdef";
  return std::string("0x") + kDigits[value >> 4] + kDigits[value & 15];
}

const char* FramingName(Framing framing) {
  return framing == Framing::kPadp ? "serial-stack (PADP) framing" : "NetSync framing";
}

// Asks the handheld one control request, bounded by the request's own time and the deadline.
// A refusal is no failure (the answer is left out); a handheld that left the bus is.
class Asker {
 public:
  Asker(UsbDevice* device, Deadline deadline, const ConnectOptions& options)
      : device_(device), deadline_(deadline), options_(options) {}

  // True with the answer; false when refused; *gone set (and the reason kept) when the
  // handheld is no longer there or the deadline passed.
  bool Ask(const ControlSetup& setup, uint16_t length, Bytes* answer) {
    if (!failure_.ok()) return false;
    if (netsync::Clock::now() >= deadline_) {
      failure_ = Status::TimedOut("asking the handheld for its connection information timed out");
      return false;
    }
    const Deadline until = std::min(deadline_, netsync::DeadlineIn(options_.requestTimeout));
    const Status status = device_->ControlIn(setup, length, until, answer);
    if (status.IsNotFound()) {
      failure_ = Status::NotFound(
          "the handheld left the USB bus while it was asked for its connection information");
    }
    return status.ok();
  }

  const Status& failure() const { return failure_; }

 private:
  UsbDevice* device_;
  Deadline deadline_;
  const ConnectOptions& options_;
  Status failure_;
};

std::optional<ExtendedConnectionInfo> AskExtended(Asker* asker) {
  Bytes answer;
  if (!asker->Ask({kVendorRequestIn, kRequestExtendedConnectionInfo, 0, 0},
                  kExtendedConnectionInfoSize, &answer)) {
    return std::nullopt;
  }
  ExtendedConnectionInfo info;
  if (!DecodeExtendedConnectionInfo(answer.data(), answer.size(), &info).ok()) return std::nullopt;
  return info;
}

std::optional<ConnectionInfo> AskOlder(Asker* asker) {
  Bytes answer;
  if (!asker->Ask({kVendorRequestIn, kRequestConnectionInfo, 0, 0}, kConnectionInfoSize, &answer)) {
    return std::nullopt;
  }
  ConnectionInfo info;
  if (!DecodeConnectionInfo(answer.data(), answer.size(), &info).ok()) return std::nullopt;
  return info;
}

// Its answer means nothing; many handhelds speak only after it.
void AskBytesAvailable(Asker* asker) {
  Bytes ignored;
  asker->Ask({kVendorRequestIn, kRequestBytesAvailable, 0, 0}, kBytesAvailableSize, &ignored);
}

DeviceAnswers AskConnectionInfo(const KnownDevice& model, Asker* asker) {
  DeviceAnswers answers;
  Bytes ignored;
  switch (model.setup) {
    case SetupRequests::kExtendedInfo:
      answers.extended = AskExtended(asker);
      if (!answers.extended || !HotSyncEndpointsOf(*answers.extended)) {
        answers.older = AskOlder(asker);
      }
      AskBytesAvailable(asker);
      break;
    case SetupRequests::kOlderInfo:
      answers.older = AskOlder(asker);
      AskBytesAvailable(asker);
      break;
    case SetupRequests::kExtendedInfoThrice:
      for (int i = 0; i < 3; ++i) {
        std::optional<ExtendedConnectionInfo> answer = AskExtended(asker);
        if (answer) answers.extended = std::move(answer);
      }
      break;
    case SetupRequests::kStandardRequests:
      asker->Ask({kStandardRequestInDevice, kRequestGetConfiguration, 0, 0}, 1, &ignored);
      asker->Ask({kStandardRequestInInterface, kRequestGetInterface, 0, 0}, 1, &ignored);
      AskBytesAvailable(asker);
      break;
    case SetupRequests::kNone:
      break;
  }
  return answers;
}

}  // namespace

HandheldConnection::HandheldConnection(std::unique_ptr<UsbDevice> device, const KnownDevice& model,
                                       const DeviceAnswers& answers, const UsbLinkPlan& plan)
    : device_(std::move(device)),
      model_(&model),
      answers_(answers),
      plan_(plan),
      transport_(std::make_unique<UsbTransport>(device_.get(), plan)) {}

HandheldConnection::~HandheldConnection() {
  // The stream first: it tells the handheld and releases the interface on the device.
  transport_.reset();
  device_.reset();
}

std::string HandheldConnection::Description() const {
  const UsbDeviceId& id = device_->id();
  return std::string(model_->maker) + " " + model_->models + " (" +
         UsbIdText(id.vendorId, id.productId) + "), bus " + std::to_string(id.bus) + " device " +
         std::to_string(id.address) + ": " + FramingName(plan_.framing) + " on endpoints " +
         Hex(plan_.in.address) + " and " + Hex(plan_.out.address);
}

Status ConnectHandheld(UsbBackend* backend, const FoundHandheld& found, Deadline deadline,
                       const ConnectOptions& options,
                       std::unique_ptr<HandheldConnection>* connection) {
  if (found.device == nullptr) return Status::Invalid("no handheld to connect to");
  const KnownDevice& model = *found.device;
  const std::string name = std::string(model.maker) + " " + model.models + " (" +
                           UsbIdText(found.id.vendorId, found.id.productId) + ")";
  std::unique_ptr<UsbDevice> device;
  Status status = backend->Open(found.id, &device);
  if (!status.ok()) return status.WithContext("opening the " + name + ": ");
  UsbInterface interface;
  status = device->ReadInterface(&interface);
  if (!status.ok()) return status.WithContext("reading the interface of the " + name + ": ");
  status = device->ClaimInterface(interface.number);
  if (!status.ok()) {
    return status.WithContext("claiming interface " + std::to_string(interface.number) +
                              " of the " + name + ": ");
  }
  Asker asker(device.get(), deadline, options);
  const DeviceAnswers answers = AskConnectionInfo(model, &asker);
  if (!asker.failure().ok()) {
    device->ReleaseInterface(interface.number);
    return asker.failure().WithContext(name + ": ");
  }
  UsbLinkPlan plan;
  status = PlanUsbLink(model, answers, interface, &plan);
  if (!status.ok()) {
    device->ReleaseInterface(interface.number);
    return status;
  }
  *connection = std::make_unique<HandheldConnection>(std::move(device), model, answers, plan);
  return Status::Ok();
}

}  // namespace hotsync::usb
