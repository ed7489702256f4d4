#include "hotsync/netsync/ip_address.h"

#include <gtest/gtest.h>

#include <string>

namespace hotsync::netsync {
namespace {

// The 16 bytes as 32 lowercase hexadecimal digits.
std::string Hex(const IpAddress& address) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : address.bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

TEST(IpAddressTest, ReadsIpv4AndIpv6AddressesIntoOneForm) {
  const struct {
    const char* text;
    const char* bytes;
  } kCases[] = {
      {"127.0.0.1", "00000000000000000000ffff7f000001"},
      {"0.0.0.0", "00000000000000000000ffff00000000"},
      {"192.168.1.255", "00000000000000000000ffffc0a801ff"},
      {"::ffff:127.0.0.1", "00000000000000000000ffff7f000001"},
      {"[::FFFF:7f00:1]", "00000000000000000000ffff7f000001"},
      {"::1", "00000000000000000000000000000001"},
      {"[::1]", "00000000000000000000000000000001"},
      {"::", "00000000000000000000000000000000"},
      {"fe80::1%eth0", "fe800000000000000000000000000001"},
      {"2001:db8::", "20010db8000000000000000000000000"},
      {"2001:db8:0:0:1:0:0:1", "20010db8000000000001000000000001"},
      {"1:2:3:4:5:6:7::", "00010002000300040005000600070000"},
      {"::2:3:4:5:6:7:8", "00000002000300040005000600070008"},
      {"1:2:3:4:5:6:1.2.3.4", "00010002000300040005000601020304"},
  };
  for (const auto& c : kCases) {
    IpAddress address;
    ASSERT_TRUE(ParseIpAddress(c.text, &address).ok()) << c.text;
    EXPECT_EQ(Hex(address), c.bytes) << c.text;
  }
}

TEST(IpAddressTest, RefusesWhatIsNoNumericAddress) {
  for (const char* text : {"",
                           "localhost",
                           "handheld.example",
                           "1.2.3",
                           "1.2.3.4.5",
                           "256.1.1.1",
                           "1.2.3.-4",
                           "01.2.3.4",
                           "1..3.4",
                           "1.2.3.4 ",
                           " 1.2.3.4",
                           "[1.2.3.4]",
                           "1:2:3:4:5:6:7",
                           "1:2:3:4:5:6:7:8:9",
                           "1::2::3",
                           ":::",
                           "1:2:3:4:5:6:7:8::",
                           "12345::",
                           "g::1",
                           "::1%",
                           "[::1",
                           "::1]",
                           "1.2.3.4::",
                           "::1.2.3",
                           "1:2:3:4:5:6:7:1.2.3.4"}) {
    IpAddress address;
    const vornsync::Status status = ParseIpAddress(text, &address);
    EXPECT_EQ(status.code(), vornsync::Status::Code::kInvalid) << text;
  }
}

}  // namespace
}  // namespace hotsync::netsync
