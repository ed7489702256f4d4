// The codec against sessions recorded between a desktop and a real handheld: every packet is
// framed as we frame, every message decodes, and for each function that the codec knows, our
// encoders rebuild the recorded bytes from the decoded fields (the desktop's requests and the
// handheld's answers alike).
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/sync_manager.h"
#include "hotsync/netsync/dlp_databases.h"
#include "hotsync/netsync/dlp_errors.h"
#include "hotsync/netsync/dlp_fields.h"
#include "hotsync/netsync/dlp_message.h"
#include "hotsync/netsync/dlp_records.h"
#include "hotsync/netsync/dlp_system.h"
#include "hotsync/netsync/opening.h"
#include "hotsync/netsync/packet.h"
#include "hotsync/netsync/session_recording.h"

namespace hotsync::netsync {
namespace {

using vornsync::Status;

const char* const kSessions[] = {"no-op.json",     "device-info.json",      "list-db.json",
                                 "read-memo.json", "create-delete-db.json", "sync-db.json"};

// A file that cannot be opened leaves the text empty, and the parser refuses that with "no array".
// The failure is recorded by EXPECT and an empty list comes back, since the parser fills chunks
// only on success.
std::vector<RecordedChunk> LoadSession(const std::string& name) {
  const std::string path =
      std::string(VORNSYNC_SOURCE_DIR) + "/tests/data/handheld-sessions/" + name;
  // Binary mode keeps the platform from translating line ends, so a byte position in a parser
  // message matches the file.
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  std::vector<RecordedChunk> chunks;
  const Status status = ParseSessionRecording(text.str(), &chunks);
  EXPECT_TRUE(status.ok()) << path << ": " << status.message();
  return chunks;
}

// Uses EXPECT because gtest's ASSERT macros return without a value, which a function that returns
// a Packet cannot do. After a failed decode the caller goes on with whatever the packet holds.
Packet Unframe(const RecordedChunk& chunk) {
  Packet packet;
  size_t used = 0;
  const Status status =
      DecodePacket(chunk.data.data(), chunk.data.size(), kMaxPayloadSize, &packet, &used);
  EXPECT_TRUE(status.ok()) << status.message();
  // A chunk with bytes left after its packet would decode, but would break the pairing of chunk
  // index and message on which the tests rest.
  EXPECT_EQ(used, chunk.data.size()) << "one packet per recorded chunk";
  return packet;
}

// Decodes a request into its typed form and encodes it again.
template <typename Typed>
Status RequestAgain(const DlpRequest& request, DlpRequest* again) {
  // The typed struct is the only thing carried from decoding to encoding. A field that the decoder
  // drops is therefore missing from the rebuilt request and shows in the byte comparison.
  Typed typed;
  Status status = DecodeRequest(request, &typed);
  if (!status.ok()) return status;
  return EncodeRequest(typed, again);
}

// The same round trip for answers. When the handheld answered with an error, the decoder's status
// is returned as it is and again stays untouched; the test inspects that status.
template <typename Typed>
Status AnswerAgain(const DlpAnswer& answer, DlpAnswer* again) {
  Typed typed;
  Status status = DecodeAnswer(answer, &typed);
  if (!status.ok()) return status;
  return EncodeAnswer(typed, again);
}

// For requests without arguments. The function number comes from the request itself, so one helper
// serves several rows of the table, and the rebuilt request takes nothing else from the original.
Status BareAgain(const DlpRequest& request, DlpRequest* again) {
  Status status = DecodeBareRequest(request, request.function);
  if (status.ok()) *again = BareRequest(request.function);
  return status;
}

// For functions whose answer carries no arguments. The decoder runs first, so an answer with an
// error returns that error and never reaches the check of the arguments.
Status EmptyAgain(const DlpAnswer& answer, DlpAnswer* again) {
  Status status = DecodeEmptyAnswer(answer, answer.function, "answer");
  // EmptyAnswer is given only the function number, so arguments would be lost in rebuilding.
  // Refusing them here gives a clear message instead of a difference in bytes.
  if (status.ok() && !answer.arguments.empty()) {
    return Status::Corrupt("an answer without arguments expected");
  }
  if (status.ok()) *again = EmptyAnswer(answer.function);
  return status;
}

// Opening and creating a database both answer with a DatabaseHandleAnswer, so the type alone does
// not tell the function. Its number is passed along to both the decoder and the encoder.
Status HandleAnswerAgain(const DlpAnswer& answer, DlpAnswer* again) {
  DatabaseHandleAnswer typed;
  Status status = DecodeAnswer(answer, answer.function, &typed);
  if (!status.ok()) return status;
  return EncodeAnswer(answer.function, typed, again);
}

// The two round trips of one function. std::function lets instances of the templates and the plain
// helpers stand in the same table.
struct Codec {
  std::function<Status(const DlpRequest&, DlpRequest*)> request;
  std::function<Status(const DlpAnswer&, DlpAnswer*)> answer;
};

// Keyed by the function number of the message. A function without a row still has its bytes
// checked at the message layer, but not its fields, so a newly supported function needs a row here
// to be covered.
const std::map<uint8_t, Codec>& Codecs() {
  // Each row gives the request's round trip first, then the answer's. BareAgain marks a request
  // without arguments and EmptyAgain an answer without them; kDlpOpenConduit has both. The table
  // is built on first use and shared by later calls.
  static const std::map<uint8_t, Codec> codecs = {
      {kDlpReadUserInfo, {BareAgain, AnswerAgain<ReadUserInfoAnswer>}},
      {kDlpWriteUserInfo, {RequestAgain<WriteUserInfoRequest>, EmptyAgain}},
      {kDlpReadSysInfo, {RequestAgain<ReadSysInfoRequest>, AnswerAgain<ReadSysInfoAnswer>}},
      {kDlpGetSysDateTime, {BareAgain, AnswerAgain<GetSysDateTimeAnswer>}},
      {kDlpSetSysDateTime, {RequestAgain<SetSysDateTimeRequest>, EmptyAgain}},
      {kDlpReadStorageInfo,
       {RequestAgain<ReadStorageInfoRequest>, AnswerAgain<ReadStorageInfoAnswer>}},
      {kDlpReadNetSyncInfo, {BareAgain, AnswerAgain<ReadNetSyncInfoAnswer>}},
      {kDlpWriteNetSyncInfo, {RequestAgain<WriteNetSyncInfoRequest>, EmptyAgain}},
      {kDlpReadDatabaseList,
       {RequestAgain<ReadDatabaseListRequest>, AnswerAgain<ReadDatabaseListAnswer>}},
      {kDlpOpenDatabase, {RequestAgain<OpenDatabaseRequest>, HandleAnswerAgain}},
      {kDlpCreateDatabase, {RequestAgain<CreateDatabaseRequest>, HandleAnswerAgain}},
      {kDlpCloseDatabase, {RequestAgain<CloseDatabaseRequest>, EmptyAgain}},
      {kDlpDeleteDatabase, {RequestAgain<DeleteDatabaseRequest>, EmptyAgain}},
      {kDlpReadAppBlock, {RequestAgain<ReadBlockRequest>, AnswerAgain<ReadBlockAnswer>}},
      {kDlpWriteAppBlock, {RequestAgain<WriteBlockRequest>, EmptyAgain}},
      {kDlpReadSortBlock, {RequestAgain<ReadBlockRequest>, AnswerAgain<ReadBlockAnswer>}},
      {kDlpWriteSortBlock, {RequestAgain<WriteBlockRequest>, EmptyAgain}},
      {kDlpReadNextModifiedRecord,
       {RequestAgain<DatabaseHandleRequest>, AnswerAgain<RecordAnswer>}},
      {kDlpReadRecord, {RequestAgain<ReadRecordRequest>, AnswerAgain<RecordAnswer>}},
      {kDlpWriteRecord, {RequestAgain<WriteRecordRequest>, AnswerAgain<WriteRecordAnswer>}},
      {kDlpDeleteRecord, {RequestAgain<DeleteRecordRequest>, EmptyAgain}},
      {kDlpCleanUpDatabase, {RequestAgain<DatabaseHandleRequest>, EmptyAgain}},
      {kDlpResetSyncFlags, {RequestAgain<DatabaseHandleRequest>, EmptyAgain}},
      {kDlpAddSyncLogEntry, {RequestAgain<AddSyncLogEntryRequest>, EmptyAgain}},
      {kDlpReadOpenDatabaseInfo,
       {RequestAgain<DatabaseHandleRequest>, AnswerAgain<ReadOpenDatabaseInfoAnswer>}},
      {kDlpOpenConduit, {BareAgain, EmptyAgain}},
      {kDlpEndOfSync, {RequestAgain<EndOfSyncRequest>, EmptyAgain}},
      {kDlpReadRecordIdList,
       {RequestAgain<ReadRecordIdListRequest>, AnswerAgain<ReadRecordIdListAnswer>}},
      {kDlpFindDatabase, {RequestAgain<FindDatabaseRequest>, AnswerAgain<FindDatabaseAnswer>}},
  };
  return codecs;
}

class RecordedSessionTest : public testing::TestWithParam<const char*> {};

// Checks the layout that the other tests use as plain indexes: chunk 0 is the hello, odd chunks
// are the desktop's requests and even ones the handheld's answers.
TEST_P(RecordedSessionTest, FramesAndTransactionIdsFollowTheRules) {
  const std::vector<RecordedChunk> chunks = LoadSession(GetParam());
  // The opening alone takes five chunks, 0 to 4, so a shorter recording cannot be a whole session.
  // ASSERT stops the test before chunks[0] is read from an empty list.
  ASSERT_GE(chunks.size(), 5u);
  // The handheld's hello first, answering nothing; then the desktop's requests, numbered one
  // after the other from 1, each answered under its own number.
  ASSERT_TRUE(chunks[0].fromHandheld);
  EXPECT_EQ(Unframe(chunks[0]).transactionId, kOpeningTransactionId);
  // Starting at 0 makes the first request number 1: chunks 1 and 2 carry 1, chunks 3 and 4 carry
  // 2.
  uint8_t id = 0;
  for (size_t i = 1; i < chunks.size(); i += 2) {
    // The hello plus whole pairs make an odd count. With 6 chunks, i reaches 5 and i + 1 is 6, so
    // the last request has no answer and the test stops before reading past the end.
    ASSERT_LT(i + 1, chunks.size()) << "a request without an answer";
    ASSERT_FALSE(chunks[i].fromHandheld) << "chunk " << i;
    ASSERT_TRUE(chunks[i + 1].fromHandheld) << "chunk " << i + 1;
    // The number moves on once for each pair, not for each packet, because an answer repeats the
    // number of its request.
    id = NextTransactionId(id);
    EXPECT_EQ(Unframe(chunks[i]).transactionId, id) << "chunk " << i;
    EXPECT_EQ(Unframe(chunks[i + 1]).transactionId, id) << "chunk " << i + 1;
  }
  // Our framing rebuilds every chunk.
  for (const RecordedChunk& chunk : chunks) {
    // Encoding starts from the decoded packet, so the header must be rebuilt from its fields to
    // match the recorded chunk.
    Bytes again;
    ASSERT_TRUE(EncodePacket(Unframe(chunk), &again).ok());
    EXPECT_EQ(again, chunk.data);
  }
}

TEST_P(RecordedSessionTest, OpeningStatementsDecodeAndEncodeAgain) {
  const std::vector<RecordedChunk> chunks = LoadSession(GetParam());
  const uint8_t kinds[5] = {kOpeningHello, kOpeningOffer, kOpeningAcceptance, kOpeningConfirmation,
                            kOpeningReady};
  for (int i = 0; i < 5; ++i) {
    const Packet packet = Unframe(chunks[i]);
    OpeningStatement statement;
    const Status status =
        DecodeOpeningStatement(packet.payload.data(), packet.payload.size(), &statement);
    ASSERT_TRUE(status.ok()) << i << ": " << status.message();
    EXPECT_EQ(statement.kind, kinds[i]);
    EXPECT_EQ(EncodeOpeningStatement(statement), packet.payload);
  }
  // The desktop's statements are the ones we send.
  EXPECT_EQ(Unframe(chunks[1]).payload, EncodeOpeningStatement(DesktopOffer()));
  EXPECT_EQ(Unframe(chunks[3]).payload, EncodeOpeningStatement(DesktopConfirmation()));
}

TEST_P(RecordedSessionTest, EveryMessageDecodesAndKnownFunctionsEncodeTheSameBytes) {
  const std::vector<RecordedChunk> chunks = LoadSession(GetParam());
  // Starts after the five opening chunks, which are not DLP messages. Chunk 5 is the first DLP
  // request and chunk 6 its answer.
  for (size_t i = 5; i + 1 < chunks.size(); i += 2) {
    SCOPED_TRACE("chunk " + std::to_string(i));
    const Bytes requestBytes = Unframe(chunks[i]).payload;
    const Bytes answerBytes = Unframe(chunks[i + 1]).payload;
    DlpRequest request;
    // This layer splits a message into its function, its arguments and, for an answer, its error.
    // What the arguments mean is left to the typed decoders below.
    Status status = DecodeDlpRequest(requestBytes.data(), requestBytes.size(), &request);
    ASSERT_TRUE(status.ok()) << status.message();
    DlpAnswer answer;
    status = DecodeDlpAnswer(answerBytes.data(), answerBytes.size(), &answer);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(answer.function, request.function);
    if (answer.error != 0) {
      EXPECT_TRUE(answer.arguments.empty());
    }

    // The message layer rebuilds both, whatever the function.
    Bytes again;
    // The buffer again serves all four encodings of a pair, so an encoder must replace its
    // contents and not append to them.
    ASSERT_TRUE(EncodeDlpRequest(request, &again).ok());
    EXPECT_EQ(again, requestBytes);
    ASSERT_TRUE(EncodeDlpAnswer(answer, &again).ok());
    EXPECT_EQ(again, answerBytes);

    const auto codec = Codecs().find(request.function);
    // Functions outside the table end here, with only the message layer checked.
    if (codec == Codecs().end()) continue;
    SCOPED_TRACE("function " + std::to_string(request.function));
    DlpRequest typedRequest;
    // The typed request is checked even when the handheld refused it, since the desktop's bytes
    // are well formed either way.
    status = codec->second.request(request, &typedRequest);
    ASSERT_TRUE(status.ok()) << status.message();
    ASSERT_TRUE(EncodeDlpRequest(typedRequest, &again).ok());
    EXPECT_EQ(again, requestBytes);

    DlpAnswer typedAnswer;
    // The typed decoder runs before the error is looked at, because the test also wants to see how
    // it reports one.
    status = codec->second.answer(answer, &typedAnswer);
    if (answer.error != 0) {
      // An answer with an error decodes to the error, with its text.
      EXPECT_EQ(status.code(), Status::Code::kInvalid);
      EXPECT_NE(status.message().find(DlpErrorText(answer.error)), std::string::npos)
          << status.message();
      // An answer with an error gives no typed fields, so there is nothing to encode again.
      continue;
    }
    ASSERT_TRUE(status.ok()) << status.message();
    ASSERT_TRUE(EncodeDlpAnswer(typedAnswer, &again).ok());
    EXPECT_EQ(again, answerBytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Sessions, RecordedSessionTest, testing::ValuesIn(kSessions),
                         [](const testing::TestParamInfo<const char*>& paramInfo) {
                           std::string name;
                           for (const char* p = paramInfo.param; *p != '.'; ++p) {
                             if (*p != '-') name += *p;
                           }
                           return name;
                         });

// Values read from the recordings, to check that the decoders put each field where it
// belongs (a round trip alone would not notice two fields swapped).
TEST(RecordedValuesTest, FieldsLandWhereTheyBelong) {
  // The chunk numbers in this test follow the recorded order: even ones such as 6, 8 and 20 are
  // answers, odd ones such as 11 in the memo session are requests. Recording a session again can
  // move them.
  const std::vector<RecordedChunk> info = LoadSession("device-info.json");
  DlpAnswer answer;
  Bytes bytes = Unframe(info[6]).payload;
  ASSERT_TRUE(DecodeDlpAnswer(bytes.data(), bytes.size(), &answer).ok());
  ReadSysInfoAnswer system;
  ASSERT_TRUE(DecodeAnswer(answer, &system).ok());
  // The top byte holds the major version, 0x04, and the next four bits the minor one, 1.
  EXPECT_EQ(system.romVersion, 0x04103000u);  // Palm OS 4.1
  EXPECT_TRUE(system.hasVersions);
  EXPECT_EQ(system.dlpMajor, 1);
  EXPECT_EQ(system.dlpMinor, 2);
  EXPECT_EQ(system.maxRecordSize, 0xFFE1u);

  bytes = Unframe(info[8]).payload;
  ASSERT_TRUE(DecodeDlpAnswer(bytes.data(), bytes.size(), &answer).ok());
  ReadUserInfoAnswer user;
  ASSERT_TRUE(DecodeAnswer(answer, &user).ok());
  EXPECT_EQ(user.userName, "Test 0");
  EXPECT_EQ(user.lastSync, (DlpDate{2023, 6, 12, 17, 0, 0, 0}));
  EXPECT_TRUE(user.password.empty());

  bytes = Unframe(info[20]).payload;
  ASSERT_TRUE(DecodeDlpAnswer(bytes.data(), bytes.size(), &answer).ok());
  ReadStorageInfoAnswer storage;
  ASSERT_TRUE(DecodeAnswer(answer, &storage).ok());
  ASSERT_EQ(storage.cards.size(), 1u);
  EXPECT_EQ(storage.cards[0].name, "PalmCard");
  EXPECT_EQ(storage.cards[0].maker, "Palm Computing");
  EXPECT_EQ(storage.cards[0].ramSize, 0x00800000u);
  EXPECT_TRUE(storage.hasDatabaseCounts);
  // The two counts differ, 80 in ROM and 13 in RAM, so swapping them would fail here.
  EXPECT_EQ(storage.romDatabases, 0x50);
  EXPECT_EQ(storage.ramDatabases, 0x0D);

  bytes = Unframe(info[22]).payload;
  ASSERT_TRUE(DecodeDlpAnswer(bytes.data(), bytes.size(), &answer).ok());
  ReadNetSyncInfoAnswer netSync;
  ASSERT_TRUE(DecodeAnswer(answer, &netSync).ok());
  // The address stands between two empty texts, so a decoder that shifted the texts by one would
  // be caught.
  EXPECT_EQ(netSync.info, (NetSyncInfo{1, "", "192.168.2.4", ""}));

  const std::vector<RecordedChunk> memo = LoadSession("read-memo.json");
  bytes = Unframe(memo[11]).payload;
  DlpRequest request;
  ASSERT_TRUE(DecodeDlpRequest(bytes.data(), bytes.size(), &request).ok());
  OpenDatabaseRequest open;
  ASSERT_TRUE(DecodeRequest(request, &open).ok());
  EXPECT_EQ(open.name, "MemoDB");
  EXPECT_EQ(open.mode, 0x80);  // read

  bytes = Unframe(memo[20]).payload;
  ASSERT_TRUE(DecodeDlpAnswer(bytes.data(), bytes.size(), &answer).ok());
  RecordAnswer record;
  ASSERT_TRUE(DecodeAnswer(answer, &record).ok());
  EXPECT_EQ(record.recordId, 0x457001u);
  // The 13 characters of the text and the zero byte that ends it make 14.
  EXPECT_EQ(record.size, 14);
  EXPECT_EQ(record.attributes, 0x40);  // dirty
  // The length is given because a std::string built from the literal alone would stop at the zero
  // byte and hold 13 characters.
  EXPECT_EQ(std::string(record.data.begin(), record.data.end()),
            std::string("Hello, world!\0", 14));

  const std::vector<RecordedChunk> list = LoadSession("list-db.json");
  bytes = Unframe(list[10]).payload;
  ASSERT_TRUE(DecodeDlpAnswer(bytes.data(), bytes.size(), &answer).ok());
  ReadDatabaseListAnswer databases;
  ASSERT_TRUE(DecodeAnswer(answer, &databases).ok());
  ASSERT_EQ(databases.databases.size(), 20u);
  // The list did not fit in one answer: these 20 entries are a first part, and the flag says that
  // more follow.
  EXPECT_EQ(databases.flags, kListMoreFollow);
  EXPECT_EQ(databases.databases[0].name, "AddressDB");
  // Types and creators are four characters packed with the first in the highest byte: 0x44, 0x41,
  // 0x54, 0x41 spell DATA.
  EXPECT_EQ(databases.databases[0].type, 0x44415441u);     // DATA
  EXPECT_EQ(databases.databases[0].creator, 0x61646472u);  // addr
  EXPECT_EQ(databases.databases[0].created, (DlpDate{2023, 6, 7, 21, 10, 34, 0}));
  EXPECT_FALSE(databases.databases[0].backedUp.isSet());

  const std::vector<RecordedChunk> created = LoadSession("create-delete-db.json");
  bytes = Unframe(created[10]).payload;
  ASSERT_TRUE(DecodeDlpAnswer(bytes.data(), bytes.size(), &answer).ok());
  // The message decoder succeeds on an answer with an error and leaves the code in answer.error.
  // Only the typed decoders turn it into a failed status.
  EXPECT_EQ(answer.error, kDlpErrNotFound);  // the database was not there yet
  EXPECT_EQ(SmResultFromDlpError(answer.error), kSmErrNotFound);
}

}  // namespace
}  // namespace hotsync::netsync
