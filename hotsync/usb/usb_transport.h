// The byte stream of a HotSync over a handheld's pair of bulk endpoints (netsync::Transport),
// as the Desktop Link session runs over it whatever the framing.
//
// One bulk transfer from the handheld brings what it sent at once: a packet's header alone, or
// several packets, or part of one. The transport keeps what a transfer brought beyond the
// bytes asked for, so that ReadExactly gets exactly its size whatever the transfers were; it
// asks for whole endpoint packets (a transfer of fewer bytes than a packet would lose the rest
// of it).
//
// A handheld that leaves the bus (its cable pulled, its HotSync cancelled) fails the read or
// write under way at once, saying so (never "timed out"), and every later one too without
// touching the device. Only a deadline that passes says "timed out", as a TimedOut status.
#ifndef HOTSYNC_USB_USB_TRANSPORT_H_
#define HOTSYNC_USB_USB_TRANSPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "hotsync/netsync/transport.h"
#include "hotsync/usb/link_plan.h"
#include "hotsync/usb/usb_device.h"

namespace hotsync::usb {

// The most one bulk read asks for: a handheld's largest packets (a record and its arguments)
// take a few reads.
inline constexpr size_t kMaxBulkReadSize = 16384;

class UsbTransport : public netsync::Transport {
 public:
  // REQUIRES: device outlives the transport, and the plan's interface is claimed.
  UsbTransport(UsbDevice* device, const UsbLinkPlan& plan);
  ~UsbTransport() override;
  UsbTransport(const UsbTransport&) = delete;
  UsbTransport& operator=(const UsbTransport&) = delete;

  vornsync::Status ReadExactly(uint8_t* buffer, size_t size, Deadline deadline) override;
  vornsync::Status WriteAll(const uint8_t* data, size_t size, Deadline deadline) override;
  // Tells the handheld that the desktop closes its port (a request bounded to a fraction of a
  // second, left out once the handheld has left) and releases the interface. Once only.
  void Close() override;

  // Whether the handheld left the bus.
  bool gone() const { return gone_; }
  // Bytes received and kept for the next reads.
  size_t buffered() const { return buffer_.size() - bufferAt_; }

 private:
  // The size of the next bulk read for wanted more bytes: whole packets, at most
  // kMaxBulkReadSize.
  size_t ReadSize(size_t wanted) const;
  vornsync::Status Broken(const vornsync::Status& status);

  UsbDevice* device_;
  UsbLinkPlan plan_;
  Bytes buffer_;
  size_t bufferAt_ = 0;
  bool gone_ = false;
  bool closed_ = false;
  // The failure that ended the stream (an IoError, or TimedOut when a deadline passed),
  // repeated by every later read or write.
  vornsync::Status failure_;
};

}  // namespace hotsync::usb

#endif  // HOTSYNC_USB_USB_TRANSPORT_H_
