// A handheld on a USB bus, played for the tests: it answers the control requests with the
// answers it is given (and refuses the others, as a handheld stalls a request it does not
// know), and carries a recorded session on its bulk endpoints: a bulk read gets the next bytes
// the recording has the handheld send, a bulk write must be the bytes the recording has the
// desktop send next. It can leave the bus after a number of bulk transfers, as a handheld whose
// cable is pulled in the middle of a synchronization.
//
// What the desktop did is kept in a FakeUsbLog that outlives the device, for the tests to look
// at afterwards.
#ifndef VORNSYNC_TESTS_SUPPORT_FAKE_USB_DEVICE_H_
#define VORNSYNC_TESTS_SUPPORT_FAKE_USB_DEVICE_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hotsync/netsync/session_recording.h"
#include "hotsync/usb/usb_device.h"

namespace hotsync::usb {

struct FakeUsbHandheld {
  UsbDeviceId id;
  UsbInterface interface;
  // The answers to control requests, by request type and code; any other is refused.
  std::map<std::pair<uint8_t, uint8_t>, Bytes> answers;
  // The session on the bulk endpoints, and the endpoints it must be read from and written to.
  std::vector<netsync::RecordedChunk> session;
  uint8_t inEndpoint = 0x82;
  uint8_t outEndpoint = 0x02;
  // After this many bulk transfers (reads and writes), the handheld leaves the bus: every call
  // then fails as for a device that is gone, and the bus no longer lists it.
  size_t leavesAfterTransfers = std::numeric_limits<size_t>::max();
  // The same, counting the control requests it answers.
  size_t leavesAfterControlRequests = std::numeric_limits<size_t>::max();
  // The bus lists the handheld from this look on (0: from the first).
  int appearsAtLook = 0;
};

// What the desktop did with the played handheld.
struct FakeUsbLog {
  std::vector<ControlSetup> controlRequests;
  std::vector<uint8_t> claimed;
  std::vector<uint8_t> released;
  int opened = 0;
  int closed = 0;
  size_t transfers = 0;
  bool gone = false;
  // The recorded chunks that the session went through to the end.
  size_t chunksDone = 0;
  // The first thing the desktop did that the recording does not have (empty: none).
  std::string mismatch;
};

class FakeUsbBackend : public UsbBackend {
 public:
  // Puts a handheld on the bus; its log.
  std::shared_ptr<FakeUsbLog> Attach(FakeUsbHandheld handheld);
  // The number of looks at the bus (Enumerate calls) so far.
  int looks() const { return looks_; }

  vornsync::Status Enumerate(std::vector<UsbDeviceId>* devices) override;
  vornsync::Status Open(const UsbDeviceId& id, std::unique_ptr<UsbDevice>* device) override;

 private:
  struct Attached {
    std::shared_ptr<FakeUsbHandheld> handheld;
    std::shared_ptr<FakeUsbLog> log;
  };
  std::vector<Attached> attached_;
  int looks_ = 0;
};

}  // namespace hotsync::usb

#endif  // VORNSYNC_TESTS_SUPPORT_FAKE_USB_DEVICE_H_
