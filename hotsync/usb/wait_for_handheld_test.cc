#include "hotsync/usb/wait_for_handheld.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace hotsync::usb {
namespace {

using std::chrono::milliseconds;
using vornsync::Status;

const UsbDeviceId kMouse{0x046D, 0xC077, 0, 1, 2};
const UsbDeviceId kTungsten{0x0830, 0x0060, 0, 1, 7};
const UsbDeviceId kSamsungModem{0x04E8, 0x6601, kCommunicationsDeviceClass, 1, 3};

// A bus that lists, at each look, the devices of that look (the last list from then on).
class ScriptedBus : public UsbBackend {
 public:
  explicit ScriptedBus(std::vector<std::vector<UsbDeviceId>> looks, bool fails = false)
      : looks_(std::move(looks)), fails_(fails) {}

  Status Enumerate(std::vector<UsbDeviceId>* devices) override {
    ++count_;
    if (fails_) return Status::IoError("no USB file system");
    *devices = looks_[std::min(count_, looks_.size()) - 1];
    return Status::Ok();
  }
  Status Open(const UsbDeviceId&, std::unique_ptr<UsbDevice>*) override {
    return Status::Invalid("not here");
  }
  size_t count() const { return count_; }

 private:
  std::vector<std::vector<UsbDeviceId>> looks_;
  bool fails_;
  size_t count_ = 0;
};

// Waits as asked, and remembers how long each wait was.
struct RecordedSleep {
  std::vector<milliseconds> waits;
  bool real = false;

  WaitOptions Options(milliseconds interval) {
    WaitOptions options;
    options.interval = interval;
    options.sleep = [this](milliseconds wait) {
      waits.push_back(wait);
      if (real) std::this_thread::sleep_for(wait);
    };
    return options;
  }
};

TEST(WaitForHandheldTest, LooksUntilAKnownHandheldAppears) {
  ScriptedBus bus(
      {{kMouse}, {kMouse}, {kMouse, kSamsungModem}, {kMouse, kSamsungModem, kTungsten}});
  RecordedSleep sleep;
  FoundHandheld found;
  const Status status = WaitForHandheld(&bus, netsync::DeadlineIn(std::chrono::hours(1)),
                                        sleep.Options(milliseconds(200)), &found);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(found.id, kTungsten);
  ASSERT_NE(found.device, nullptr);
  EXPECT_EQ(found.device->productId, 0x0060);
  // Four looks, a wait of the interval between two.
  EXPECT_EQ(bus.count(), 4u);
  EXPECT_EQ(sleep.waits, std::vector<milliseconds>(3, milliseconds(200)));
}

TEST(WaitForHandheldTest, GivesUpAtTheDeadlineAfterLookingAtLeastOnce) {
  ScriptedBus bus({{kMouse, kSamsungModem}});
  RecordedSleep sleep;
  FoundHandheld found;
  Status status = WaitForHandheld(&bus, netsync::DeadlineIn(milliseconds(0)),
                                  sleep.Options(milliseconds(200)), &found);
  EXPECT_TRUE(status.IsNotFound()) << status.message();
  EXPECT_NE(status.message().find("timed out"), std::string::npos) << status.message();
  EXPECT_NE(status.message().find("HotSync button"), std::string::npos) << status.message();
  EXPECT_EQ(bus.count(), 1u);
  EXPECT_EQ(found.device, nullptr);

  // A wait never goes past the deadline, however long the interval.
  sleep.real = true;
  status = WaitForHandheld(&bus, netsync::DeadlineIn(milliseconds(30)),
                           sleep.Options(std::chrono::hours(1)), &found);
  EXPECT_TRUE(status.IsNotFound()) << status.message();
  ASSERT_FALSE(sleep.waits.empty());
  for (const milliseconds wait : sleep.waits) EXPECT_LE(wait, milliseconds(30));
}

TEST(WaitForHandheldTest, ABusThatCannotBeListedFailsAtOnce) {
  ScriptedBus bus({{}}, /*fails=*/true);
  RecordedSleep sleep;
  FoundHandheld found;
  const Status status = WaitForHandheld(&bus, netsync::DeadlineIn(std::chrono::hours(1)),
                                        sleep.Options(milliseconds(200)), &found);
  EXPECT_EQ(status.code(), Status::Code::kIoError);
  EXPECT_NE(status.message().find("no USB file system"), std::string::npos) << status.message();
  EXPECT_EQ(bus.count(), 1u);
  EXPECT_TRUE(sleep.waits.empty());
}

TEST(WaitForHandheldTest, WaitsForTheHandheldToLeave) {
  // The same ids at another address are another device (the handheld back for another sync).
  const UsbDeviceId back{0x0830, 0x0060, 0, 1, 8};
  ScriptedBus bus({{kTungsten}, {kMouse, kTungsten}, {kMouse, back}});
  RecordedSleep sleep;
  Status status =
      WaitForHandheldToLeave(&bus, kTungsten, netsync::DeadlineIn(std::chrono::hours(1)),
                             sleep.Options(milliseconds(100)));
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(bus.count(), 3u);

  ScriptedBus stays({{kTungsten}});
  status = WaitForHandheldToLeave(&stays, kTungsten, netsync::DeadlineIn(milliseconds(0)),
                                  sleep.Options(milliseconds(100)));
  EXPECT_TRUE(status.IsNotFound()) << status.message();
  EXPECT_NE(status.message().find("timed out"), std::string::npos) << status.message();
}

}  // namespace
}  // namespace hotsync::usb
