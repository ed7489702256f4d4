#include "hotsync/services/registry_value_edit.h"

#include <gtest/gtest.h>

namespace hotsync::services {
namespace {

constexpr char kKey[] = "Software\\Palm Computing\\Pilot Desktop\\Application0";

TEST(RegistryValueEditTest, ReplacesOrAddsTheValueInTheKeysSectionsOnly) {
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"replaced where it stands, in any case of the key and name",
       "REGEDIT4\n\n[hkey_current_user\\software\\Palm Computing\\Pilot Desktop\\APPLICATION0\\]\n"
       "\"Name\"=\"VornSync\"\n  \"conduit\" = \"old.so\"\n\"Creator\"=\"Vldg\"\n",
       "REGEDIT4\n\n[hkey_current_user\\software\\Palm Computing\\Pilot Desktop\\APPLICATION0\\]\n"
       "\"Name\"=\"VornSync\"\n\"Conduit\"=\"C:\\\\a \\\"b\\\".dll\"\n\"Creator\"=\"Vldg\"\n"},
      {"a hex value with its continuation lines",
       "REGEDIT4\r\n[HKCU\\Software\\Palm Computing\\Pilot Desktop\\Application0]\r\n"
       "\"Conduit\"=hex(1):41,\\\r\n  42,00\r\n\"Name\"=\"VornSync\"\r\n",
       "REGEDIT4\r\n[HKCU\\Software\\Palm Computing\\Pilot Desktop\\Application0]\r\n"
       "\"Conduit\"=\"C:\\\\a \\\"b\\\".dll\"\r\n\"Name\"=\"VornSync\"\r\n"},
      {"added after the section's last value, other keys and a last line without its end kept",
       "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Palm Computing\\Pilot Desktop\\"
       "Application0]\r\n\"Name\"=\"VornSync\"\r\n\r\n[HKEY_CURRENT_USER\\Other]\r\n"
       "\"Conduit\"=\"x\"\r\n[HKEY_LOCAL_MACHINE\\Software\\Palm Computing\\Pilot Desktop\\"
       "Application0]\r\n\"Conduit\"=\"y\"",
       "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Palm Computing\\Pilot Desktop\\"
       "Application0]\r\n\"Name\"=\"VornSync\"\r\n\"Conduit\"=\"C:\\\\a \\\"b\\\".dll\"\r\n\r\n"
       "[HKEY_CURRENT_USER\\Other]\r\n\"Conduit\"=\"x\"\r\n[HKEY_LOCAL_MACHINE\\Software\\"
       "Palm Computing\\Pilot Desktop\\Application0]\r\n\"Conduit\"=\"y\""},
  };
  for (const Case& c : cases) {
    std::string bytes = c.before;
    ASSERT_TRUE(SetRegistryTextValue(kKey, "Conduit", "C:\\a \"b\".dll", &bytes)) << c.what;
    EXPECT_EQ(bytes, c.after) << c.what;
  }
}

TEST(RegistryValueEditTest, KeepsTheEncodingAndRefusesAFileWithoutTheKey) {
  auto utf16 = [](const std::string& text) {
    std::string bytes = "\xFF\xFE";
    for (char c : text) bytes += std::string{c, '\0'};
    return bytes;
  };
  std::string bytes =
      utf16(std::string("Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\") + kKey +
            "]\r\n\"Conduit\"=\"old\"\r\n");
  ASSERT_TRUE(SetRegistryTextValue(kKey, "Conduit", "/usr/lib/x.so", &bytes));
  EXPECT_EQ(bytes,
            utf16(std::string("Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\") +
                  kKey + "]\r\n\"Conduit\"=\"/usr/lib/x.so\"\r\n"));
  // A character beyond Latin-1 survives the round through UTF-16 (U+20AC, the euro sign).
  std::string euro =
      utf16("[HKCU\\a]\n\"x\"=\"") + std::string("\xAC\x20", 2) + utf16("\"\n").substr(2);
  ASSERT_TRUE(SetRegistryTextValue("a", "y", "1", &euro));
  EXPECT_EQ(euro, utf16("[HKCU\\a]\n\"x\"=\"") + std::string("\xAC\x20", 2) +
                      utf16("\"\n\"y\"=\"1\"\n").substr(2));

  const std::string none = "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Other]\n\"Conduit\"=\"x\"\n";
  std::string unchanged = none;
  EXPECT_FALSE(SetRegistryTextValue(kKey, "Conduit", "y", &unchanged));
  EXPECT_EQ(unchanged, none);
}

}  // namespace
}  // namespace hotsync::services
