// The typed requests and answers beyond what the recorded sessions hold: the forms they do not
// use, and what the decoders refuse.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "hotsync/netsync/dlp_databases.h"
#include "hotsync/netsync/dlp_fields.h"
#include "hotsync/netsync/dlp_records.h"
#include "hotsync/netsync/dlp_system.h"

namespace hotsync::netsync {
namespace {

using vornsync::Status;

// A helper that returns a value cannot use the ASSERT macros, which leave by a bare return, so a
// failed encoding is only recorded here and whatever is in bytes still goes back to the caller.
Bytes RequestBytes(const DlpRequest& request) {
  Bytes bytes;
  EXPECT_TRUE(EncodeDlpRequest(request, &bytes).ok());
  return bytes;
}

Bytes AnswerBytes(const DlpAnswer& answer) {
  Bytes bytes;
  EXPECT_TRUE(EncodeDlpAnswer(answer, &bytes).ok());
  return bytes;
}

// Encodes, checks the bytes, decodes from the bytes and compares.
template <typename Typed>
void ExpectRequest(const Typed& typed, const Bytes& expected) {
  // Four steps run in order: typed to request, request to bytes, bytes to request, request to
  // typed. Typed needs a default constructor and an equality operator. A failed ASSERT leaves this
  // helper alone, so the calling test still goes on to its next line.
  DlpRequest request;
  ASSERT_TRUE(EncodeRequest(typed, &request).ok());
  const Bytes bytes = RequestBytes(request);
  EXPECT_EQ(bytes, expected);
  DlpRequest decoded;
  // Decoding starts from the bytes and not from the request built above, so the framing of
  // arguments is checked along with the typed fields.
  ASSERT_TRUE(DecodeDlpRequest(bytes.data(), bytes.size(), &decoded).ok());
  Typed back;
  const Status status = DecodeRequest(decoded, &back);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_TRUE(back == typed);
}

// The twin of ExpectRequest for answers. The expected bytes open with the function's code with its
// top bit set, the argument count and a two-byte error, which is zero in these cases.
template <typename Typed>
void ExpectAnswer(const Typed& typed, const Bytes& expected) {
  DlpAnswer answer;
  ASSERT_TRUE(EncodeAnswer(typed, &answer).ok());
  const Bytes bytes = AnswerBytes(answer);
  EXPECT_EQ(bytes, expected);
  DlpAnswer decoded;
  ASSERT_TRUE(DecodeDlpAnswer(bytes.data(), bytes.size(), &decoded).ok());
  Typed back;
  const Status status = DecodeAnswer(decoded, &back);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_TRUE(back == typed);
}

TEST(DlpCodecTest, RecordRequestsInTheirOtherForms) {
  // The leading true moves the request to argument 0x21, and the eight data bytes hold 0x0102 and
  // 0xFFFF high byte first.
  ExpectRequest(ReadRecordRequest{true, 3, 0, 0x0102, 0, 0xFFFF},
                {0x20, 0x01, 0x21, 0x08, 0x03, 0x00, 0x01, 0x02, 0x00, 0x00, 0xFF, 0xFF});
  ExpectRequest(DeleteRecordRequest{2, kDeleteOneRecord, 0x00ABCDEF},
                {0x22, 0x01, 0x20, 0x06, 0x02, 0x00, 0x00, 0xAB, 0xCD, 0xEF});
  // Deleting all records uses the same six-byte layout as deleting one; the flag byte becomes 0x80
  // and the record id is sent as zeros.
  ExpectRequest(DeleteRecordRequest{2, kDeleteAllRecords, 0},
                {0x22, 0x01, 0x20, 0x06, 0x02, 0x80, 0x00, 0x00, 0x00, 0x00});
  ExpectRequest(WriteRecordRequest{1, 0x80, 0, 0x40, 3, {'h', 'i'}},
                {0x21, 0x01, 0x20, 0x0A, 0x01, 0x80, 0, 0, 0, 0, 0x40, 0x03, 'h', 'i'});
  // The length 0x0C is four bytes of id, two numbers of two bytes each, two single bytes and the
  // two bytes of data.
  ExpectAnswer(RecordAnswer{kDlpReadNextModifiedRecord, 7, 1, 2, 0x80, 0, {1, 2}},
               {0x9F, 0x01, 0x00, 0x00, 0x20, 0x0C, 0, 0, 0, 7, 0, 1, 0, 2, 0x80, 0, 1, 2});
  ExpectAnswer(ReadRecordIdListAnswer{}, {0xB1, 0x01, 0x00, 0x00, 0x20, 0x02, 0x00, 0x00});
}

TEST(DlpCodecTest, DatabaseRequestsInTheirOtherForms) {
  ExpectRequest(CloseDatabaseRequest{0, true}, {0x19, 0x01, 0x21, 0x00});
  ExpectRequest(DatabaseHandleRequest{kDlpResetRecordIndex, 4}, {0x30, 0x01, 0x20, 0x01, 0x04});
  ExpectRequest(WriteBlockRequest{BlockKind::kSortInfo, 1, {9, 8, 7}},
                {0x1E, 0x01, 0x20, 0x07, 0x01, 0x00, 0x00, 0x03, 9, 8, 7});
  ExpectAnswer(ReadBlockAnswer{BlockKind::kSortInfo, 300, {1}},
               {0x9D, 0x01, 0x00, 0x00, 0x20, 0x03, 0x01, 0x2C, 0x01});
  FindDatabaseRequest byType;
  byType.by = FindDatabaseRequest::kByTypeCreator;
  byType.options = kFindAttributes;
  byType.searchFlags = 0x80;
  byType.type = 0x44415441;
  byType.creator = 0x6D656D6F;
  ExpectRequest(byType,
                {0x39, 0x01, 0x22, 0x0A, 0x80, 0x80, 'D', 'A', 'T', 'A', 'm', 'e', 'm', 'o'});
  FindDatabaseRequest byName;
  byName.options = kFindSizes;
  byName.name = "MemoDB";
  ExpectRequest(byName, {0x39, 0x01, 0x20, 0x09, 0x40, 0x00, 'M', 'e', 'm', 'o', 'D', 'B', 0});
  ExpectAnswer(ReadOpenDatabaseInfoAnswer{513}, {0xAB, 0x01, 0x00, 0x00, 0x20, 0x02, 0x02, 0x01});
}

TEST(DlpCodecTest, SystemRequestsInTheirOtherForms) {
  ExpectRequest(AddSyncLogEntryRequest{"ok"}, {0x2A, 0x01, 0x20, 0x03, 'o', 'k', 0});
  // A log line of 300 bytes takes the short form.
  DlpRequest request;
  ASSERT_TRUE(EncodeRequest(AddSyncLogEntryRequest{std::string(300, 'x')}, &request).ok());
  const Bytes bytes = RequestBytes(request);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 6), (Bytes{0x2A, 0x01, 0xA0, 0x00, 0x01, 0x2D}));
  ExpectRequest(EndOfSyncRequest{kEndOfSyncCancelled}, {0x2F, 0x01, 0x20, 0x02, 0x00, 0x02});

  ReadUserInfoAnswer user;
  user.userId = 0x01020304;
  user.userName = "Kim";
  user.password = {0xAA, 0xBB};
  ExpectAnswer(user, {0x90, 0x01, 0x00, 0x00, 0x20, 0x24, 1, 2, 3,   4,   0,   0, 0,    0,
                      0,    0,    0,    0,    0,    0,    0, 0, 0,   0,   0,   0, 0,    0,
                      0,    0,    0,    0,    0,    0,    4, 2, 'K', 'i', 'm', 0, 0xAA, 0xBB});
  ReadSysInfoAnswer system;
  system.romVersion = 0x05403017;
  system.productId = {1, 2};
  ExpectAnswer(
      system, {0x92, 0x01, 0x00, 0x00, 0x20, 0x0C, 0x05, 0x40, 0x30, 0x17, 0, 0, 0, 0, 0, 2, 1, 2});
}

TEST(DlpCodecTest, CardsAndNetworkSettings) {
  ReadStorageInfoAnswer storage;
  storage.more = 1;
  storage.cards.push_back({0, 1, {2001, 10, 9, 13, 33, 37, 0}, 1, 2, 3, "Card", "Maker"});
  storage.cards.push_back({1, 2, {}, 4, 5, 6, "", ""});
  DlpAnswer answer;
  ASSERT_TRUE(EncodeAnswer(storage, &answer).ok());
  // The first card's entry is 26 + 9 bytes and a zero to make it even.
  ASSERT_EQ(answer.arguments.size(), 1u);
  EXPECT_EQ(answer.arguments[0].data[4], 36);
  EXPECT_EQ(answer.arguments[0].data.size(), 4u + 36 + 26);
  ReadStorageInfoAnswer back;
  ASSERT_TRUE(DecodeAnswer(answer, &back).ok());
  EXPECT_EQ(back, storage);

  WriteNetSyncInfoRequest settings;
  settings.changed = kNetSyncLanSync | kNetSyncHostName | kNetSyncSubnetMask;
  settings.info = {1, "desk", "", "255.0.0.0"};
  Bytes expected = {0x37, 0x01, 0x20, 0x27, settings.changed, 0x01};
  expected.resize(expected.size() + 16, 0);
  for (uint8_t b : {0, 5, 0, 0, 0, 10}) expected.push_back(b);
  for (const char* text : {"desk", "255.0.0.0"}) {
    expected.insert(expected.end(), text, text + std::string(text).size() + 1);
  }
  ExpectRequest(settings, expected);
  ExpectAnswer(
      ReadNetSyncInfoAnswer{{0, "", "10.0.0.1", ""}},
      {0xB6, 0x01, 0x00, 0x00, 0x20, 0x21, 0, 0, 0, 0, 0,   0,   0,   0,   0,   0,   0,   0,   0, 0,
       0,    0,    0,    0,    0,    0,    0, 9, 0, 0, '1', '0', '.', '0', '.', '0', '.', '1', 0});
}

TEST(DlpCodecTest, DatabaseEntriesAreOfEvenSize) {
  for (const std::string& name :
       {std::string(), std::string("A"), std::string("AB"), std::string(31, 'n')}) {
    DatabaseInfo info;
    info.name = name;
    info.index = 9;
    Bytes bytes;
    ASSERT_TRUE(EncodeDatabaseInfo(info, &bytes).ok());
    EXPECT_EQ(bytes.size() % 2, 0u) << name;
    EXPECT_EQ(bytes[0], bytes.size()) << name;
    EXPECT_GE(bytes.size(), 44 + name.size() + 1);
    DatabaseInfo back;
    size_t used = 0;
    ASSERT_TRUE(DecodeDatabaseInfo(bytes.data(), bytes.size(), &back, &used).ok());
    EXPECT_EQ(used, bytes.size());
    EXPECT_EQ(back, info);
  }
  DatabaseInfo tooLong;
  tooLong.name = std::string(211, 'n');
  Bytes bytes;
  EXPECT_FALSE(EncodeDatabaseInfo(tooLong, &bytes).ok());
}

TEST(DlpCodecTest, EncodersRefuseWhatTheBytesCannotHold) {
  DlpRequest request;
  DlpAnswer answer;
  // The explicit length keeps the zero inside the string; built from the literal alone, the name
  // would end at "a" and be accepted.
  EXPECT_FALSE(EncodeRequest(OpenDatabaseRequest{0, 0x80, std::string("a\0b", 3)}, &request).ok());
  EXPECT_FALSE(EncodeRequest(DeleteDatabaseRequest{0, std::string("\0", 1)}, &request).ok());
  EXPECT_FALSE(EncodeRequest(AddSyncLogEntryRequest{std::string("\0", 1)}, &request).ok());
  EXPECT_FALSE(EncodeRequest(DatabaseHandleRequest{kDlpOpenDatabase, 1}, &request).ok());
  EXPECT_FALSE(EncodeAnswer(kDlpCloseDatabase, DatabaseHandleAnswer{1}, &answer).ok());
  EXPECT_FALSE(EncodeAnswer(RecordAnswer{kDlpWriteRecord}, &answer).ok());
  WriteUserInfoRequest user;
  // With its closing zero this name takes 256 bytes, which its one-byte size cannot express.
  user.userName = std::string(255, 'u');
  EXPECT_FALSE(EncodeRequest(user, &request).ok());
}

// Each case gives request bytes and a decoder that must refuse them.
TEST(DlpCodecTest, RequestDecodersRefuseMalformedArguments) {
  using Decoder = std::function<Status(const DlpRequest&)>;
  auto as = [](auto typed) -> Decoder {
    return [typed](const DlpRequest& request) mutable { return DecodeRequest(request, &typed); };
  };
  const struct {
    const char* name;
    Bytes bytes;
    Decoder decode;
  } kCases[] = {
      {"another function", {0x18, 0x01, 0x20, 0x01, 0x00}, as(OpenDatabaseRequest{})},
      {"no argument", {0x17, 0x00}, as(OpenDatabaseRequest{})},
      {"name without zero", {0x17, 0x01, 0x20, 0x03, 0x00, 0x80, 'M'}, as(OpenDatabaseRequest{})},
      {"short", {0x12, 0x01, 0x20, 0x02, 0x00, 0x01}, as(ReadSysInfoRequest{})},
      {"long", {0x2F, 0x01, 0x20, 0x03, 0x00, 0x00, 0x00}, as(EndOfSyncRequest{})},
      {"handle of another function", {0x17, 0x01, 0x20, 0x01, 0x01}, as(DatabaseHandleRequest{})},
      {"block size past the end",
       {0x1C, 0x01, 0x20, 0x05, 0x01, 0x00, 0x00, 0x09, 0xAA},
       as(WriteBlockRequest{})},
      {"find by an unknown argument",
       {0x39, 0x01, 0x23, 0x02, 0x80, 0x01},
       as(FindDatabaseRequest{})},
      {"find with two arguments",
       {0x39, 0x02, 0x21, 0x02, 0x80, 0x01, 0x21, 0x02, 0x80, 0x01},
       as(FindDatabaseRequest{})},
      {"read by index too short",
       {0x20, 0x01, 0x21, 0x06, 0x01, 0x00, 0, 0, 0, 0},
       as(ReadRecordRequest{})},
      {"bare request with an argument", {0x2E, 0x01, 0x20, 0x00}, as(ReadUserInfoRequest{})},
      {"user name size differs",
       {0x11, 0x01, 0x20, 0x19, 0, 0, 0, 0, 0, 0,    0,    0,   0,   0, 0,
        0,    0,    0,    0,    0, 0, 0, 0, 0, 0x10, 0x05, 'K', 'i', 0},
       as(WriteUserInfoRequest{})},
  };
  for (const auto& c : kCases) {
    DlpRequest request;
    ASSERT_TRUE(DecodeDlpRequest(c.bytes.data(), c.bytes.size(), &request).ok()) << c.name;
    const Status status = c.decode(request);
    EXPECT_TRUE(status.IsCorrupt()) << c.name << ": " << status.message();
  }
}

TEST(DlpCodecTest, AnswerDecodersRefuseMalformedArguments) {
  using Decoder = std::function<Status(const DlpAnswer&)>;
  auto as = [](auto typed) -> Decoder {
    return [typed](const DlpAnswer& answer) mutable { return DecodeAnswer(answer, &typed); };
  };
  // A list entry of 45 bytes whose name has no zero.
  Bytes unterminated = {0x96, 0x01, 0x00, 0x00, 0x20, 0x31, 0x00, 0x00, 0x80, 0x01, 45};
  unterminated.resize(unterminated.size() + 44, 'x');
  const struct {
    const char* name;
    Bytes bytes;
    Decoder decode;
  } kCases[] = {
      {"another function",
       {0x98, 0x01, 0x00, 0x00, 0x20, 0x01, 0x01},
       as(ReadOpenDatabaseInfoAnswer{})},
      {"no argument", {0xAB, 0x00, 0x00, 0x00}, as(ReadOpenDatabaseInfoAnswer{})},
      {"list count above its entries",
       {0x96, 0x01, 0x00, 0x00, 0x20, 0x04, 0x00, 0x00, 0x00, 0x01},
       as(ReadDatabaseListAnswer{})},
      {"list entry too small",
       {0x96, 0x01, 0x00, 0x00, 0x20, 0x05, 0, 0, 0, 1, 0x02},
       as(ReadDatabaseListAnswer{})},
      {"list entry past the end",
       {0x96, 0x01, 0x00, 0x00, 0x20, 0x05, 0, 0, 0, 1, 0x40},
       as(ReadDatabaseListAnswer{})},
      {"list entry name without zero", unterminated, as(ReadDatabaseListAnswer{})},
      {"id list shorter than its count",
       {0xB1, 0x01, 0x00, 0x00, 0x20, 0x06, 0x00, 0x02, 0, 0, 0, 1},
       as(ReadRecordIdListAnswer{})},
      {"record answer too short",
       {0xA0, 0x01, 0x00, 0x00, 0x20, 0x03, 0, 0, 0},
       as(RecordAnswer{})},
      {"product id past the end",
       {0x92, 0x01, 0x00, 0x00, 0x20, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x09},
       as(ReadSysInfoAnswer{})},
      {"card entry too small",
       {0x95, 0x01, 0x00, 0x00, 0x20, 0x05, 0, 0, 0, 1, 0x02},
       as(ReadStorageInfoAnswer{})},
      {"network text without zero",
       {0xB6, 0x01, 0x00, 0x00, 0x20, 0x1A, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0,
        0,    0,    0,    0,    0,    0,    0, 0, 0, 2, 0, 0, 0, 0, 'a', 'b'},
       as(ReadNetSyncInfoAnswer{})},
      {"user name without zero",
       {0x90, 0x01, 0x00, 0x00, 0x20, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0,   0,
        0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x00, 'K', 'i'},
       as(ReadUserInfoAnswer{})},
  };
  for (const auto& c : kCases) {
    DlpAnswer answer;
    ASSERT_TRUE(DecodeDlpAnswer(c.bytes.data(), c.bytes.size(), &answer).ok()) << c.name;
    const Status status = c.decode(answer);
    EXPECT_TRUE(status.IsCorrupt()) << c.name << ": " << status.message();
  }
}

TEST(DlpCodecTest, AHandleAnswerIsOnlyOfOpenOrCreate) {
  const DlpAnswer answer{0x08, 0, {{0x20, {0x01}}}};
  DatabaseHandleAnswer handle;
  EXPECT_TRUE(DecodeAnswer(answer, answer.function, &handle).IsCorrupt());
  ASSERT_TRUE(
      DecodeAnswer(DlpAnswer{kDlpCreateDatabase, 0, {{0x20, {0x03}}}}, kDlpCreateDatabase, &handle)
          .ok());
  EXPECT_EQ(handle.handle, 3);
}

TEST(DlpCodecTest, AnAnswerWithAnErrorDecodesToTheErrorsText) {
  // There is no argument, yet the result must be the error's own status and not a complaint about
  // the missing argument. Callers can thus tell a refusal by the device from damaged bytes.
  const DlpAnswer answer{kDlpOpenDatabase, 0x0005, {}};
  DatabaseHandleAnswer handle;
  const Status status = DecodeAnswer(answer, kDlpOpenDatabase, &handle);
  EXPECT_EQ(status.code(), Status::Code::kInvalid);
  EXPECT_NE(status.message().find("not found"), std::string::npos) << status.message();
}

}  // namespace
}  // namespace hotsync::netsync
