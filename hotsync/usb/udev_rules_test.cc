// The udev rules that give the user at the seat access to a handheld on USB
// (tools/udev/60-vornsync-handheld.rules) name exactly the handhelds of the device table.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <utility>

#include "hotsync/usb/device_table.h"
#include "hotsync/usb/usb_device.h"

namespace hotsync::usb {
namespace {

const char kRulesFile[] = "/tools/udev/60-vornsync-handheld.rules";

// The rule for a device of the table, as the file has it.
std::string RuleFor(const KnownDevice& device) {
  char ids[64];
  std::snprintf(ids, sizeof ids, "ATTR{idVendor}==\"%04x\", ATTR{idProduct}==\"%04x\"",
                device.vendorId, device.productId);
  return std::string("SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ") + ids +
         (device.notCommunicationsClass ? ", ATTR{bDeviceClass}!=\"02\"" : "") +
         ", TAG+=\"uaccess\"";
}

TEST(UdevRulesTest, EveryHandheldOfTheTableHasItsRuleAndNoOtherDeviceHasOne) {
  std::ifstream file(std::string(VORNSYNC_SOURCE_DIR) + kRulesFile);
  ASSERT_TRUE(file.is_open()) << kRulesFile;
  const std::regex rule(
      "SUBSYSTEM==\"usb\", ENV\\{DEVTYPE\\}==\"usb_device\", "
      "ATTR\\{idVendor\\}==\"([0-9a-f]{4})\", ATTR\\{idProduct\\}==\"([0-9a-f]{4})\""
      "(, ATTR\\{bDeviceClass\\}!=\"02\")?, TAG\\+=\"uaccess\"");
  // The rules of the file by their ids, and whether each passes over modems.
  std::map<std::pair<uint16_t, uint16_t>, bool> rules;
  std::string line;
  int number = 0;
  while (std::getline(file, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, rule)) << "line " << number << ": " << line;
    const auto ids = std::make_pair(static_cast<uint16_t>(std::stoul(match[1], nullptr, 16)),
                                    static_cast<uint16_t>(std::stoul(match[2], nullptr, 16)));
    EXPECT_TRUE(rules.emplace(ids, match[3].matched).second) << "line " << number << " twice";
  }
  for (const KnownDevice& device : KnownDevices()) {
    const auto found = rules.find({device.vendorId, device.productId});
    if (found == rules.end()) {
      ADD_FAILURE() << "no rule for " << device.maker << " " << device.models << "; add:\n"
                    << RuleFor(device);
      continue;
    }
    EXPECT_EQ(found->second, device.notCommunicationsClass)
        << "the rule for " << device.maker << " " << device.models << " should be:\n"
        << RuleFor(device);
    rules.erase(found);
  }
  for (const auto& [ids, modems] : rules) {
    ADD_FAILURE() << "a rule for " << UsbIdText(ids.first, ids.second)
                  << ", which the device table does not know";
  }
}

}  // namespace
}  // namespace hotsync::usb
