/*
 * Checks the byte layout of Desktop Link messages by encoding known requests and answers,
 * comparing the bytes and decoding them again. A request is a function byte, an argument count and
 * the arguments; an answer sets bit 0x80 in the function byte and puts a two-byte error between
 * the count and the arguments. The decoders are also given a message in forms the encoders would
 * not choose, and malformed ones that have to come back as corrupt.
 */
#include "hotsync/netsync/dlp_message.h"

#include <string>

#include <gtest/gtest.h>

namespace hotsync::netsync {
namespace {

using vornsync::Status;

// The head of an argument of each size at the edges of the three forms.
TEST(DlpMessageTest, ArgumentFormFollowsTheSize) {
  // The id's two top bits tell the form. Up to 255 bytes the id stands plain before a one-byte
  // size. Up to 65535 it gains 0x80, then a zero and a 16-bit size. Above that it gains 0x40, then
  // a zero and a 32-bit size.
  const struct {
    size_t size;
    Bytes head;
  } kCases[] = {
      {0, {0x20, 0x00}},
      {255, {0x20, 0xFF}},
      {256, {0xA0, 0x00, 0x01, 0x00}},
      {65535, {0xA0, 0x00, 0xFF, 0xFF}},
      {65536, {0x60, 0x00, 0x00, 0x01, 0x00, 0x00}},
  };
  for (const auto& c : kCases) {
    const DlpRequest request{0x21, {{0x20, Bytes(c.size, 0x33)}}};
    Bytes bytes;
    ASSERT_TRUE(EncodeDlpRequest(request, &bytes).ok());
    // The 2 is the function byte and the count, so 256 bytes of data make 2 + 4 + 256 = 262. This
    // has to stop the test on failure, since the next check takes iterators into the head.
    ASSERT_EQ(bytes.size(), 2 + c.head.size() + c.size) << c.size;
    EXPECT_EQ(Bytes(bytes.begin() + 2, bytes.begin() + 2 + static_cast<long>(c.head.size())),
              c.head)
        << c.size;
    DlpRequest back;
    ASSERT_TRUE(DecodeDlpRequest(bytes.data(), bytes.size(), &back).ok()) << c.size;
    EXPECT_EQ(back, request) << c.size;
  }
}

TEST(DlpMessageTest, AnswersCarryTheFunctionBitAndTheError) {
  const DlpAnswer answer{0x17, 0x0005, {}};
  Bytes bytes;
  ASSERT_TRUE(EncodeDlpAnswer(answer, &bytes).ok());
  // 0x17 with bit 0x80 is 0x97; then no arguments and error 5.
  EXPECT_EQ(bytes, (Bytes{0x97, 0x00, 0x00, 0x05}));
  const DlpAnswer withArguments{0x2B, 0, {{0x20, {0x00, 0x07}}, {0x21, {0x01}}}};
  ASSERT_TRUE(EncodeDlpAnswer(withArguments, &bytes).ok());
  EXPECT_EQ(bytes, (Bytes{0xAB, 0x02, 0x00, 0x00, 0x20, 0x02, 0x00, 0x07, 0x21, 0x01, 0x01}));
  DlpAnswer back;
  ASSERT_TRUE(DecodeDlpAnswer(bytes.data(), bytes.size(), &back).ok());
  EXPECT_EQ(back, withArguments);
  // The next line dereferences the result, so a null has to end the test here.
  ASSERT_NE(FindArgument(back.arguments, 0x21), nullptr);
  EXPECT_EQ(FindArgument(back.arguments, 0x21)->data, Bytes{0x01});
  EXPECT_EQ(FindArgument(back.arguments, 0x22), nullptr);
}

TEST(DlpMessageTest, DecodesEveryArgumentFormWhateverItsSize) {
  // A short form for 3 bytes and a long form for 1: not what we write, but well formed.
  const Bytes bytes = {0x20, 0x02, 0xA0, 0x00, 0x00, 0x03, 1, 2, 3, 0x61, 0, 0, 0, 0, 1, 9};
  DlpRequest request;
  ASSERT_TRUE(DecodeDlpRequest(bytes.data(), bytes.size(), &request).ok());
  // The form bits are gone from the ids: 0xA0 reads as 0x20 and 0x61 as 0x21.
  EXPECT_EQ(request, (DlpRequest{0x20, {{0x20, {1, 2, 3}}, {0x21, {9}}}}));
}

TEST(DlpMessageTest, RefusesMalformedMessages) {
  // The huge long argument claims 0xFFFFFFFF bytes with none behind its head, a size that would
  // wrap a 32-bit sum.
  const struct {
    const char* name;
    bool answer;
    Bytes bytes;
  } kCases[] = {
      {"empty request", false, {}},
      {"one byte", false, {0x10}},
      {"answer as request", false, {0x90, 0x00}},
      {"function 0", false, {0x00, 0x00}},
      {"missing argument", false, {0x12, 0x01}},
      {"short small head", false, {0x12, 0x01, 0x20}},
      {"short short head", false, {0x12, 0x01, 0xA0, 0x00, 0x01}},
      {"short long head", false, {0x12, 0x01, 0x60, 0x00, 0x00, 0x00, 0x01}},
      {"argument past the end", false, {0x12, 0x01, 0x20, 0x04, 0x00, 0x01}},
      {"huge long argument", false, {0x12, 0x01, 0x60, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"unknown form", false, {0x12, 0x01, 0xE0, 0x00}},
      {"bytes after", false, {0x12, 0x00, 0x00}},
      {"short answer", true, {0x90, 0x00, 0x00}},
      {"request as answer", true, {0x10, 0x00, 0x00, 0x00}},
      {"answer of function 0", true, {0x80, 0x00, 0x00, 0x00}},
      {"answer missing argument", true, {0x90, 0x01, 0x00, 0x00}},
  };
  for (const auto& c : kCases) {
    Status status;
    if (c.answer) {
      DlpAnswer answer;
      status = DecodeDlpAnswer(c.bytes.data(), c.bytes.size(), &answer);
    } else {
      DlpRequest request;
      status = DecodeDlpRequest(c.bytes.data(), c.bytes.size(), &request);
    }
    EXPECT_TRUE(status.IsCorrupt()) << c.name << ": " << status.message();
    EXPECT_FALSE(status.message().empty()) << c.name;
  }
}

TEST(DlpMessageTest, RefusesToEncodeWhatCannotBeSaid) {
  // Function codes run from 1 to 0x7F, as 0x80 marks an answer. An id of 0x40 would collide with
  // the form bits, and 256 arguments do not fit the count byte.
  Bytes bytes;
  EXPECT_FALSE(EncodeDlpRequest({0x00, {}}, &bytes).ok());
  EXPECT_FALSE(EncodeDlpRequest({0x80, {}}, &bytes).ok());
  EXPECT_FALSE(EncodeDlpRequest({0x10, {{0x40, {}}}}, &bytes).ok());
  EXPECT_FALSE(EncodeDlpAnswer({0x90, 0, {}}, &bytes).ok());
  EXPECT_FALSE(EncodeDlpRequest({0x10, std::vector<DlpArgument>(256)}, &bytes).ok());
}

}  // namespace
}  // namespace hotsync::netsync
