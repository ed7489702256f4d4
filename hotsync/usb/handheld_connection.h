// Connecting to a handheld found on USB: opening it, claiming its interface, asking it for its
// connection information (the requests its model needs, device_table.h), picking its HotSync
// endpoints and framing (link_plan.h), and the byte stream of the session over them.
//
// Each request waits at most requestTimeout, and the whole at most until the deadline. A
// request the handheld refuses (older models stall the ones they do not know) only leaves its
// answer out; a handheld that leaves the bus ends the connecting at once.
#ifndef HOTSYNC_USB_HANDHELD_CONNECTION_H_
#define HOTSYNC_USB_HANDHELD_CONNECTION_H_

#include <chrono>
#include <memory>
#include <string>

#include "hotsync/netsync/transport.h"
#include "hotsync/usb/link_plan.h"
#include "hotsync/usb/usb_device.h"
#include "hotsync/usb/usb_transport.h"
#include "hotsync/usb/wait_for_handheld.h"
#include "util/status.h"

namespace hotsync::usb {

struct ConnectOptions {
  std::chrono::milliseconds requestTimeout{1000};
};

// An opened handheld with its interface claimed. Destroying it closes the stream (telling the
// handheld, unless it left), releases the interface and closes the device.
class HandheldConnection {
 public:
  HandheldConnection(std::unique_ptr<UsbDevice> device, const KnownDevice& model,
                     const DeviceAnswers& answers, const UsbLinkPlan& plan);
  ~HandheldConnection();
  HandheldConnection(const HandheldConnection&) = delete;
  HandheldConnection& operator=(const HandheldConnection&) = delete;

  // The session's byte stream; the connection's own, valid while it lives.
  UsbTransport* transport() { return transport_.get(); }
  const KnownDevice& model() const { return *model_; }
  const DeviceAnswers& answers() const { return answers_; }
  const UsbLinkPlan& plan() const { return plan_; }
  // "Palm Tungsten T, ... (0830:0060), bus 1 device 5: NetSync framing on endpoints 0x82 and
  // 0x02", for the program's messages.
  std::string Description() const;

 private:
  std::unique_ptr<UsbDevice> device_;
  const KnownDevice* model_;
  DeviceAnswers answers_;
  UsbLinkPlan plan_;
  std::unique_ptr<UsbTransport> transport_;
};

vornsync::Status ConnectHandheld(UsbBackend* backend, const FoundHandheld& found, Deadline deadline,
                                 const ConnectOptions& options,
                                 std::unique_ptr<HandheldConnection>* connection);

}  // namespace hotsync::usb

#endif  // HOTSYNC_USB_HANDHELD_CONNECTION_H_
