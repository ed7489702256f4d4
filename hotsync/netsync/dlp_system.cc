#include "hotsync/netsync/dlp_system.h"

#include "hotsync/netsync/dlp_fields.h"

namespace hotsync::netsync {

using vornsync::Status;

// The function code is not checked here; EncodeDlpRequest refuses 0 and codes with the top bit
// set.
DlpRequest BareRequest(uint8_t function) {
  DlpRequest request;
  request.function = function;
  return request;
}

Status DecodeBareRequest(const DlpRequest& request, uint8_t function) {
  if (request.function != function) {
    return Status::Corrupt("not a request of function " + std::to_string(function) + ": function " +
                           std::to_string(request.function));
  }
  if (!request.arguments.empty()) {
    return Status::Corrupt("a request of function " + std::to_string(function) + " with arguments");
  }
  return Status::Ok();
}

// --- system information -----------------------------------------------------------------

Status EncodeRequest(const ReadSysInfoRequest& request, DlpRequest* out) {
  *out = RequestOf(kDlpReadSysInfo,
                   FieldWriter().Big16(request.dlpMajor).Big16(request.dlpMinor).Take());
  return Status::Ok();
}

// The argument is the pair of 16-bit version numbers, major before minor.
Status DecodeRequest(const DlpRequest& request, ReadSysInfoRequest* out) {
  const DlpArgument* argument = nullptr;
  constexpr const char* kWhat = "read the system information";
  Status status = RequestArgument(request, kDlpReadSysInfo, kFirstArgumentId, kWhat, &argument);
  if (!status.ok()) return status;
  return ReadArgumentFields(*argument, kWhat, out, [&](FieldReader& reader, auto& result) {
    reader.Big16(&result.dlpMajor);
    reader.Big16(&result.dlpMinor);
  });
}

Status EncodeAnswer(const ReadSysInfoAnswer& answer, DlpAnswer* out) {
  // The size goes out as one byte, and the cast below would turn 256 into 0. With its fixed fields
  // the argument is 4 + 4 + 1 + 1 = 10 bytes longer than the product id.
  if (answer.productId.size() > 255) return Status::Invalid("a product id above 255 bytes");
  *out = AnswerOf(kDlpReadSysInfo, FieldWriter()
                                       .Big32(answer.romVersion)
                                       .Big32(answer.locale)
                                       .U8(0)
                                       .U8(static_cast<uint8_t>(answer.productId.size()))
                                       .Raw(answer.productId)
                                       .Take());
  // This has to follow the assignment from AnswerOf, which replaces the whole answer and would
  // drop an argument added earlier. The versions take 4 * 2 + 4 = 12 bytes. When they are left
  // out, the missing argument is what tells the receiver so.
  if (answer.hasVersions) {
    out->arguments.push_back({kFirstArgumentId + 1, FieldWriter()
                                                        .Big16(answer.dlpMajor)
                                                        .Big16(answer.dlpMinor)
                                                        .Big16(answer.compatibleMajor)
                                                        .Big16(answer.compatibleMinor)
                                                        .Big32(answer.maxRecordSize)
                                                        .Take()});
  }
  return Status::Ok();
}

Status DecodeAnswer(const DlpAnswer& answer, ReadSysInfoAnswer* out) {
  constexpr const char* kWhat = "read the system information";
  const DlpArgument* argument = nullptr;
  Status status = AnswerArgument(answer, kDlpReadSysInfo, kWhat, &argument);
  if (!status.ok()) return status;
  ReadSysInfoAnswer result;
  FieldReader reader(*argument);
  uint8_t productSize = 0;
  reader.Big32(&result.romVersion);
  reader.Big32(&result.locale);
  // Steps over the zero that the encoder writes before the product id's size.
  reader.Skip(1);
  reader.U8(&productSize);
  // If the size byte could not be read, productSize is still 0 and this asks for nothing;
  // FinishFields then reports the failure.
  reader.Raw(productSize, &result.productId);
  status = FinishFields(reader, kWhat);
  if (!status.ok()) return status;
  // An answer without this argument is accepted and leaves hasVersions at its default. One that
  // has it but is too short is refused as a whole, even though the first argument was read well.
  if (const DlpArgument* versions = FindArgument(answer.arguments, kFirstArgumentId + 1)) {
    FieldReader more(*versions);
    result.hasVersions = true;
    more.Big16(&result.dlpMajor);
    more.Big16(&result.dlpMinor);
    more.Big16(&result.compatibleMajor);
    more.Big16(&result.compatibleMinor);
    more.Big32(&result.maxRecordSize);
    status = FinishFields(more, kWhat);
    if (!status.ok()) return status;
  }
  *out = std::move(result);
  return Status::Ok();
}

// --- user information -------------------------------------------------------------------

Status EncodeRequest(const ReadUserInfoRequest&, DlpRequest* out) {
  *out = BareRequest(kDlpReadUserInfo);
  return Status::Ok();
}

// There are no fields to fill, so out is reset whether or not the check succeeds.
Status DecodeRequest(const DlpRequest& request, ReadUserInfoRequest* out) {
  *out = {};
  return DecodeBareRequest(request, kDlpReadUserInfo);
}

Status EncodeAnswer(const ReadUserInfoAnswer& answer, DlpAnswer* out) {
  // The size byte counts the terminating zero, so "Ann" is sent as 4. An empty name is sent as 0
  // with no bytes, not as a lone zero. The password is counted without a terminator.
  const size_t nameSize = answer.userName.empty() ? 0 : answer.userName.size() + 1;
  if (nameSize > 255 || answer.password.size() > 255) {
    return Status::Invalid("a user name or password above 254 bytes");
  }
  FieldWriter writer;
  writer.Big32(answer.userId).Big32(answer.viewerId).Big32(answer.lastSyncPc);
  writer.Date(answer.lastSuccessfulSync).Date(answer.lastSync);
  // Both sizes stand before both texts, so they have to be known and written before either text.
  writer.U8(static_cast<uint8_t>(nameSize)).U8(static_cast<uint8_t>(answer.password.size()));
  // Text adds the terminating zero. Called for an empty name it would write one byte that the size
  // of 0 does not cover, and the password would be read one byte too early.
  if (nameSize > 0) writer.Text(answer.userName);
  writer.Raw(answer.password);
  *out = AnswerOf(kDlpReadUserInfo, writer.Take());
  return Status::Ok();
}

Status DecodeAnswer(const DlpAnswer& answer, ReadUserInfoAnswer* out) {
  constexpr const char* kWhat = "read the user information";
  const DlpArgument* argument = nullptr;
  Status status = AnswerArgument(answer, kDlpReadUserInfo, kWhat, &argument);
  if (!status.ok()) return status;
  ReadUserInfoAnswer result;
  FieldReader reader(*argument);
  uint8_t nameSize = 0;
  uint8_t passwordSize = 0;
  reader.Big32(&result.userId);
  reader.Big32(&result.viewerId);
  reader.Big32(&result.lastSyncPc);
  reader.Date(&result.lastSuccessfulSync);
  reader.Date(&result.lastSync);
  reader.U8(&nameSize);
  reader.U8(&passwordSize);
  Bytes name;
  // The name is taken by its count and not up to its zero, so the password starts at the right
  // byte even if the name is malformed. The terminator is checked further down.
  reader.Raw(nameSize, &name);
  reader.Raw(passwordSize, &result.password);
  status = FinishFields(reader, kWhat);
  if (!status.ok()) return status;
  // An empty name has no last byte to look at, so back() is reached just for a size above 0, and
  // after FinishFields has confirmed that the bytes were there. A size of 1 with a lone zero is
  // accepted too and gives an empty name.
  if (nameSize > 0) {
    if (name.back() != 0) return Status::Corrupt("the user name has no terminating zero");
    result.userName.assign(name.begin(), name.end() - 1);
    // The bytes 41 00 42 00 with size 4 end in a zero but hold another one; a reader that stops at
    // the first zero would see a different name.
    if (result.userName.find('\0') != std::string::npos) {
      return Status::Corrupt("the user name holds a zero before its end");
    }
  }
  *out = std::move(result);
  return Status::Ok();
}

Status EncodeRequest(const WriteUserInfoRequest& request, DlpRequest* out) {
  // With its zero a name of 254 bytes makes 255, the most the size byte can say.
  if (request.userName.size() > 254) return Status::Invalid("a user name above 254 bytes");
  FieldWriter writer;
  writer.Big32(request.userId).Big32(request.viewerId).Big32(request.lastSyncPc);
  writer.Date(request.lastSync).U8(request.changed);
  // Unlike in the answer to reading, an empty name is sent here with its zero, as size 1 and one
  // 00 byte. DecodeRequest counts on this when it compares the size.
  writer.U8(static_cast<uint8_t>(request.userName.size() + 1)).Text(request.userName);
  *out = RequestOf(kDlpWriteUserInfo, writer.Take());
  return Status::Ok();
}

Status DecodeRequest(const DlpRequest& request, WriteUserInfoRequest* out) {
  constexpr const char* kWhat = "write the user information";
  const DlpArgument* argument = nullptr;
  Status status = RequestArgument(request, kDlpWriteUserInfo, kFirstArgumentId, kWhat, &argument);
  if (!status.ok()) return status;
  WriteUserInfoRequest result;
  FieldReader reader(*argument);
  uint8_t nameSize = 0;
  reader.Big32(&result.userId);
  reader.Big32(&result.viewerId);
  reader.Big32(&result.lastSyncPc);
  reader.Date(&result.lastSync);
  reader.U8(&result.changed);
  reader.U8(&nameSize);
  reader.Text(&result.userName);
  status = FinishFields(reader, kWhat);
  if (!status.ok()) return status;
  if (nameSize != result.userName.size() + 1) {
    return Status::Corrupt("the user name's size byte says " + std::to_string(nameSize) +
                           ", the name has " + std::to_string(result.userName.size() + 1));
  }
  *out = std::move(result);
  return Status::Ok();
}

// --- the clock --------------------------------------------------------------------------

Status EncodeAnswer(const GetSysDateTimeAnswer& answer, DlpAnswer* out) {
  *out = AnswerOf(kDlpGetSysDateTime, FieldWriter().Date(answer.time).Take());
  return Status::Ok();
}

Status DecodeAnswer(const DlpAnswer& answer, GetSysDateTimeAnswer* out) {
  constexpr const char* kWhat = "read the clock";
  const DlpArgument* argument = nullptr;
  Status status = AnswerArgument(answer, kDlpGetSysDateTime, kWhat, &argument);
  if (!status.ok()) return status;
  return ReadArgumentFields(*argument, kWhat, out,
                            [&](FieldReader& reader, auto& result) { reader.Date(&result.time); });
}

Status EncodeRequest(const SetSysDateTimeRequest& request, DlpRequest* out) {
  *out = RequestOf(kDlpSetSysDateTime, FieldWriter().Date(request.time).Take());
  return Status::Ok();
}

Status DecodeRequest(const DlpRequest& request, SetSysDateTimeRequest* out) {
  constexpr const char* kWhat = "set the clock";
  const DlpArgument* argument = nullptr;
  Status status = RequestArgument(request, kDlpSetSysDateTime, kFirstArgumentId, kWhat, &argument);
  if (!status.ok()) return status;
  return ReadArgumentFields(*argument, kWhat, out,
                            [&](FieldReader& reader, auto& result) { reader.Date(&result.time); });
}

// --- memory cards ---------------------------------------------------------------------

namespace {

// Counted as size 1, card 1, version 2, date 8, three memory sizes of 4 each, name size 1 and
// maker size 1.
constexpr size_t kCardInfoFixedSize = 26;  // the size byte to the maker size

Status EncodeCardInfo(const CardInfo& card, FieldWriter* writer) {
  // The size covers its own byte and the padding that makes the entry even. A name of 3 and a
  // maker of 4 give 26 + 7 = 33, sent as 34. As the rounded size has to fit one byte, 254 is the
  // largest entry, which leaves 228 bytes for name and maker together: 229 would give 255, rounded
  // to 256.
  size_t size = kCardInfoFixedSize + card.name.size() + card.maker.size();
  size += size % 2;
  if (card.name.size() > 255 || card.maker.size() > 255 || size > 255) {
    return Status::Invalid("a card name and maker of " +
                           std::to_string(card.name.size() + card.maker.size()) +
                           " bytes do not fit an entry");
  }
  // The writer already holds the head of the list and the earlier cards, so the length of this
  // entry has to be measured from here.
  const size_t start = writer->size();
  writer->U8(static_cast<uint8_t>(size)).U8(card.card).Big16(card.version).Date(card.created);
  writer->Big32(card.romSize).Big32(card.ramSize).Big32(card.freeRam);
  writer->U8(static_cast<uint8_t>(card.name.size())).U8(static_cast<uint8_t>(card.maker.size()));
  writer->Raw(Bytes(card.name.begin(), card.name.end()));
  writer->Raw(Bytes(card.maker.begin(), card.maker.end()));
  // The fields come to the size or to one byte less, so a single zero is enough to fill the entry.
  if (writer->size() - start < size) writer->U8(0);
  return Status::Ok();
}

Status DecodeCardInfo(FieldReader* reader, CardInfo* card) {
  uint8_t size = 0;
  // The size includes the byte just read, so size - 1 bytes have to follow. The order of the tests
  // matters: a size of 0 would wrap in the subtraction, but it has already failed against the
  // fixed size.
  if (!reader->U8(&size) || size < kCardInfoFixedSize || size - 1u > reader->remaining()) {
    return Status::Corrupt("a card entry of " + std::to_string(size) + " bytes");
  }
  Bytes entry;
  // Taking the whole entry out first keeps the fields within it. A wrong name size then fails
  // inside this entry and cannot eat into the next card, and the outer reader already stands at
  // the next entry.
  reader->Raw(size - 1u, &entry);
  FieldReader fields(entry.data(), entry.size());
  CardInfo result;
  uint8_t nameSize = 0;
  uint8_t makerSize = 0;
  fields.U8(&result.card);
  fields.Big16(&result.version);
  fields.Date(&result.created);
  fields.Big32(&result.romSize);
  fields.Big32(&result.ramSize);
  fields.Big32(&result.freeRam);
  fields.U8(&nameSize);
  fields.U8(&makerSize);
  Bytes name;
  Bytes maker;
  fields.Raw(nameSize, &name);
  fields.Raw(makerSize, &maker);
  // The false allows bytes to be left over, which the padding of an entry of odd length needs.
  Status status = FinishFields(fields, "read the memory cards", false);
  if (!status.ok()) return status;
  result.name.assign(name.begin(), name.end());
  result.maker.assign(maker.begin(), maker.end());
  *card = std::move(result);
  return Status::Ok();
}

}  // namespace

Status EncodeRequest(const ReadStorageInfoRequest& request, DlpRequest* out) {
  *out = RequestOf(kDlpReadStorageInfo, FieldWriter().U8(request.firstCard).U8(0).Take());
  return Status::Ok();
}

Status DecodeRequest(const DlpRequest& request, ReadStorageInfoRequest* out) {
  constexpr const char* kWhat = "read the memory cards";
  const DlpArgument* argument = nullptr;
  Status status = RequestArgument(request, kDlpReadStorageInfo, kFirstArgumentId, kWhat, &argument);
  if (!status.ok()) return status;
  return ReadArgumentFields(*argument, kWhat, out, [&](FieldReader& reader, auto& result) {
    reader.U8(&result.firstCard);
    reader.Skip(1);
  });
}

Status EncodeAnswer(const ReadStorageInfoAnswer& answer, DlpAnswer* out) {
  // The number of cards is sent in one byte.
  if (answer.cards.size() > 255) return Status::Invalid("more than 255 cards");
  FieldWriter writer;
  writer.U8(answer.lastCard).U8(answer.more).U8(0).U8(static_cast<uint8_t>(answer.cards.size()));
  for (const CardInfo& card : answer.cards) {
    // A card that does not fit ends the encoding before out has been changed, so no partial list
    // is handed over.
    Status status = EncodeCardInfo(card, &writer);
    if (!status.ok()) return status;
  }
  *out = AnswerOf(kDlpReadStorageInfo, writer.Take());
  if (answer.hasDatabaseCounts) {
    // Added after AnswerOf for the same reason as the versions in the system information. The 16
    // zero bytes bring the argument to 2 + 2 + 16 = 20, and the decoder skips as many.
    out->arguments.push_back({kFirstArgumentId + 1, FieldWriter()
                                                        .Big16(answer.romDatabases)
                                                        .Big16(answer.ramDatabases)
                                                        .Raw(Bytes(16, 0))
                                                        .Take()});
  }
  return Status::Ok();
}

Status DecodeAnswer(const DlpAnswer& answer, ReadStorageInfoAnswer* out) {
  constexpr const char* kWhat = "read the memory cards";
  const DlpArgument* argument = nullptr;
  Status status = AnswerArgument(answer, kDlpReadStorageInfo, kWhat, &argument);
  if (!status.ok()) return status;
  FieldReader reader(*argument);
  ReadStorageInfoAnswer result;
  uint8_t count = 0;
  reader.U8(&result.lastCard);
  reader.U8(&result.more);
  reader.Skip(1);
  reader.U8(&count);
  status = FinishFields(reader, kWhat, false);
  if (!status.ok()) return status;
  for (unsigned i = 0; i < count; ++i) {
    CardInfo card;
    status = DecodeCardInfo(&reader, &card);
    if (!status.ok()) {
      return status.WithContext("card " + std::to_string(i + 1) + " of " + std::to_string(count) +
                                ": ");
    }
    result.cards.push_back(std::move(card));
  }
  status = FinishFields(reader, kWhat);
  if (!status.ok()) return status;
  if (const DlpArgument* counts = FindArgument(answer.arguments, kFirstArgumentId + 1)) {
    FieldReader more(*counts);
    result.hasDatabaseCounts = true;
    more.Big16(&result.romDatabases);
    more.Big16(&result.ramDatabases);
    more.Skip(16);
    status = FinishFields(more, kWhat);
    if (!status.ok()) return status;
  }
  *out = std::move(result);
  return Status::Ok();
}

// --- Network HotSync settings -----------------------------------------------------------

namespace {

constexpr const char* kNetSyncWhat = "the Network HotSync settings";

// Writes three sizes and then the texts they belong to. Reading and writing the settings share
// this tail; their heads differ and are written by the callers.
Status AppendNetSyncTexts(const NetSyncInfo& info, FieldWriter* writer) {
  const std::string* texts[3] = {&info.hostName, &info.hostAddress, &info.subnetMask};
  for (const std::string* text : texts) {
    // The size counts the terminating zero, so 0xFFFE is the longest text whose size still fits 16
    // bits. A zero inside would end the text early for a reader that goes by the terminator.
    if (text->size() > 0xFFFE || text->find('\0') != std::string::npos) {
      return Status::Invalid("a Network HotSync text that is too long or holds a zero byte");
    }
    // The sizes come before the first text, hence the two loops. Texts "pc", "" and "10" give 0003
    // 0000 0003 and then 70 63 00 31 30 00.
    writer->Big16(static_cast<uint16_t>(text->empty() ? 0 : text->size() + 1));
  }
  for (const std::string* text : texts) {
    // An empty text was announced as 0 bytes, so not even its zero may be written.
    if (!text->empty()) writer->Text(*text);
  }
  return Status::Ok();
}

// Expects the reader at the first size and checks the end of the argument itself, so the callers
// must have read their heads and need no FinishFields of their own.
Status ReadNetSyncTexts(FieldReader* reader, NetSyncInfo* info) {
  uint16_t sizes[3] = {};
  std::string* texts[3] = {&info->hostName, &info->hostAddress, &info->subnetMask};
  for (uint16_t& size : sizes) reader->Big16(&size);
  for (int i = 0; i < 3; ++i) {
    Bytes bytes;
    // Leaving the loop is enough, since FinishFields below turns the failed read into the returned
    // error.
    if (!reader->Raw(sizes[i], &bytes)) break;
    // A size of 0 has no terminator to check, and back() on an empty vector is undefined. The text
    // keeps its value, which is empty in the fresh result that the callers pass.
    if (sizes[i] == 0) continue;
    if (bytes.back() != 0) return Status::Corrupt("a Network HotSync text without its zero");
    texts[i]->assign(bytes.begin(), bytes.end() - 1);
  }
  return FinishFields(*reader, kNetSyncWhat);
}

}  // namespace

Status EncodeAnswer(const ReadNetSyncInfoAnswer& answer, DlpAnswer* out) {
  FieldWriter writer;
  // The head is 1 + 1 + 16 = 18 bytes, as long as that of the write request, where the second byte
  // is lanSync and not a zero.
  writer.U8(answer.info.lanSync).U8(0).Raw(Bytes(16, 0));
  Status status = AppendNetSyncTexts(answer.info, &writer);
  if (!status.ok()) return status;
  *out = AnswerOf(kDlpReadNetSyncInfo, writer.Take());
  return Status::Ok();
}

Status DecodeAnswer(const DlpAnswer& answer, ReadNetSyncInfoAnswer* out) {
  const DlpArgument* argument = nullptr;
  Status status = AnswerArgument(answer, kDlpReadNetSyncInfo, kNetSyncWhat, &argument);
  if (!status.ok()) return status;
  FieldReader reader(*argument);
  ReadNetSyncInfoAnswer result;
  reader.U8(&result.info.lanSync);
  // Skips the zero after lanSync and the 16 zero bytes together.
  reader.Skip(17);
  status = ReadNetSyncTexts(&reader, &result.info);
  if (!status.ok()) return status;
  *out = std::move(result);
  return Status::Ok();
}

Status EncodeRequest(const WriteNetSyncInfoRequest& request, DlpRequest* out) {
  FieldWriter writer;
  // Changed takes the first byte here, which moves lanSync to the second; in the answer to reading
  // lanSync is the first.
  writer.U8(request.changed).U8(request.info.lanSync).Raw(Bytes(16, 0));
  Status status = AppendNetSyncTexts(request.info, &writer);
  if (!status.ok()) return status;
  *out = RequestOf(kDlpWriteNetSyncInfo, writer.Take());
  return Status::Ok();
}

Status DecodeRequest(const DlpRequest& request, WriteNetSyncInfoRequest* out) {
  const DlpArgument* argument = nullptr;
  Status status =
      RequestArgument(request, kDlpWriteNetSyncInfo, kFirstArgumentId, kNetSyncWhat, &argument);
  if (!status.ok()) return status;
  FieldReader reader(*argument);
  WriteNetSyncInfoRequest result;
  reader.U8(&result.changed);
  reader.U8(&result.info.lanSync);
  // One byte fewer than in the answer above, because both leading bytes carry a field here.
  reader.Skip(16);
  status = ReadNetSyncTexts(&reader, &result.info);
  if (!status.ok()) return status;
  *out = std::move(result);
  return Status::Ok();
}

// --- the session ------------------------------------------------------------------------

Status EncodeRequest(const EndOfSyncRequest& request, DlpRequest* out) {
  *out = RequestOf(kDlpEndOfSync, FieldWriter().Big16(request.status).Take());
  return Status::Ok();
}

// The argument is a single 16-bit status, handed on without checking that it is a known one.
Status DecodeRequest(const DlpRequest& request, EndOfSyncRequest* out) {
  constexpr const char* kWhat = "end the synchronization";
  const DlpArgument* argument = nullptr;
  Status status = RequestArgument(request, kDlpEndOfSync, kFirstArgumentId, kWhat, &argument);
  if (!status.ok()) return status;
  FieldReader reader(*argument);
  EndOfSyncRequest result;
  reader.Big16(&result.status);
  status = FinishFields(reader, kWhat);
  if (!status.ok()) return status;
  *out = result;
  return Status::Ok();
}

Status EncodeRequest(const AddSyncLogEntryRequest& request, DlpRequest* out) {
  // The line is sent without a size and ends at its zero, so a zero inside would cut it short:
  // "a", zero, "b" would arrive as "a". It is refused before out is changed.
  if (request.text.find('\0') != std::string::npos) {
    return Status::Invalid("a log line that holds a zero byte");
  }
  *out = RequestOf(kDlpAddSyncLogEntry, FieldWriter().Text(request.text).Take());
  return Status::Ok();
}

Status DecodeRequest(const DlpRequest& request, AddSyncLogEntryRequest* out) {
  constexpr const char* kWhat = "add to the synchronization log";
  const DlpArgument* argument = nullptr;
  Status status = RequestArgument(request, kDlpAddSyncLogEntry, kFirstArgumentId, kWhat, &argument);
  if (!status.ok()) return status;
  return ReadArgumentFields(*argument, kWhat, out,
                            [&](FieldReader& reader, auto& result) { reader.Text(&result.text); });
}

}  // namespace hotsync::netsync
