// Our desktop's side of the serial stack against sessions recorded with a real handheld: the
// handheld's bytes are played to the desktop link as they came, each piece only once the
// desktop has written everything the recorded desktop wrote before it, and the desktop must
// write the recorded bytes, byte for byte (its acknowledgements of every copy the handheld
// sent, the CMP init, each request), and decode every answer.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hotsync/netsync/dlp_databases.h"
#include "hotsync/netsync/dlp_fields.h"
#include "hotsync/netsync/dlp_functions.h"
#include "hotsync/netsync/dlp_message.h"
#include "hotsync/netsync/dlp_records.h"
#include "hotsync/netsync/dlp_system.h"
#include "hotsync/netsync/session_recording.h"
#include "hotsync/serial/cmp_packet.h"
#include "hotsync/serial/padp_fragment.h"
#include "hotsync/serial/serial_link.h"
#include "hotsync/serial/serial_test_bytes.h"

namespace hotsync::serial {
namespace {

using netsync::RecordedChunk;
using vornsync::Status;

const char* const kSessions[] = {"no-op",     "device-info", "list-db", "create-delete-db",
                                 "read-memo", "read-db",     "write-db"};

std::vector<RecordedChunk> LoadSession(const std::string& name) {
  const std::string path = std::string(VORNSYNC_SOURCE_DIR) +
                           "/tests/data/handheld-sessions/serial/" + name + ".serial.json";
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  std::vector<RecordedChunk> chunks;
  const Status status = netsync::ParseSessionRecording(text.str(), &chunks);
  EXPECT_TRUE(status.ok()) << path << ": " << status.message();
  return chunks;
}

// The start of the bytes in hexadecimal, for messages.
std::string Shown(const Bytes& bytes) {
  const std::string text =
      HexText(Bytes(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 24)));
  return bytes.size() > 24 ? text + "... (" + std::to_string(bytes.size()) + " bytes)" : text;
}

// The PADP type of a serial link packet's body (0 for none).
uint8_t PadpTypeOf(const SlpPacket& packet) {
  PadpHeader header;
  size_t headerSize = 0;
  if (packet.type != kSlpTypePadp ||
      !DecodePadpFragment(packet.body.data(), packet.body.size(), &header, &headerSize).ok()) {
    return 0;
  }
  return header.type;
}

// The packets of one side of a recording, each as its bytes and its PADP type.
std::vector<std::pair<Bytes, uint8_t>> PacketsOf(const std::vector<RecordedChunk>& chunks,
                                                 bool fromHandheld) {
  SlpDecoder decoder;
  for (const RecordedChunk& chunk : chunks) {
    if (chunk.fromHandheld == fromHandheld) decoder.Feed(chunk.data.data(), chunk.data.size());
  }
  std::vector<std::pair<Bytes, uint8_t>> packets;
  SlpPacket packet;
  while (decoder.Next(&packet)) {
    Bytes bytes;
    EXPECT_TRUE(EncodeSlpPacket(packet, &bytes).ok());
    packets.push_back({bytes, PadpTypeOf(packet)});
  }
  EXPECT_EQ(decoder.counts().discardedBytes, 0u);
  return packets;
}

// The handheld of a recording: what it sent, in the recorded pieces, each given out only once
// the desktop has sent as many data fragments as the recorded desktop had before it (the
// handheld answers nothing that was not asked). The desktop's data fragments must be the
// recorded ones in their order, and each acknowledgement one that the recorded desktop sent.
// The recorded desktop read every copy that had come before it acknowledged any; this one
// acknowledges each as it reads it, so its acknowledgements may come in another order.
class RecordedHandheld : public netsync::Transport {
 public:
  explicit RecordedHandheld(const std::vector<RecordedChunk>& chunks) {
    size_t dataBefore = 0;
    SlpDecoder decoder;
    for (const RecordedChunk& chunk : chunks) {
      if (chunk.fromHandheld) {
        pieces_.push_back({dataBefore, chunk.data});
        continue;
      }
      recorded_.insert(recorded_.end(), chunk.data.begin(), chunk.data.end());
      decoder.Feed(chunk.data.data(), chunk.data.size());
      SlpPacket packet;
      while (decoder.Next(&packet)) {
        Bytes bytes;
        EXPECT_TRUE(EncodeSlpPacket(packet, &bytes).ok());
        if (PadpTypeOf(packet) == kPadpData) {
          data_.push_back(bytes);
          ++dataBefore;
        } else {
          acks_.insert(bytes);
          ++recordedAcks_;
        }
      }
    }
  }

  Status ReadExactly(uint8_t* buffer, size_t size, netsync::Deadline) override {
    while (given_.size() - read_ < size && next_ < pieces_.size() &&
           pieces_[next_].dataBefore <= dataSent_) {
      given_.insert(given_.end(), pieces_[next_].bytes.begin(), pieces_[next_].bytes.end());
      ++next_;
    }
    if (given_.size() - read_ < size) {
      return Status::IoError("the recorded handheld sent nothing more before the desktop's " +
                             std::to_string(dataSent_ + 1) + "th data fragment");
    }
    std::copy(given_.begin() + read_, given_.begin() + read_ + size, buffer);
    read_ += size;
    return Status::Ok();
  }

  Status WriteAll(const uint8_t* data, size_t size, netsync::Deadline) override {
    const Bytes wrote(data, data + size);
    written_.insert(written_.end(), wrote.begin(), wrote.end());
    SlpDecoder decoder;
    decoder.Feed(data, size);
    SlpPacket packet;
    if (!decoder.Next(&packet) || decoder.pending() != 0) {
      return Fail("the desktop wrote what is not one packet: " + Shown(wrote));
    }
    if (PadpTypeOf(packet) == kPadpData) {
      if (dataSent_ >= data_.size() || data_[dataSent_] != wrote) {
        return Fail("the desktop's data fragment " + std::to_string(dataSent_ + 1) + " is " +
                    Shown(wrote) + "; the recorded desktop's " +
                    (dataSent_ < data_.size() ? Shown(data_[dataSent_]) : "none"));
      }
      ++dataSent_;
    } else if (acks_.count(wrote) == 1) {
      ++acksSent_;
    } else {
      return Fail("the desktop wrote " + Shown(wrote) + ", which the recorded desktop never did");
    }
    return Status::Ok();
  }

  void Close() override {}

  const Bytes& written() const { return written_; }
  const Bytes& recorded() const { return recorded_; }
  size_t dataSent() const { return dataSent_; }
  size_t recordedData() const { return data_.size(); }
  size_t acksSent() const { return acksSent_; }
  size_t recordedAcks() const { return recordedAcks_; }
  const std::string& mismatch() const { return mismatch_; }
  // The bytes of the handheld that the desktop read.
  Bytes read() const { return Bytes(given_.begin(), given_.begin() + read_); }

 private:
  struct Piece {
    size_t dataBefore;
    Bytes bytes;
  };
  Status Fail(std::string why) {
    mismatch_ = why;
    return Status::IoError(why);
  }

  std::vector<Piece> pieces_;
  Bytes recorded_;
  std::vector<Bytes> data_;
  std::set<Bytes> acks_;
  size_t recordedAcks_ = 0;
  Bytes given_;
  Bytes written_;
  size_t next_ = 0;
  size_t read_ = 0;
  size_t dataSent_ = 0;
  size_t acksSent_ = 0;
  std::string mismatch_;
};

struct Message {
  uint8_t id;
  Bytes bytes;
};

// The whole PADP messages of one side of a recording, each once, in order: the fragments read
// with the SLP decoder and put together by their offsets.
std::vector<Message> MessagesOf(const std::vector<RecordedChunk>& chunks, bool fromHandheld) {
  SlpDecoder decoder;
  for (const RecordedChunk& chunk : chunks) {
    if (chunk.fromHandheld == fromHandheld) decoder.Feed(chunk.data.data(), chunk.data.size());
  }
  std::vector<Message> messages;
  Bytes current;
  uint32_t total = 0;
  bool open = false;
  SlpPacket packet;
  while (decoder.Next(&packet)) {
    PadpHeader header;
    size_t headerSize = 0;
    if (packet.type != kSlpTypePadp ||
        !DecodePadpFragment(packet.body.data(), packet.body.size(), &header, &headerSize).ok() ||
        header.type != kPadpData) {
      continue;
    }
    const Bytes data(packet.body.begin() + headerSize, packet.body.end());
    if (header.flags & kPadpFirst) {
      if (!messages.empty() && !open && messages.back().id == packet.transactionId) continue;
      if (open && packet.transactionId == messages.back().id) continue;  // the first again
      messages.push_back({packet.transactionId, {}});
      current = data;
      total = header.size;
      open = true;
    } else if (open && packet.transactionId == messages.back().id &&
               header.size == current.size()) {
      current.insert(current.end(), data.begin(), data.end());
    } else {
      continue;  // a fragment again
    }
    if (open && (header.flags & kPadpLast)) {
      EXPECT_EQ(current.size(), total);
      messages.back().bytes = current;
      open = false;
    }
  }
  return messages;
}

// Decodes an answer in the typed form of its function, where the Desktop Link codec has one.
Status DecodeTyped(const netsync::DlpAnswer& answer) {
  using namespace netsync;  // NOLINT(google-build-using-namespace): the codec's typed answers
  if (answer.error != 0) return Status::Ok();  // an error carries no arguments to read
  switch (answer.function) {
    case kDlpReadSysInfo: {
      ReadSysInfoAnswer typed;
      return DecodeAnswer(answer, &typed);
    }
    case kDlpReadUserInfo: {
      ReadUserInfoAnswer typed;
      return DecodeAnswer(answer, &typed);
    }
    case kDlpGetSysDateTime: {
      GetSysDateTimeAnswer typed;
      return DecodeAnswer(answer, &typed);
    }
    case kDlpReadStorageInfo: {
      ReadStorageInfoAnswer typed;
      return DecodeAnswer(answer, &typed);
    }
    case kDlpReadNetSyncInfo: {
      ReadNetSyncInfoAnswer typed;
      return DecodeAnswer(answer, &typed);
    }
    case kDlpReadDatabaseList: {
      ReadDatabaseListAnswer typed;
      return DecodeAnswer(answer, &typed);
    }
    case kDlpOpenDatabase:
    case kDlpCreateDatabase: {
      DatabaseHandleAnswer typed;
      return DecodeAnswer(answer, answer.function, &typed);
    }
    case kDlpReadAppBlock:
    case kDlpReadSortBlock: {
      ReadBlockAnswer typed;
      return DecodeAnswer(answer, &typed);
    }
    case kDlpReadRecord:
    case kDlpReadNextModifiedRecord: {
      RecordAnswer typed;
      return DecodeAnswer(answer, &typed);
    }
    case kDlpWriteRecord: {
      WriteRecordAnswer typed;
      return DecodeAnswer(answer, &typed);
    }
    case kDlpReadRecordIdList: {
      ReadRecordIdListAnswer typed;
      return DecodeAnswer(answer, &typed);
    }
    case kDlpReadOpenDatabaseInfo: {
      ReadOpenDatabaseInfoAnswer typed;
      return DecodeAnswer(answer, &typed);
    }
    case kDlpFindDatabase: {
      FindDatabaseAnswer typed;
      return DecodeAnswer(answer, &typed);
    }
    case kDlpWriteUserInfo:
    case kDlpSetSysDateTime:
    case kDlpCloseDatabase:
    case kDlpDeleteDatabase:
    case kDlpWriteAppBlock:
    case kDlpDeleteRecord:
    case kDlpCleanUpDatabase:
    case kDlpResetSyncFlags:
    case kDlpAddSyncLogEntry:
    case kDlpOpenConduit:
    case kDlpEndOfSync:
      return DecodeEmptyAnswer(answer, answer.function, "answer");
    default:
      return Status::Ok();  // decoded as a Desktop Link answer; no typed form here
  }
}

class RecordedSerialSessionTest : public testing::TestWithParam<const char*> {};

TEST_P(RecordedSerialSessionTest, OurDesktopWritesWhatTheRecordedDesktopWrote) {
  const std::vector<RecordedChunk> chunks = LoadSession(GetParam());
  ASSERT_FALSE(chunks.empty());
  const std::vector<Message> requests = MessagesOf(chunks, false);
  const std::vector<Message> answers = MessagesOf(chunks, true);
  // The desktop's first message is the CMP init, the handheld's the wake-up.
  ASSERT_GE(requests.size(), 2u);
  ASSERT_EQ(answers.size(), requests.size());

  RecordedHandheld handheld(chunks);
  SerialLinkOptions options;
  options.padp.maxFragment = 512;  // as the recorded desktop sends
  SerialDesktopLink link(&handheld, nullptr, options);
  Status status = link.Open(netsync::DeadlineIn(std::chrono::seconds(5)));
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(EncodeCmpPacket(link.wakeUp()), answers[0].bytes);
  EXPECT_EQ(HexText(EncodeCmpPacket(link.init())), HexText(requests[0].bytes))
      << "the init as the recorded desktop sent it";
  EXPECT_EQ(link.init().speed, 115200u);

  std::map<uint8_t, int> functions;
  for (size_t i = 1; i < requests.size(); ++i) {
    SCOPED_TRACE("request " + std::to_string(i) + " of function " +
                 std::to_string(requests[i].bytes.empty() ? 0 : requests[i].bytes[0]));
    Bytes answer;
    status = link.Exchange(requests[i].bytes, &answer);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(link.lastTransactionId(), requests[i].id);
    EXPECT_EQ(answer, answers[i].bytes);
    netsync::DlpRequest request;
    ASSERT_TRUE(
        netsync::DecodeDlpRequest(requests[i].bytes.data(), requests[i].bytes.size(), &request)
            .ok());
    netsync::DlpAnswer decoded;
    status = netsync::DecodeDlpAnswer(answer.data(), answer.size(), &decoded);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(decoded.function, request.function);
    status = DecodeTyped(decoded);
    EXPECT_TRUE(status.ok()) << status.message();
    ++functions[request.function];
  }
  EXPECT_EQ(functions[netsync::kDlpEndOfSync], 1) << "every session ends the sync";
  EXPECT_EQ(handheld.dataSent(), handheld.recordedData());

  // The opening byte for byte: the acknowledgement of the wake-up and the init, and the
  // acknowledgements of the wake-ups that came again before the init was acknowledged.
  const std::vector<std::pair<Bytes, uint8_t>> recordedWrites = PacketsOf(chunks, false);
  size_t opening = 0;
  for (size_t i = 0, data = 0; i < recordedWrites.size() && data < 2; ++i) {
    if (recordedWrites[i].second == kPadpData) ++data;
    if (data < 2) opening += recordedWrites[i].first.size();
  }
  ASSERT_GE(handheld.written().size(), opening);
  EXPECT_EQ(HexText(Bytes(handheld.written().begin(), handheld.written().begin() + opening)),
            HexText(Bytes(handheld.recorded().begin(), handheld.recorded().begin() + opening)));

  // Every copy of a fragment that the desktop read got its acknowledgement.
  SlpDecoder decoder;
  const Bytes read = handheld.read();
  decoder.Feed(read.data(), read.size());
  size_t copiesRead = 0;
  SlpPacket packet;
  while (decoder.Next(&packet)) copiesRead += PadpTypeOf(packet) == kPadpData;
  EXPECT_EQ(handheld.acksSent(), copiesRead);
  EXPECT_LE(handheld.acksSent(), handheld.recordedAcks());
  const SerialLinkCounts counts = link.counts();
  EXPECT_EQ(counts.padp.fragmentsResent, 0u);
  EXPECT_EQ(counts.decoded.discardedBytes, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sessions, RecordedSerialSessionTest, testing::ValuesIn(kSessions),
                         [](const testing::TestParamInfo<const char*>& paramInfo) {
                           std::string name = paramInfo.param;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace hotsync::serial
