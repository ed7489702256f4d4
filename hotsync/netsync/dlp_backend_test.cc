// The Sync Manager operations over Desktop Link, against a handheld that answers from a script
// over a pipe in memory: the request each operation sends and what it makes of the answer, the
// handheld's error codes, the pages of the database list, the block write that keeps the
// stored bytes beyond it, and a handheld that goes away or falls silent in the middle; and
// against the played handheld: the Sync Manager operations give over Desktop Link what they
// give over the same image directly.
#include "hotsync/netsync/dlp_backend.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hotsync/netsync/dlp_databases.h"
#include "hotsync/netsync/dlp_errors.h"
#include "hotsync/netsync/dlp_fields.h"
#include "hotsync/netsync/dlp_records.h"
#include "hotsync/netsync/dlp_system.h"
#include "hotsync/netsync/memory_pipe.h"
#include "hotsync/netsync/played_handheld.h"
#include "hotsync/session/store_backend.h"
#include "hotsync/store/image_store.h"

namespace hotsync::netsync {
namespace {

using vornsync::Status;
using namespace std::chrono_literals;

// What the scripted handheld does with a request.
struct Reply {
  // kAnswer sends the answer field encoded, kRaw sends the raw field unencoded, kSilent sends
  // nothing and goes on waiting, and kClose closes the handheld's end and ends its thread.
  enum Kind { kAnswer, kSilent, kClose, kRaw };
  Kind kind = kAnswer;
  DlpAnswer answer;
  Bytes raw;  // kRaw: these bytes as the answer's payload
};

Reply Answer(DlpAnswer answer) { return {Reply::kAnswer, std::move(answer), {}}; }
// An error answer carries the code alone, without arguments. It still names the function of the
// request, since an answer under another function counts as unreadable.
Reply ErrorAnswer(uint8_t function, uint16_t error) {
  DlpAnswer answer;
  answer.function = function;
  answer.error = error;
  return Answer(answer);
}
Reply Empty(uint8_t function) { return Answer(EmptyAnswer(function)); }
// A failed encoding is reported but does not stop the script: whatever the answer holds by then is
// still sent.
template <typename T>
Reply Encoded(const T& typed) {
  DlpAnswer answer;
  EXPECT_TRUE(EncodeAnswer(typed, &answer).ok());
  return Answer(answer);
}
// Opening and creating a database are both answered with a handle, so the type alone does not give
// the function and the caller names it.
Reply Handle(uint8_t function, uint8_t handle) {
  DlpAnswer answer;
  EXPECT_TRUE(EncodeAnswer(function, DatabaseHandleAnswer{handle}, &answer).ok());
  return Answer(answer);
}

// A handheld at the other end of a pipe that answers every request with what the script gives,
// and keeps the requests. Every wait is bounded: the handheld waits at most 5 s for a request,
// and ends when the desktop's end is closed.
class ScriptedHandheld {
 public:
  using Script = std::function<Reply(const DlpRequest&)>;

  explicit ScriptedHandheld(Script script, std::chrono::milliseconds desktopTimeout = 5s)
      : script_(std::move(script)) {
    auto [desktop, handheld] = MakeMemoryPipe();
    desktop_ = std::move(desktop);
    handheld_ = std::move(handheld);
    link_ =
        std::make_unique<DesktopLink>(desktop_.get(), LinkOptions{desktopTimeout, kMaxPayloadSize});
    backend_ = std::make_unique<DlpBackend>(link_.get());
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedHandheld() {
    desktop_->Close();
    thread_.join();
  }

  DlpBackend& backend() { return *backend_; }
  // Returns a copy taken under the lock, because the handheld's thread may be appending to the
  // list.
  std::vector<DlpRequest> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  // Before the first request this gives a default request, as back() on an empty vector is
  // undefined.
  DlpRequest last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.empty() ? DlpRequest{} : requests_.back();
  }

 private:
  // Runs on the handheld's own thread until a receive, a decoding, an encoding or a send fails, or
  // the script asks for a close.
  void Run() {
    HandheldLink link(handheld_.get(), LinkOptions{5s, kMaxPayloadSize});
    while (true) {
      Bytes bytes;
      if (!link.ReceiveRequest(&bytes).ok()) return;
      DlpRequest request;
      if (!DecodeDlpRequest(bytes.data(), bytes.size(), &request).ok()) return;
      {
        // The request is kept before it is answered, so once a backend call has returned with its
        // answer, requests() and last() already show what it sent. The lock ends with this block
        // and is not held while the script runs.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
      }
      // The script runs on this thread, not the test's. What it captures by reference must outlive
      // the handheld and may change only while no request is under way.
      Reply reply = script_(request);
      if (reply.kind == Reply::kClose) {
        handheld_->Close();
        return;
      }
      if (reply.kind == Reply::kSilent) continue;  // waits for the next request, or the close
      Bytes answer = reply.raw;
      // For kAnswer the bytes start out empty and the encoder fills them; for kRaw they go out as
      // they stand.
      if (reply.kind == Reply::kAnswer && !EncodeDlpAnswer(reply.answer, &answer).ok()) return;
      if (!link.SendAnswer(answer).ok()) return;
    }
  }

  Script script_;
  // The order of these members matters: they are destroyed from the last to the first, so the
  // backend goes before the link it points to, and the link before the transport it points to.
  std::unique_ptr<Transport> desktop_;
  std::unique_ptr<Transport> handheld_;
  std::unique_ptr<DesktopLink> link_;
  std::unique_ptr<DlpBackend> backend_;
  // Guards requests_, the one member that both threads use while the handheld runs.
  std::mutex mutex_;
  std::vector<DlpRequest> requests_;
  std::thread thread_;
};

// A request that does not decode is reported but still returned, so the caller's comparison runs
// too. Scripts also call this from the handheld's thread.
template <typename Typed>
Typed Decoded(const DlpRequest& request) {
  Typed typed;
  const Status status = DecodeRequest(request, &typed);
  EXPECT_TRUE(status.ok()) << status.message();
  return typed;
}

TEST(DlpBackendTest, EachOperationSendsItsRequestAndReadsItsAnswer) {
  ScriptedHandheld handheld([](const DlpRequest& request) -> Reply {
    switch (request.function) {
      case kDlpOpenDatabase:
        return Handle(kDlpOpenDatabase, 7);
      case kDlpCreateDatabase:
        return Handle(kDlpCreateDatabase, 9);
      case kDlpReadRecord:
        return Encoded(RecordAnswer{kDlpReadRecord, 0x123456, 2, 5, 0x40 | 0x10, 3, {1, 2, 3}});
      case kDlpWriteRecord:
        return Encoded(WriteRecordAnswer{0xABCDEF});
      default:
        return Empty(request.function);
    }
  });
  DlpBackend& backend = handheld.backend();

  uint8_t handle = 0;
  ASSERT_EQ(backend.OpenDatabase("TiklaProProjects", 0, &handle, kSmOpenRead | kSmOpenWrite), 0);
  EXPECT_EQ(handle, 7);
  EXPECT_EQ(Decoded<OpenDatabaseRequest>(handheld.last()),
            (OpenDatabaseRequest{0, kSmOpenRead | kSmOpenWrite, "TiklaProProjects"}));

  SmCreateRequest create{};
  create.creator = 0x566C6467;
  create.type = 0x44415441;
  create.flags = 0x0008;
  create.version = 3;
  std::strcpy(create.name, "NewList");
  ASSERT_EQ(backend.CreateDatabase(&create), 0);
  EXPECT_EQ(create.handle, 9);
  EXPECT_EQ(Decoded<CreateDatabaseRequest>(handheld.last()),
            (CreateDatabaseRequest{0x566C6467, 0x44415441, 0, 0x0008, 3, "NewList"}));

  // A buffer smaller than the record: what fits, and the record's whole size.
  uint8_t buffer[2] = {0, 0};
  SmRecordRequest read{};
  read.handle = 7;
  read.recordIndex = 2;
  read.buffer = buffer;
  read.bufferSize = sizeof buffer;
  ASSERT_EQ(backend.ReadRecordByIndex(&read), 0);
  EXPECT_EQ(Decoded<ReadRecordRequest>(handheld.last()),
            (ReadRecordRequest{true, 7, 0, 2, 0, sizeof buffer}));
  // A byte-packed request's fields may lie at any address: each is compared as a value (+),
  // never through the reference that EXPECT_EQ would bind to it.
  EXPECT_EQ(+read.recordId, 0x123456u);
  EXPECT_EQ(read.attributes, 0x40 | 0x10);
  EXPECT_EQ(+read.category, 3);
  EXPECT_EQ(+read.dataLength, 5u);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(buffer[1], 2);

  uint8_t data[3] = {'a', 'b', 'c'};
  SmRecordRequest write{};
  write.handle = 7;
  write.attributes = kSmRecordDirty;
  write.category = 4;
  write.dataLength = sizeof data;
  write.bufferSize = sizeof data;
  write.buffer = data;
  ASSERT_EQ(backend.WriteRecord(&write), 0);
  EXPECT_EQ(+write.recordId, 0xABCDEFu);
  EXPECT_EQ(Decoded<WriteRecordRequest>(handheld.last()),
            (WriteRecordRequest{7, 0x80, 0, kSmRecordDirty, 4, {'a', 'b', 'c'}}));

  SmRecordRequest erase{};
  erase.handle = 7;
  erase.recordId = 0x000102;
  ASSERT_EQ(backend.DeleteRecord(&erase), 0);
  EXPECT_EQ(Decoded<DeleteRecordRequest>(handheld.last()),
            (DeleteRecordRequest{7, kDeleteOneRecord, 0x000102}));

  const struct {
    int32_t (DlpBackend::*call)(uint8_t);
    uint8_t function;
  } kHandleCalls[] = {
      {&DlpBackend::PurgeDeletedRecords, kDlpCleanUpDatabase},
      {&DlpBackend::FinishDatabase, kDlpResetSyncFlags},
  };
  for (const auto& c : kHandleCalls) {
    ASSERT_EQ((backend.*c.call)(7), 0) << DlpFunctionName(c.function);
    EXPECT_EQ(Decoded<DatabaseHandleRequest>(handheld.last()),
              (DatabaseHandleRequest{c.function, 7}));
  }

  ASSERT_EQ(backend.CloseDatabase(7), 0);
  EXPECT_EQ(Decoded<CloseDatabaseRequest>(handheld.last()), (CloseDatabaseRequest{7, false}));
  // The created database is still open: the end of the session closes it, and only it.
  const size_t before = handheld.requests().size();
  backend.CloseAll();
  ASSERT_EQ(handheld.requests().size(), before + 1);
  EXPECT_EQ(Decoded<CloseDatabaseRequest>(handheld.last()), (CloseDatabaseRequest{9, false}));
  backend.CloseAll();
  EXPECT_EQ(handheld.requests().size(), before + 1);
  EXPECT_TRUE(backend.connected());
}

// What a request cannot carry is refused without a request; the rest the handheld decides.
TEST(DlpBackendTest, RefusesOnlyWhatARequestCannotCarry) {
  ScriptedHandheld handheld([](const DlpRequest& request) {
    return request.function == kDlpWriteRecord ? Encoded(WriteRecordAnswer{5})
                                               : Empty(request.function);
  });
  DlpBackend& backend = handheld.backend();
  uint8_t data[4] = {};
  // Each refused row breaks one rule: 4 bytes announced for a buffer of 3, a byte with no buffer
  // behind it, and the categories -1 and 256, the nearest values outside a byte. Category 16 and
  // id 0x1000000 go out, and the scripted handheld accepts them.
  const struct {
    const char* what;
    uint32_t dataLength;
    uint16_t bufferSize;
    bool buffer;
    int16_t category;
    uint32_t recordId;
    int32_t result;
  } kCases[] = {
      {"more bytes than the buffer", 4, 3, true, 0, 0, kSmErrBadArgument},
      {"bytes without a buffer", 1, 1, false, 0, 0, kSmErrBadArgument},
      {"a negative category", 0, 0, false, -1, 0, kSmErrBadArgument},
      {"a category above a byte", 0, 0, false, 256, 0, kSmErrBadArgument},
      // The handheld decides these.
      {"a category above 15", 4, 4, true, 16, 0, 0},
      {"an id above 24 bits", 4, 4, true, 0, 0x1000000, 0},
  };
  for (const auto& c : kCases) {
    SmRecordRequest write{};
    write.handle = 1;
    write.dataLength = c.dataLength;
    write.bufferSize = c.bufferSize;
    write.buffer = c.buffer ? data : nullptr;
    write.category = c.category;
    write.recordId = c.recordId;
    const size_t before = handheld.requests().size();
    EXPECT_EQ(backend.WriteRecord(&write), c.result) << c.what;
    // Checking the result alone would not show whether the handheld was asked, so the count must
    // grow by one for an accepted write and stay the same for a refused one.
    EXPECT_EQ(handheld.requests().size(), before + (c.result == 0 ? 1 : 0)) << c.what;
  }
  SmCreateRequest create{};
  // One more than the largest 16-bit value, so the flags do not fit the request even though the
  // caller's field can hold them.
  create.flags = 0x10000;
  std::strcpy(create.name, "X");
  EXPECT_EQ(backend.CreateDatabase(&create), kSmErrBadArgument);
  // The data array merely serves as the place for the handle here.
  EXPECT_EQ(backend.OpenDatabase(nullptr, 0, data, kSmOpenRead), kSmErrBadArgument);
  EXPECT_EQ(backend.ReadRecordByIndex(nullptr), kSmErrBadArgument);
  // The two requests are the two writes of the table that were accepted. The refused create, open
  // and read added none.
  EXPECT_EQ(handheld.requests().size(), 2u);
}

TEST(DlpBackendTest, EveryErrorCodeBecomesItsSyncManagerResult) {
  const struct {
    uint16_t error;
    int32_t result;
  } kCases[] = {
      {kDlpErrSystem, kSmErrGeneric},
      {kDlpErrIllegalRequest, kSmErrGeneric},
      {kDlpErrMemory, kSmErrGeneric},
      {kDlpErrParameter, kSmErrBadArgument},
      {kDlpErrNotFound, kSmErrNotFound},
      {kDlpErrNoneOpen, kSmErrBadArgument},
      {kDlpErrDatabaseOpen, kSmErrAlreadyOpen},
      {kDlpErrTooManyOpen, kSmErrTooManyOpen},
      {kDlpErrAlreadyExists, kSmErrAlreadyExists},
      {kDlpErrCannotOpen, kSmErrStorage},
      {kDlpErrRecordDeleted, kSmErrNotFound},
      {kDlpErrRecordBusy, kSmErrAlreadyOpen},
      {kDlpErrNotSupported, kSmErrBadArgument},
      {kDlpErrUnused, kSmErrGeneric},
      {kDlpErrReadOnly, kSmErrReadOnly},
      {kDlpErrNotEnoughSpace, kSmErrStorage},
      {kDlpErrLimitExceeded, kSmErrRecordTooLarge},
      {kDlpErrBadWrapper, kSmErrGeneric},
      {kDlpErrArgumentMissing, kSmErrGeneric},
      {kDlpErrArgumentSize, kSmErrGeneric},
      {0x7777, kSmErrGeneric},
  };
  uint16_t error = 0;
  ScriptedHandheld handheld(
      [&error](const DlpRequest& request) { return ErrorAnswer(request.function, error); });
  DlpBackend& backend = handheld.backend();
  for (const auto& c : kCases) {
    error = c.error;
    uint8_t handle = 0;
    EXPECT_EQ(backend.OpenDatabase("Db", 0, &handle, kSmOpenRead), c.result)
        << DlpErrorText(c.error);
    uint8_t block[4];
    SmBlockRequest read{};
    read.buffer = block;
    read.bufferSize = sizeof block;
    EXPECT_EQ(backend.ReadAppInfoBlock(1, &read), c.result) << DlpErrorText(c.error);
    EXPECT_EQ(backend.PurgeDeletedRecords(1), c.result) << DlpErrorText(c.error);
  }
  // An error answer is an answer: the connection goes on (the cancel code ends it, below).
  EXPECT_TRUE(backend.connected());
}

// "Limit exceeded" on a write: the database's record count tells a full database from a record
// too large.
TEST(DlpBackendTest, TellsAFullDatabaseFromARecordTooLarge) {
  // 65535 is the largest count 16 bits can hold, so that database is full. With 12 records there
  // is room for more, so the limit must be the record's size.
  for (uint16_t records : {uint16_t{65535}, uint16_t{12}}) {
    // The write is refused and any other request gets the record count, so the backend's follow-up
    // question is answered on the same connection.
    ScriptedHandheld handheld([records](const DlpRequest& request) {
      if (request.function == kDlpWriteRecord) {
        return ErrorAnswer(kDlpWriteRecord, kDlpErrLimitExceeded);
      }
      return Encoded(ReadOpenDatabaseInfoAnswer{records});
    });
    uint8_t data[1] = {0};
    SmRecordRequest write{};
    write.handle = 3;
    write.dataLength = 1;
    write.bufferSize = 1;
    write.buffer = data;
    EXPECT_EQ(handheld.backend().WriteRecord(&write),
              records == 65535 ? kSmErrDatabaseFull : kSmErrRecordTooLarge)
        << records;
    // The question about the count comes after the refused write and names the same handle, 3.
    EXPECT_EQ(Decoded<DatabaseHandleRequest>(handheld.last()),
              (DatabaseHandleRequest{kDlpReadOpenDatabaseInfo, 3}));
  }
}

// Most fields are derived from the index, so an entry mixed up with its neighbour shows. Index 2
// gives the name Db2, creator 0x1002, version 2, modification number 42 and the creation time
// 3000000002.
DatabaseInfo Info(uint16_t index) {
  DatabaseInfo info;
  info.index = index;
  info.name = "Db" + std::to_string(index);
  info.type = 0x44415441;
  info.creator = 0x1000 + index;
  info.version = index;
  info.attributes = 0x0008;
  info.modificationNumber = 40 + index;
  info.created = DlpDateFromPalmSeconds(3000000000u + index);
  info.modified = DlpDateFromPalmSeconds(3100000000u + index);
  return info;
}

// The handheld holds five databases and answers at most pageSize entries a request.
ScriptedHandheld::Script Lister(size_t pageSize) {
  return [pageSize](const DlpRequest& request) {
    ReadDatabaseListRequest list = Decoded<ReadDatabaseListRequest>(request);
    // Indexes run from 0 to 4, so a start of 5 or more is answered with an error, not with an
    // empty list.
    if (list.start >= 5) return ErrorAnswer(kDlpReadDatabaseList, kDlpErrNotFound);
    ReadDatabaseListAnswer answer;
    for (uint16_t i = list.start; i < 5 && answer.databases.size() < pageSize; ++i) {
      answer.databases.push_back(Info(i));
    }
    // back() needs at least one entry. There is one, because start is below 5 here and the page
    // sizes used are 2 and 100.
    answer.lastIndex = answer.databases.back().index;
    // With pages of two, a start of 2 gives entries 2 and 3 and the flag, while a start of 4 gives
    // entry 4 alone and no flag.
    answer.flags = answer.lastIndex < 4 ? kListMoreFollow : 0;
    return Encoded(answer);
  };
}

TEST(DlpBackendTest, ListsDatabasesWithASecondPageOnlyWhenItIsNeeded) {
  const struct {
    size_t pageSize;
    uint16_t first;
    uint16_t room;
    int32_t result;
    uint16_t delivered;
    std::vector<uint16_t> starts;  // of the requests sent
  } kCases[] = {
      {100, 0, 100, 0, 5, {0}},      // all in one answer
      {2, 0, 2, 0, 2, {0}},          // the page the conduit asked for
      {2, 0, 4, 0, 4, {0, 2}},       // fewer than asked and more follow
      {2, 0, 100, 0, 5, {0, 2, 4}},  // to the end
      // The conduit counts the databases it was given; which of the handheld's indexes the
      // fourth is, only a listing from the start tells.
      {2, 3, 100, 0, 2, {0, 2, 4}},
      {100, 5, 10, kSmErrNotFound, 0, {0}},  // past the last database
  };
  for (const auto& c : kCases) {
    ScriptedHandheld handheld(Lister(c.pageSize));
    std::vector<SmDatabaseListEntry> entries(c.room);
    uint16_t count = c.room;
    EXPECT_EQ(handheld.backend().ReadDatabaseList(0, c.first, 1, entries.data(), &count), c.result)
        << c.pageSize << " " << c.first << " " << c.room;
    EXPECT_EQ(count, c.delivered);
    std::vector<uint16_t> starts;
    for (const DlpRequest& request : handheld.requests()) {
      ReadDatabaseListRequest list = Decoded<ReadDatabaseListRequest>(request);
      EXPECT_EQ(list.which, kListRam | kListMany);
      starts.push_back(list.start);
    }
    EXPECT_EQ(starts, c.starts) << c.pageSize << " " << c.first << " " << c.room;
    for (uint16_t i = 0; i < count; ++i) {
      const SmDatabaseListEntry& entry = entries[i];
      const uint16_t index = static_cast<uint16_t>(c.first + i);
      // Compared as values (+): the byte-packed entry's fields may lie at any address.
      EXPECT_EQ(+entry.index, index);
      EXPECT_STREQ(entry.name, ("Db" + std::to_string(index)).c_str());
      EXPECT_EQ(+entry.creator, 0x1000u + index);
      EXPECT_EQ(+entry.version, index);
      EXPECT_EQ(+entry.type, 0x44415441u);
      EXPECT_EQ(+entry.attributes, 0x0008);
      EXPECT_EQ(+entry.modificationNumber, 40u + index);
      EXPECT_EQ(+entry.creationDate, 3000000000u + index);
      EXPECT_EQ(+entry.modificationDate, 3100000000u + index);
      EXPECT_EQ(+entry.backupDate, 0u);
    }
  }
}

// The handheld's block is replaced whole by a write: the backend reads it first and keeps the
// stored bytes beyond those given. A database without a block gets the bytes given.
TEST(DlpBackendTest, ABlockWriteKeepsTheStoredBytesBeyondIt) {
  const struct {
    bool stored;
    Bytes block;
    Bytes given;
    Bytes written;
  } kCases[] = {
      {true, {1, 2, 3, 4, 5, 6}, {9, 9}, {9, 9, 3, 4, 5, 6}},
      {true, {1, 2}, {9, 9, 9}, {9, 9, 9}},
      {false, {}, {7, 7}, {7, 7}},
  };
  for (const auto& c : kCases) {
    ScriptedHandheld handheld([&c](const DlpRequest& request) {
      if (request.function == kDlpReadAppBlock) {
        EXPECT_EQ(Decoded<ReadBlockRequest>(request),
                  (ReadBlockRequest{BlockKind::kAppInfo, 2, 0, 0xFFFF}));
        if (!c.stored) return ErrorAnswer(kDlpReadAppBlock, kDlpErrNotFound);
        return Encoded(
            ReadBlockAnswer{BlockKind::kAppInfo, static_cast<uint16_t>(c.block.size()), c.block});
      }
      return Empty(request.function);
    });
    Bytes given = c.given;
    SmBlockRequest write{};
    write.buffer = given.data();
    write.bufferSize = static_cast<uint16_t>(given.size());
    ASSERT_EQ(handheld.backend().WriteAppInfoBlock(2, &write), 0);
    ASSERT_EQ(handheld.requests().size(), 2u);
    EXPECT_EQ(Decoded<WriteBlockRequest>(handheld.last()),
              (WriteBlockRequest{BlockKind::kAppInfo, 2, c.written}));
  }
}

TEST(DlpBackendTest, ReadsWhatFitsOfABlockAndItsWholeSize) {
  ScriptedHandheld handheld([](const DlpRequest& request) {
    ReadBlockRequest read = Decoded<ReadBlockRequest>(request);
    Bytes block = {1, 2, 3, 4, 5};
    block.resize(std::min<size_t>(block.size(), read.size));
    return Encoded(ReadBlockAnswer{BlockKind::kAppInfo, 5, block});
  });
  uint8_t buffer[3] = {};
  SmBlockRequest read{};
  read.buffer = buffer;
  read.bufferSize = sizeof buffer;
  ASSERT_EQ(handheld.backend().ReadAppInfoBlock(4, &read), 0);
  EXPECT_EQ(+read.dataLength, 5);
  EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{1, 2, 3}));
  EXPECT_EQ(Decoded<ReadBlockRequest>(handheld.last()),
            (ReadBlockRequest{BlockKind::kAppInfo, 4, 0, 3}));
}

// Calls a handheld that lost its connection: every Sm call fails at once, without a request.
void ExpectEveryCallFailsAtOnce(ScriptedHandheld& handheld) {
  DlpBackend& backend = handheld.backend();
  const size_t sent = handheld.requests().size();
  const auto start = Clock::now();
  uint8_t handle = 0;
  uint8_t buffer[8] = {};
  SmRecordRequest record{};
  record.buffer = buffer;
  record.bufferSize = sizeof buffer;
  SmBlockRequest block{};
  SmCreateRequest create{};
  std::strcpy(create.name, "New");
  SmDatabaseListEntry entries[2];
  uint16_t count = 2;
  EXPECT_EQ(backend.OpenDatabase("Db", 0, &handle, kSmOpenRead), kSmResultHandheldGone);
  EXPECT_EQ(backend.CreateDatabase(&create), kSmResultHandheldGone);
  EXPECT_EQ(backend.ReadRecordByIndex(&record), kSmResultHandheldGone);
  EXPECT_EQ(backend.WriteRecord(&record), kSmResultHandheldGone);
  EXPECT_EQ(backend.DeleteRecord(&record), kSmResultHandheldGone);
  EXPECT_EQ(backend.PurgeDeletedRecords(1), kSmResultHandheldGone);
  EXPECT_EQ(backend.FinishDatabase(1), kSmResultHandheldGone);
  EXPECT_EQ(backend.ReadDatabaseList(0, 0, 1, entries, &count), kSmResultHandheldGone);
  // The count went in as 2. A caller that loops over it after the failure must find no entries.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(backend.ReadAppInfoBlock(1, &block), kSmResultHandheldGone);
  EXPECT_EQ(backend.WriteAppInfoBlock(1, &block), kSmResultHandheldGone);
  EXPECT_EQ(backend.CloseDatabase(1), kSmResultHandheldGone);
  // CloseAll returns nothing to check. If it tried to close a database still open in the backend,
  // the request count below would show it.
  backend.CloseAll();
  DlpAnswer answer;
  EXPECT_FALSE(backend.Exchange(BareRequest(kDlpReadUserInfo), &answer).ok());
  // The limit is for all the calls together. With the shortest desktop timeout used here, 200 ms,
  // five calls that each waited it out would already take a second.
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_EQ(handheld.requests().size(), sent);
}

// The database is still open when the connection goes, so the calls that follow also cover a
// backend that has a handle it can no longer close.
TEST(DlpBackendTest, AHandheldThatGoesAwayFailsThatCallAndEveryLaterOne) {
  // The handheld answers the open and closes the connection at the first record read.
  ScriptedHandheld handheld([](const DlpRequest& request) {
    if (request.function == kDlpOpenDatabase) return Handle(kDlpOpenDatabase, 1);
    return Reply{Reply::kClose, {}, {}};
  });
  DlpBackend& backend = handheld.backend();
  uint8_t handle = 0;
  ASSERT_EQ(backend.OpenDatabase("Db", 0, &handle, kSmOpenRead), 0);
  SmRecordRequest read{};
  read.handle = handle;
  EXPECT_EQ(backend.ReadRecordByIndex(&read), kSmResultHandheldGone);
  EXPECT_EQ(backend.failure(), LinkFailure::kClosed);
  // The text must give both the reason and the operation that was under way, here "closed" and
  // "read record".
  EXPECT_NE(backend.failureText().find("closed"), std::string::npos) << backend.failureText();
  EXPECT_NE(backend.failureText().find("read record"), std::string::npos) << backend.failureText();
  ExpectEveryCallFailsAtOnce(handheld);
}

TEST(DlpBackendTest, AHandheldThatFallsSilentTimesOutOnceAndEveryLaterCallFailsAtOnce) {
  ScriptedHandheld handheld(
      [](const DlpRequest& request) {
        if (request.function == kDlpOpenDatabase) return Handle(kDlpOpenDatabase, 1);
        return Reply{Reply::kSilent, {}, {}};
      },
      200ms);
  DlpBackend& backend = handheld.backend();
  uint8_t handle = 0;
  ASSERT_EQ(backend.OpenDatabase("Db", 0, &handle, kSmOpenRead), 0);
  const auto start = Clock::now();
  EXPECT_EQ(backend.FinishDatabase(handle), kSmResultHandheldGone);
  // The lower bound shows that the call did wait for the desktop's 200 ms. The upper one shows
  // that it used this timeout and not the default of 5 s.
  EXPECT_GE(Clock::now() - start, 200ms);
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_EQ(backend.failure(), LinkFailure::kTimedOut);
  EXPECT_NE(backend.failureText().find("reset sync flags"), std::string::npos)
      << backend.failureText();
  ExpectEveryCallFailsAtOnce(handheld);
}

// A transport whose writes pass and whose every read fails with the status given.
class FailingReads : public Transport {
 public:
  explicit FailingReads(Status failure) : failure_(std::move(failure)) {}
  Status ReadExactly(uint8_t*, size_t, Deadline) override { return failure_; }
  Status WriteAll(const uint8_t*, size_t, Deadline) override { return Status::Ok(); }
  void Close() override {}

 private:
  Status failure_;
};

// A wait that gave up is told by the status's code, whatever its message says: the system's
// own "Connection timed out" (a connection whose peer went away) is no answer that failed to
// come in time, and a deadline that passed is one whatever words its transport chose.
TEST(DlpBackendTest, ATimedOutWaitIsToldByItsCodeNotItsMessage) {
  const struct {
    const char* what;
    Status failure;
    LinkFailure lost;
  } kCases[] = {
      {"the deadline passed", Status::TimedOut("no answer came"), LinkFailure::kTimedOut},
      {"the connection went away", Status::IoError("reading the connection: Connection timed out"),
       LinkFailure::kClosed},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FailingReads transport(c.failure);
    DesktopLink link(&transport, LinkOptions{1s, kMaxPayloadSize});
    DlpBackend backend(&link);
    uint8_t handle = 0;
    EXPECT_EQ(backend.OpenDatabase("Db", 0, &handle, kSmOpenRead), kSmResultHandheldGone);
    EXPECT_EQ(backend.failure(), c.lost);
    EXPECT_NE(backend.failureText().find(c.failure.message()), std::string::npos)
        << backend.failureText();
  }
}

TEST(DlpBackendTest, AnAnswerThatCannotBeReadEndsTheConnection) {
  const struct {
    const char* what;
    Reply reply;
  } kCases[] = {
      {"another function", Handle(kDlpCreateDatabase, 1)},
      {"no handle", Empty(kDlpOpenDatabase)},
      {"not a message", Reply{Reply::kRaw, {}, {0x97}}},
  };
  for (const auto& c : kCases) {
    ScriptedHandheld handheld([&c](const DlpRequest&) { return c.reply; });
    uint8_t handle = 0;
    EXPECT_EQ(handheld.backend().OpenDatabase("Db", 0, &handle, kSmOpenRead), kSmResultHandheldGone)
        << c.what;
    EXPECT_EQ(handheld.backend().failure(), LinkFailure::kUnreadable) << c.what;
    EXPECT_NE(handheld.backend().failureText().find("open database"), std::string::npos)
        << handheld.backend().failureText();
    ExpectEveryCallFailsAtOnce(handheld);
  }
}

// The handheld answers a request with the cancel code when its user cancels the
// synchronization: that call fails as no synchronization in progress, and so does every later
// one, at once and without a request; so does the program's own exchange.
TEST(DlpBackendTest, ASynchronizationCancelledOnTheHandheldEndsTheSession) {
  for (const bool ownRequest : {false, true}) {
    ScriptedHandheld handheld([](const DlpRequest& request) {
      if (request.function == kDlpOpenDatabase) return Handle(kDlpOpenDatabase, 1);
      return ErrorAnswer(request.function, kDlpErrSyncCancelled);
    });
    DlpBackend& backend = handheld.backend();
    uint8_t handle = 0;
    ASSERT_EQ(backend.OpenDatabase("Db", 0, &handle, kSmOpenRead), 0);
    if (ownRequest) {
      DlpAnswer answer;
      ASSERT_TRUE(backend.Exchange(BareRequest(kDlpOpenConduit), &answer).ok());
      EXPECT_EQ(answer.error, kDlpErrSyncCancelled);
    } else {
      SmRecordRequest read{};
      read.handle = handle;
      EXPECT_EQ(backend.ReadRecordByIndex(&read), kSmErrNoSession);
    }
    EXPECT_FALSE(backend.connected());
    EXPECT_EQ(backend.failure(), LinkFailure::kCancelled);
    EXPECT_NE(backend.failureText().find("cancelled on the handheld"), std::string::npos)
        << backend.failureText();
    EXPECT_NE(backend.failureText().find(ownRequest ? "open conduit" : "read record"),
              std::string::npos)
        << backend.failureText();
    ExpectEveryCallFailsAtOnce(handheld);
  }
}

// --- over Desktop Link as over the image ---------------------------------------------------

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    // The random number in the name keeps test runs at the same time out of each other's
    // directory.
    std::random_device device;
    path_ = fs::temp_directory_path() / ("vornsync-dlp-backend-" + std::to_string(device()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    // With an error code, remove_all does not report a failure by throwing, which must not happen
    // in a destructor.
    std::error_code code;
    fs::remove_all(path_, code);
  }
  // Only joins the path. The directory named is not created here, so the image store is given one
  // that does not exist yet.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

using Handles = std::map<std::string, uint8_t>;

// The cast makes a byte print as a number and not as a character. The digits are not padded, so
// the dot keeps bytes apart: 0x01 and 0x1F give "1.1f.".
std::string Hex(const uint8_t* data, size_t size) {
  std::ostringstream text;
  for (size_t i = 0; i < size; ++i) text << std::hex << static_cast<int>(data[i]) << ".";
  return text.str();
}

std::string ResultText(int32_t result) {
  std::ostringstream text;
  text << "result 0x" << std::hex << result;
  return text.str();
}

std::string Open(session::HandheldBackend& backend, Handles& handles, const std::string& name,
                 uint8_t mode) {
  uint8_t handle = 0;
  const int32_t result = backend.OpenDatabase(name.c_str(), 0, &handle, mode);
  if (result == 0) handles[name] = handle;
  return ResultText(result);
}

std::string Create(session::HandheldBackend& backend, Handles& handles, const std::string& name,
                   uint32_t flags) {
  SmCreateRequest create{};
  create.creator = 0x566C6467;
  create.type = 0x44415441;
  create.flags = flags;
  create.version = 2;
  std::strncpy(create.name, name.c_str(), sizeof create.name - 1);
  const int32_t result = backend.CreateDatabase(&create);
  if (result == 0) handles[name] = create.handle;
  return ResultText(result);
}

std::string Read(session::HandheldBackend& backend, Handles& handles, const std::string& name,
                 uint16_t index, uint16_t room) {
  std::vector<uint8_t> buffer(room);
  SmRecordRequest read{};
  read.handle = handles[name];
  read.recordIndex = index;
  read.buffer = buffer.data();
  read.bufferSize = room;
  const int32_t result = backend.ReadRecordByIndex(&read);
  if (result != 0) return ResultText(result);
  return "id " + std::to_string(read.recordId) + " attributes " + std::to_string(read.attributes) +
         " category " + std::to_string(read.category) + " size " + std::to_string(read.dataLength) +
         " " + Hex(buffer.data(), std::min<size_t>(read.dataLength, room));
}

std::string Write(session::HandheldBackend& backend, Handles& handles, const std::string& name,
                  uint32_t id, uint8_t attributes, int16_t category, Bytes data) {
  SmRecordRequest write{};
  write.handle = handles[name];
  write.recordId = id;
  write.attributes = attributes;
  write.category = category;
  write.dataLength = static_cast<uint32_t>(data.size());
  write.bufferSize = static_cast<uint16_t>(data.size());
  write.buffer = data.data();
  const int32_t result = backend.WriteRecord(&write);
  return ResultText(result) + " id " + std::to_string(result == 0 ? write.recordId : 0);
}

std::string Delete(session::HandheldBackend& backend, Handles& handles, const std::string& name,
                   uint32_t id) {
  SmRecordRequest erase{};
  erase.handle = handles[name];
  erase.recordId = id;
  return ResultText(backend.DeleteRecord(&erase));
}

std::string ReadBlock(session::HandheldBackend& backend, Handles& handles, const std::string& name,
                      uint16_t room) {
  std::vector<uint8_t> buffer(room);
  SmBlockRequest read{};
  read.buffer = buffer.data();
  read.bufferSize = room;
  const int32_t result = backend.ReadAppInfoBlock(handles[name], &read);
  if (result != 0) return ResultText(result);
  return "size " + std::to_string(read.dataLength) + " " +
         Hex(buffer.data(), std::min<size_t>(read.dataLength, room));
}

std::string WriteBlock(session::HandheldBackend& backend, Handles& handles, const std::string& name,
                       Bytes data) {
  SmBlockRequest write{};
  write.buffer = data.data();
  write.bufferSize = static_cast<uint16_t>(data.size());
  return ResultText(backend.WriteAppInfoBlock(handles[name], &write));
}

std::string List(session::HandheldBackend& backend, uint16_t first, uint16_t room) {
  std::vector<SmDatabaseListEntry> entries(room);
  uint16_t count = room;
  const int32_t result = backend.ReadDatabaseList(0, first, 1, entries.data(), &count);
  std::string text = ResultText(result);
  // The record count is not in the Desktop Link list, nor the dates compared: they are the
  // clock's.
  for (uint16_t i = 0; i < count; ++i) {
    const SmDatabaseListEntry& entry = entries[i];
    text += " [" + std::to_string(entry.index) + " " + entry.name + " " +
            std::to_string(entry.type) + " " + std::to_string(entry.creator) + " " +
            std::to_string(entry.version) + " " + std::to_string(entry.attributes) + "]";
  }
  return text;
}

struct Step {
  const char* what;
  std::function<std::string(session::HandheldBackend&, Handles&)> run;
};

const Step kSteps[] = {
    {"list all", [](auto& b, auto&) { return List(b, 0, 10); }},
    {"list from 1, room 1", [](auto& b, auto&) { return List(b, 1, 1); }},
    {"list past the end", [](auto& b, auto&) { return List(b, 2, 5); }},
    {"open Alpha", [](auto& b, auto& h) { return Open(b, h, "Alpha", 0xC0); }},
    {"open Alpha again",
     [](auto& b, auto&) {
       uint8_t handle = 0;
       return ResultText(b.OpenDatabase("Alpha", 0, &handle, 0xC0));
     }},
    {"open a missing database", [](auto& b, auto& h) { return Open(b, h, "Missing", 0x80); }},
    {"read index 0", [](auto& b, auto& h) { return Read(b, h, "Alpha", 0, 64); }},
    {"read index 1 into 2 bytes", [](auto& b, auto& h) { return Read(b, h, "Alpha", 1, 2); }},
    {"read past the last", [](auto& b, auto& h) { return Read(b, h, "Alpha", 9, 64); }},
    {"write a new record",
     [](auto& b, auto& h) {
       return Write(b, h, "Alpha", 0, kSmRecordDirty, 3, {7, 7, 7});
     }},
    {"replace record 1 in place",
     [](auto& b, auto& h) {
       std::string first = Read(b, h, "Alpha", 0, 64);
       uint32_t id = static_cast<uint32_t>(std::stoul(first.substr(3)));
       return Write(b, h, "Alpha", id, 0, 1, {1, 2});
     }},
    {"write under an id no record has",
     [](auto& b, auto& h) { return Write(b, h, "Alpha", 0x777, kSmRecordDeleted, 0, {9}); }},
    {"write with category 16", [](auto& b, auto& h) { return Write(b, h, "Alpha", 0, 0, 16, {}); }},
    {"read index 3", [](auto& b, auto& h) { return Read(b, h, "Alpha", 3, 64); }},
    {"delete an id no record has", [](auto& b, auto& h) { return Delete(b, h, "Alpha", 0x999); }},
    {"delete the second record",
     [](auto& b, auto& h) {
       std::string second = Read(b, h, "Alpha", 1, 64);
       return Delete(b, h, "Alpha", static_cast<uint32_t>(std::stoul(second.substr(3))));
     }},
    {"purge", [](auto& b, auto& h) { return ResultText(b.PurgeDeletedRecords(h["Alpha"])); }},
    {"read index 2 after the purge", [](auto& b, auto& h) { return Read(b, h, "Alpha", 2, 64); }},
    {"read a missing block", [](auto& b, auto& h) { return ReadBlock(b, h, "Alpha", 16); }},
    {"write a block",
     [](auto& b, auto& h) {
       return WriteBlock(b, h, "Alpha", {1, 2, 3, 4});
     }},
    {"write its start", [](auto& b, auto& h) { return WriteBlock(b, h, "Alpha", {8}); }},
    {"read the block into 3 bytes", [](auto& b, auto& h) { return ReadBlock(b, h, "Alpha", 3); }},
    {"finish", [](auto& b, auto& h) { return ResultText(b.FinishDatabase(h["Alpha"])); }},
    {"read index 0 after finish", [](auto& b, auto& h) { return Read(b, h, "Alpha", 0, 64); }},
    {"close Alpha", [](auto& b, auto& h) { return ResultText(b.CloseDatabase(h["Alpha"])); }},
    {"close it again", [](auto& b, auto& h) { return ResultText(b.CloseDatabase(h["Alpha"])); }},
    {"create a database that exists", [](auto& b, auto& h) { return Create(b, h, "Beta", 0); }},
    {"create Gamma",
     [](auto& b, auto& h) { return Create(b, h, "Gamma", database::kDbAttrBackup); }},
    {"write into Gamma", [](auto& b, auto& h) { return Write(b, h, "Gamma", 0, 0, 0, {5}); }},
    {"open Beta to read", [](auto& b, auto& h) { return Open(b, h, "Beta", 0x80); }},
    {"write into Beta", [](auto& b, auto& h) { return Write(b, h, "Beta", 0, 0, 0, {5}); }},
    {"read Beta's block", [](auto& b, auto& h) { return ReadBlock(b, h, "Beta", 64); }},
    {"list with Gamma", [](auto& b, auto&) { return List(b, 0, 10); }},
};

// Alpha with three records, Beta with an application-info block.
void Seed(store::Store* store) {
  session::StoreBackend seed(store);
  Handles handles;
  ASSERT_EQ(Create(seed, handles, "Alpha", database::kDbAttrBackup), ResultText(0));
  Write(seed, handles, "Alpha", 0, 0, 0, {'a'});
  Write(seed, handles, "Alpha", 0, kSmRecordDirty, 2, {'b', 'b', 'b', 'b'});
  Write(seed, handles, "Alpha", 0, kSmRecordSecret, 15, {});
  ASSERT_EQ(Create(seed, handles, "Beta", 0), ResultText(0));
  WriteBlock(seed, handles, "Beta", {4, 3, 2, 1, 0});
  seed.CloseAll();
}

// The databases of the image in directory as read again from its files, without the dates.
std::vector<database::Database> ImageDatabases(const std::string& directory) {
  std::unique_ptr<store::ImageStore> store;
  EXPECT_TRUE(store::ImageStore::OpenForReading(directory, &store).ok());
  std::vector<database::Database> databases;
  if (store == nullptr) return databases;
  for (const database::Database* database : store->List()) {
    database::Database copy = *database;
    copy.creationDate = copy.modificationDate = copy.backupDate = 0;
    databases.push_back(copy);
  }
  return databases;
}

TEST(DlpBackendTest, GivesOverDesktopLinkWhatTheImageGivesDirectly) {
  TempDir temp;
  const std::string direct = temp / "direct";
  const std::string played = temp / "played";
  std::vector<std::string> directSeen;
  {
    std::unique_ptr<store::ImageStore> store;
    ASSERT_TRUE(store::ImageStore::Open(direct, &store).ok());
    Seed(store.get());
    session::StoreBackend backend(store.get());
    Handles handles;
    for (const Step& step : kSteps) directSeen.push_back(step.run(backend, handles));
    backend.CloseAll();
  }
  std::vector<std::string> playedSeen;
  {
    std::unique_ptr<store::ImageStore> store;
    ASSERT_TRUE(store::ImageStore::Open(played, &store).ok());
    Seed(store.get());
    PlayedHandheld handheld(store.get(), PlayedHandheldOptions{});
    ScriptedHandheld link(
        [&handheld](const DlpRequest& request) { return Answer(handheld.Answer(request)); });
    Handles handles;
    for (const Step& step : kSteps) playedSeen.push_back(step.run(link.backend(), handles));
    link.backend().CloseAll();
    EXPECT_TRUE(link.backend().connected()) << link.backend().failureText();
  }
  ASSERT_EQ(playedSeen.size(), directSeen.size());
  for (size_t i = 0; i < directSeen.size(); ++i) {
    EXPECT_EQ(playedSeen[i], directSeen[i]) << kSteps[i].what;
  }
  const std::vector<database::Database> directDatabases = ImageDatabases(direct);
  EXPECT_EQ(directDatabases.size(), 3u);
  EXPECT_EQ(ImageDatabases(played), directDatabases);
}

// The conduit's listing calls count the databases they were given (first index 0, 100, ...);
// the handheld's list indexes count its ROM databases too. Where ROM databases lie between RAM
// ones, each RAM database is still given once, in the handheld's order, also after a database
// was made in between.
TEST(DlpBackendTest, ListsEachDatabaseOnceWhereRomDatabasesLieBetween) {
  TempDir temp;
  std::unique_ptr<store::ImageStore> store;
  ASSERT_TRUE(store::ImageStore::Open(temp / "played", &store).ok());
  for (int i = 0; i < 231; ++i) {
    database::Database database;
    database.name = "Db" + std::to_string(1000 + i);
    database.type = 0x44415441;
    database.creator = 0x566C6467;
    database.attributes = i % 3 == 1 ? database::kDbAttrReadOnly : database::kDbAttrBackup;
    ASSERT_EQ(store->Add(database), 0);
  }
  auto ramNames = [&store] {
    std::vector<std::string> names;
    for (const store::Store::Listing& listing : store->Catalog()) {
      if ((listing.database->attributes & database::kDbAttrReadOnly) == 0) {
        names.push_back(listing.database->name);
      }
    }
    return names;
  };
  ASSERT_EQ(ramNames().size(), 154u);
  PlayedHandheld handheld(store.get(), PlayedHandheldOptions{});
  ScriptedHandheld link(
      [&handheld](const DlpRequest& request) { return Answer(handheld.Answer(request)); });
  DlpBackend& backend = link.backend();
  // As the conduit lists: pages of 100, each from the count given so far.
  auto listAll = [&backend] {
    std::vector<std::string> names;
    std::vector<SmDatabaseListEntry> page(100);
    for (uint32_t first = 0; first <= 0xFFFF;) {
      uint16_t count = 100;
      if (backend.ReadDatabaseList(0, static_cast<uint16_t>(first), 1, page.data(), &count) != 0) {
        break;
      }
      for (uint16_t i = 0; i < count; ++i) names.push_back(page[i].name);
      if (count < 100) break;
      first += count;
    }
    return names;
  };
  EXPECT_EQ(listAll(), ramNames());
  EXPECT_EQ(listAll(), ramNames());
  Handles handles;
  ASSERT_EQ(Create(backend, handles, "Db1100 made", database::kDbAttrBackup), ResultText(0));
  ASSERT_EQ(backend.CloseDatabase(handles["Db1100 made"]), 0);
  ASSERT_EQ(ramNames().size(), 155u);
  EXPECT_EQ(listAll(), ramNames());
  EXPECT_TRUE(backend.connected()) << backend.failureText();
}

}  // namespace
}  // namespace hotsync::netsync
