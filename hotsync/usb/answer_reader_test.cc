#include "hotsync/usb/answer_reader.h"

#include <gtest/gtest.h>

namespace hotsync::usb {
namespace {

TEST(AnswerReaderTest, ReadsLittleEndianFieldsInOrder) {
  const uint8_t bytes[] = {0x02, 0x34, 0x12, 'c', 'n', 'y', 's', 0xFF};
  AnswerReader reader(bytes, sizeof bytes);
  EXPECT_EQ(reader.Byte(), 0x02);
  EXPECT_EQ(reader.Little16(), 0x1234);
  EXPECT_EQ(reader.Four(), (std::array<uint8_t, 4>{'c', 'n', 'y', 's'}));
  EXPECT_EQ(reader.remaining(), 1u);
  EXPECT_TRUE(reader.ok());
}

TEST(AnswerReaderTest, AReadPastTheEndFailsItAndEveryLaterRead) {
  const uint8_t bytes[] = {0x01, 0x02, 0x03};
  AnswerReader reader(bytes, sizeof bytes);
  EXPECT_EQ(reader.Byte(), 0x01);
  // Two bytes are left: four do not fit, and nothing is read of them.
  EXPECT_EQ(reader.Four(), (std::array<uint8_t, 4>{}));
  EXPECT_FALSE(reader.ok());
  // The two bytes that are there are not given to a later read either.
  EXPECT_EQ(reader.Little16(), 0);
  EXPECT_EQ(reader.Byte(), 0);
  EXPECT_EQ(reader.remaining(), 0u);
  EXPECT_FALSE(reader.ok());
}

TEST(AnswerReaderTest, AnEmptyAnswerHasNoField) {
  AnswerReader reader(nullptr, 0);
  EXPECT_TRUE(reader.ok());
  reader.Skip(1);
  EXPECT_FALSE(reader.ok());
}

}  // namespace
}  // namespace hotsync::usb
