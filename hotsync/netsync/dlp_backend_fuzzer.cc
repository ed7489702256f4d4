// Fuzz target for what the desktop does with a handheld's answers: Sync Manager calls carried
// out by DlpBackend over a connection whose other end answers with the input's bytes, well
// formed or not, short, oversized, under another transaction id, or not at all. Besides never
// reading or writing outside the input and the callers' buffers (every buffer is exactly the
// size the call is given), it checks that
//   - every call returns 0 or one of the Sync Manager's codes;
//   - a call sends at most the requests its operation needs (two for a write of a record or of
//     the application-info block, one a page of the database list, counting the pages that
//     pass over the databases before the first index asked for), so that no answer can make it
//     loop;
//   - what a call delivers fits what it was given (list entries, names with their terminator);
//   - once the connection is lost, the backend says why, and every later call fails at once,
//     without a request.
//
// The input is a sequence of steps: a byte picks the next call and its sizes; the answers the
// calls read are taken from the bytes that follow, each a mode byte, a size (2 bytes) and bytes:
// mode 0 the bytes as the payload of a packet answering the request, with the answer bit and
// the request's function in front; 1 a well-formed answer to the request whose error code and
// small arguments come from the bytes; 2 the bytes as the payload under another transaction id;
// 3 the bytes as they are, in the stream. When the input ends, the handheld has closed the
// connection.
//
// Built with -DVORNSYNC_FUZZERS=ON and clang (README, "Benchmarks and fuzz targets"); the
// tests run it for 20 seconds (tests/fuzz) with -max_len=4096.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hotsync/netsync/dlp_backend.h"
#include "hotsync/netsync/dlp_system.h"
#include "hotsync/netsync/link.h"
#include "hotsync/netsync/packet.h"

namespace {

using hotsync::netsync::Bytes;
using hotsync::netsync::Deadline;
using vornsync::Status;

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;

  bool empty() const { return at == size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  Bytes Take(size_t count) {
    count = std::min(count, size - at);
    Bytes bytes(data + at, data + at + count);
    at += count;
    return bytes;
  }
};

// The handheld's end: takes the desktop's packets and answers each from the input.
class FuzzedHandheld : public hotsync::netsync::Transport {
 public:
  explicit FuzzedHandheld(Input* input) : input_(input) {}

  Status ReadExactly(uint8_t* buffer, size_t size, Deadline) override {
    if (closed_) return Status::IoError("reading a closed connection");
    while (stream_.size() - read_ < size && !input_->empty()) Answer();
    if (stream_.size() - read_ < size) {
      return Status::IoError("the other side closed the connection");
    }
    std::memcpy(buffer, stream_.data() + read_, size);
    read_ += size;
    return Status::Ok();
  }

  Status WriteAll(const uint8_t* data, size_t size, Deadline) override {
    if (closed_) return Status::IoError("writing a closed connection");
    hotsync::netsync::Packet packet;
    size_t used = 0;
    // The desktop writes each packet whole, in one write.
    if (!hotsync::netsync::DecodePacket(data, size, hotsync::netsync::kMaxPayloadSize, &packet,
                                        &used)
             .ok() ||
        used != size || packet.payload.empty()) {
      std::abort();
    }
    lastId_ = packet.transactionId;
    lastFunction_ = packet.payload[0];
    ++requests_;
    return Status::Ok();
  }

  void Close() override { closed_ = true; }

  int requests() const { return requests_; }
  bool closed() const { return closed_; }

 private:
  void Answer() {
    const uint8_t mode = input_->Byte();
    size_t size = input_->Byte();
    size = size << 8 | input_->Byte();
    Bytes bytes = input_->Take(size);
    hotsync::netsync::Packet packet{lastId_, {}};
    switch (mode % 4) {
      case 0:
        packet.payload.push_back(static_cast<uint8_t>(lastFunction_ | 0x80));
        packet.payload.insert(packet.payload.end(), bytes.begin(), bytes.end());
        break;
      case 1: {
        hotsync::netsync::DlpAnswer answer;
        answer.function = lastFunction_;
        answer.error = static_cast<uint16_t>(mode >> 2);
        for (size_t at = 0; at + 2 <= bytes.size() && answer.arguments.size() < 8;) {
          hotsync::netsync::DlpArgument argument;
          argument.id = static_cast<uint8_t>(0x20 + (bytes[at] & 3));
          const size_t length = std::min<size_t>(bytes[at + 1], bytes.size() - at - 2);
          argument.data.assign(bytes.begin() + at + 2, bytes.begin() + at + 2 + length);
          answer.arguments.push_back(std::move(argument));
          at += 2 + length;
        }
        if (!hotsync::netsync::EncodeDlpAnswer(answer, &packet.payload).ok()) std::abort();
        break;
      }
      case 2:
        packet.transactionId = static_cast<uint8_t>(lastId_ + 1 + (mode >> 2));
        packet.payload = std::move(bytes);
        break;
      default:
        stream_.insert(stream_.end(), bytes.begin(), bytes.end());
        return;
    }
    Bytes encoded;
    if (!hotsync::netsync::EncodePacket(packet, &encoded).ok()) std::abort();
    stream_.insert(stream_.end(), encoded.begin(), encoded.end());
  }

  Input* input_;
  Bytes stream_;  // what the desktop has to read
  size_t read_ = 0;
  bool closed_ = false;
  uint8_t lastId_ = 0;
  uint8_t lastFunction_ = 0;
  int requests_ = 0;
};

void CheckResult(int32_t result) {
  if (result != 0 && (result < kSmErrGeneric || result > kSmErrNoSession)) std::abort();
}

// A buffer of exactly size bytes on the heap (none for size 0), so that a write past it is seen.
struct Buffer {
  explicit Buffer(size_t size) : bytes(size == 0 ? nullptr : new uint8_t[size]), size(size) {
    if (size > 0) std::memset(bytes.get(), 0xA5, size);
  }
  std::unique_ptr<uint8_t[]> bytes;
  size_t size;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  Input input{data, size};
  FuzzedHandheld handheld(&input);
  hotsync::netsync::DesktopLink link(&handheld);
  hotsync::netsync::DlpBackend backend(&link);
  uint8_t handle = 0;
  int steps = 0;
  while (!input.empty() && ++steps < 200) {
    const uint8_t step = input.Byte();
    const uint8_t sizes = input.Byte();
    const bool wasConnected = backend.connected();
    const int before = handheld.requests();
    int most = 1;  // requests the call may send
    int32_t result = 0;
    switch (step % 13) {
      case 0: {
        const uint16_t room = 1 + sizes % 4;
        std::vector<SmDatabaseListEntry> entries(room);
        uint16_t count = room;
        result = backend.ReadDatabaseList(0, sizes >> 3, static_cast<uint8_t>(1 + step / 13 % 3),
                                          entries.data(), &count);
        most = room + (sizes >> 3);
        if (count > room || (result != 0 && count != 0)) std::abort();
        for (uint16_t i = 0; i < count; ++i) {
          if (std::memchr(entries[i].name, '\0', sizeof entries[i].name) == nullptr) std::abort();
        }
        break;
      }
      case 1:
        result = backend.OpenDatabase("LedgrioDB", 0, &handle, 0x80 | (sizes & 0x40));
        break;
      case 2: {
        SmCreateRequest create;
        std::memset(&create, 0, sizeof create);
        std::memset(create.name, 'N', sizeof create.name);  // no terminator: cut at 32 bytes
        create.flags = sizes;
        result = backend.CreateDatabase(&create);
        if (result == 0) handle = create.handle;
        break;
      }
      case 3:
        result = backend.CloseDatabase(sizes % 2 == 0 ? handle : sizes);
        break;
      case 4:
      case 5: {
        Buffer buffer(sizes % 40);
        SmRecordRequest request;
        std::memset(&request, 0, sizeof request);
        request.handle = handle;
        request.recordIndex = sizes;
        request.buffer = step % 13 == 4 ? buffer.bytes.get() : nullptr;
        request.bufferSize = static_cast<uint16_t>(buffer.size);
        result = backend.ReadRecordByIndex(&request);
        break;
      }
      case 6: {
        Buffer buffer(sizes % 20);
        SmRecordRequest request;
        std::memset(&request, 0, sizeof request);
        request.handle = handle;
        request.buffer = buffer.bytes.get();
        request.bufferSize = static_cast<uint16_t>(buffer.size);
        request.dataLength = static_cast<uint32_t>(buffer.size);
        request.category = static_cast<int16_t>(sizes % 16);
        result = backend.WriteRecord(&request);
        most = 2;
        break;
      }
      case 7: {
        SmRecordRequest request;
        std::memset(&request, 0, sizeof request);
        request.handle = handle;
        request.recordId = sizes;
        result = backend.DeleteRecord(&request);
        break;
      }
      case 8:
        result = backend.PurgeDeletedRecords(handle);
        break;
      case 9: {
        Buffer buffer(sizes % 40);
        SmBlockRequest request;
        std::memset(&request, 0, sizeof request);
        request.buffer = buffer.bytes.get();
        request.bufferSize = static_cast<uint16_t>(buffer.size);
        result = backend.ReadAppInfoBlock(handle, &request);
        break;
      }
      case 10: {
        Buffer buffer(sizes % 20);
        SmBlockRequest request;
        std::memset(&request, 0, sizeof request);
        request.buffer = buffer.bytes.get();
        request.bufferSize = static_cast<uint16_t>(buffer.size);
        result = backend.WriteAppInfoBlock(handle, &request);
        most = 2;
        break;
      }
      case 11:
        result = backend.FinishDatabase(handle);
        break;
      default: {
        // The program's own requests, decoded as it decodes them.
        hotsync::netsync::DlpRequest request;
        if (!hotsync::netsync::EncodeRequest(hotsync::netsync::ReadSysInfoRequest{}, &request)
                 .ok()) {
          std::abort();
        }
        hotsync::netsync::DlpAnswer answer;
        const Status exchanged = backend.Exchange(request, &answer);
        if (exchanged.ok()) {
          hotsync::netsync::ReadSysInfoAnswer system;
          const Status decoded = hotsync::netsync::DecodeAnswer(answer, &system);
          if (!decoded.ok() && decoded.message().empty()) std::abort();
        } else if (exchanged.message().empty()) {
          std::abort();
        }
        break;
      }
    }
    CheckResult(result);
    const int sent = handheld.requests() - before;
    if (sent > most) std::abort();
    // Arguments that no request can carry are refused first, connected or not.
    if (!wasConnected && (sent != 0 || (step % 13 != 12 && result != kSmErrNoSession &&
                                        result != kSmErrBadArgument))) {
      std::abort();
    }
    if (!backend.connected() && (backend.failureText().empty() || !handheld.closed())) {
      std::abort();
    }
  }
  // The end of the session: once the connection is lost, nothing more is sent.
  const int before = handheld.requests();
  const bool wasConnected = backend.connected();
  backend.CloseAll();
  if (!wasConnected && handheld.requests() != before) std::abort();
  return 0;
}
