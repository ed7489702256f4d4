#include "hotsync/netsync/dlp_databases.h"

#include "hotsync/netsync/dlp_fields.h"

namespace hotsync::netsync {

using vornsync::Status;

namespace {

// The fixed part of a database entry, before its name.
constexpr size_t kDatabaseInfoFixedSize = 44;

// Shared by both directions: encoders turn the kind into a function, and decoders use it to name
// the function they require. A kind other than kAppInfo counts as the sort block.
uint8_t ReadBlockFunction(BlockKind kind) {
  return kind == BlockKind::kAppInfo ? kDlpReadAppBlock : kDlpReadSortBlock;
}

uint8_t WriteBlockFunction(BlockKind kind) {
  return kind == BlockKind::kAppInfo ? kDlpWriteAppBlock : kDlpWriteSortBlock;
}

// Names travel with a closing zero, so a zero inside would cut them short: "a", zero, "b" would be
// read back as "a" with bytes left over. An empty name passes.
Status CheckName(const std::string& name) {
  if (name.find('\0') != std::string::npos) {
    return Status::Invalid("a database name that holds a zero byte");
  }
  return Status::Ok();
}

// Decodes the one argument of a request laid out as a handle (1) and nothing else.
Status DecodeHandleOnly(const DlpRequest& request, uint8_t function, const char* what,
                        uint8_t* handle) {
  const DlpArgument* argument = nullptr;
  Status status = RequestArgument(request, function, kFirstArgumentId, what, &argument);
  if (!status.ok()) return status;
  FieldReader reader(*argument);
  // The result of the read is not looked at here. FinishFields reports a missing byte as well as
  // bytes left after the handle.
  reader.U8(handle);
  return FinishFields(reader, what);
}

}  // namespace

// --- database entries -------------------------------------------------------------------

Status EncodeDatabaseInfo(const DatabaseInfo& info, Bytes* out) {
  // Appends one entry to out and leaves the bytes already there alone, which lets callers put a
  // header first and add several entries in a row. On failure out is unchanged.
  Status status = CheckName(info.name);
  if (!status.ok()) return status;
  // The size counts its own byte, the closing zero and the padding. A name of two bytes gives 44 +
  // 2 + 1 = 47, rounded up to 48.
  size_t size = kDatabaseInfoFixedSize + info.name.size() + 1;
  size += size % 2;
  // The size has to fit one byte, and after rounding the largest that does is 254. The longest
  // name is therefore 209 bytes; with 210 the sum is 255, which rounds to 256 and is refused.
  if (size > 255) {
    return Status::Invalid("a database name of " + std::to_string(info.name.size()) +
                           " bytes does not fit an entry");
  }
  FieldWriter writer;
  // From here to the index the fields add up to kDatabaseInfoFixedSize, with eight bytes for each
  // date. A field added or widened must change that constant too, or the size byte will be wrong.
  writer.U8(static_cast<uint8_t>(size)).U8(info.moreFlags).Big16(info.attributes);
  writer.Big32(info.type).Big32(info.creator).Big16(info.version).Big32(info.modificationNumber);
  writer.Date(info.created).Date(info.modified).Date(info.backedUp).Big16(info.index);
  writer.Text(info.name);
  // True only when the sum was odd before rounding, and then exactly one byte is missing.
  if (writer.size() < size) writer.U8(0);
  const Bytes bytes = writer.Take();
  out->insert(out->end(), bytes.begin(), bytes.end());
  return Status::Ok();
}

Status DecodeDatabaseInfo(const uint8_t* data, size_t size, DatabaseInfo* info, size_t* consumed) {
  if (size < 1) return Status::Corrupt("a database entry of no bytes");
  const size_t entrySize = data[0];
  if (entrySize < kDatabaseInfoFixedSize + 1 || entrySize > size) {
    return Status::Corrupt("a database entry of " + std::to_string(entrySize) + " bytes (" +
                           std::to_string(size) + " left, " +
                           std::to_string(kDatabaseInfoFixedSize + 1) + " at least)");
  }
  FieldReader reader(data + 1, entrySize - 1);
  DatabaseInfo result;
  reader.U8(&result.moreFlags);
  reader.Big16(&result.attributes);
  reader.Big32(&result.type);
  reader.Big32(&result.creator);
  reader.Big16(&result.version);
  reader.Big32(&result.modificationNumber);
  reader.Date(&result.created);
  reader.Date(&result.modified);
  reader.Date(&result.backedUp);
  reader.Big16(&result.index);
  if (!reader.Text(&result.name)) {
    return Status::Corrupt("a database entry whose name has no terminating zero");
  }
  *info = std::move(result);
  *consumed = entrySize;
  return Status::Ok();
}

// --- the list ---------------------------------------------------------------------------

Status EncodeRequest(const ReadDatabaseListRequest& request, DlpRequest* out) {
  *out = RequestOf(kDlpReadDatabaseList,
                   FieldWriter().U8(request.which).U8(request.card).Big16(request.start).Take());
  return Status::Ok();
}

// The argument is four bytes: which, card and a two-byte start. The lambda gives only the order of
// the fields; ReadArgumentFields gets the output and the text for errors.
Status DecodeRequest(const DlpRequest& request, ReadDatabaseListRequest* out) {
  constexpr const char* kWhat = "read the database list";
  const DlpArgument* argument = nullptr;
  Status status =
      RequestArgument(request, kDlpReadDatabaseList, kFirstArgumentId, kWhat, &argument);
  if (!status.ok()) return status;
  return ReadArgumentFields(*argument, kWhat, out, [&](FieldReader& reader, auto& result) {
    reader.U8(&result.which);
    reader.U8(&result.card);
    reader.Big16(&result.start);
  });
}

Status EncodeAnswer(const ReadDatabaseListAnswer& answer, DlpAnswer* out) {
  // The count is a single byte in the header, so 256 entries would be written as 0.
  if (answer.databases.size() > 255) return Status::Invalid("a list of more than 255 databases");
  Bytes bytes = FieldWriter()
                    .Big16(answer.lastIndex)
                    .U8(answer.flags)
                    .U8(static_cast<uint8_t>(answer.databases.size()))
                    .Take();
  for (const DatabaseInfo& info : answer.databases) {
    // Entries go straight behind the four header bytes in the same buffer. If one is refused, the
    // buffer is dropped and out keeps its old value.
    Status status = EncodeDatabaseInfo(info, &bytes);
    if (!status.ok()) return status;
  }
  *out = AnswerOf(kDlpReadDatabaseList, std::move(bytes));
  return Status::Ok();
}

Status DecodeAnswer(const DlpAnswer& answer, ReadDatabaseListAnswer* out) {
  constexpr const char* kWhat = "read the database list";
  const DlpArgument* argument = nullptr;
  Status status = AnswerArgument(answer, kDlpReadDatabaseList, kWhat, &argument);
  if (!status.ok()) return status;
  FieldReader reader(*argument);
  ReadDatabaseListAnswer result;
  uint8_t count = 0;
  reader.Big16(&result.lastIndex);
  reader.U8(&result.flags);
  reader.U8(&count);
  status = FinishFields(reader, kWhat, false);
  if (!status.ok()) return status;
  const uint8_t* at = argument->data.data() + 4;
  size_t left = argument->data.size() - 4;
  for (unsigned i = 0; i < count; ++i) {
    DatabaseInfo info;
    size_t used = 0;
    status = DecodeDatabaseInfo(at, left, &info, &used);
    if (!status.ok()) {
      return status.WithContext("entry " + std::to_string(i + 1) + " of " + std::to_string(count) +
                                " of the database list: ");
    }
    at += used;
    left -= used;
    result.databases.push_back(std::move(info));
  }
  if (left != 0) {
    return Status::Corrupt("the database list has " + std::to_string(left) +
                           " bytes after its entries");
  }
  *out = std::move(result);
  return Status::Ok();
}

// --- open, create, close, delete --------------------------------------------------------

Status EncodeRequest(const OpenDatabaseRequest& request, DlpRequest* out) {
  // The name is checked before anything is assigned, so a refused request leaves out untouched.
  Status status = CheckName(request.name);
  if (!status.ok()) return status;
  *out = RequestOf(kDlpOpenDatabase,
                   FieldWriter().U8(request.card).U8(request.mode).Text(request.name).Take());
  return Status::Ok();
}

Status DecodeRequest(const DlpRequest& request, OpenDatabaseRequest* out) {
  constexpr const char* kWhat = "open a database";
  const DlpArgument* argument = nullptr;
  Status status = RequestArgument(request, kDlpOpenDatabase, kFirstArgumentId, kWhat, &argument);
  if (!status.ok()) return status;
  // The name comes last because its length is not sent; its end is found by the closing zero.
  return ReadArgumentFields(*argument, kWhat, out, [&](FieldReader& reader, auto& result) {
    reader.U8(&result.card);
    reader.U8(&result.mode);
    reader.Text(&result.name);
  });
}

Status EncodeRequest(const CreateDatabaseRequest& request, DlpRequest* out) {
  // Creator goes before type here, the reverse of their order in a database entry. Fourteen bytes
  // come before the name, among them a zero after the card that keeps the two-byte fields at even
  // offsets.
  Status status = CheckName(request.name);
  if (!status.ok()) return status;
  *out = RequestOf(kDlpCreateDatabase, FieldWriter()
                                           .Big32(request.creator)
                                           .Big32(request.type)
                                           .U8(request.card)
                                           .U8(0)
                                           .Big16(request.attributes)
                                           .Big16(request.version)
                                           .Text(request.name)
                                           .Take());
  return Status::Ok();
}

Status DecodeRequest(const DlpRequest& request, CreateDatabaseRequest* out) {
  constexpr const char* kWhat = "create a database";
  const DlpArgument* argument = nullptr;
  Status status = RequestArgument(request, kDlpCreateDatabase, kFirstArgumentId, kWhat, &argument);
  if (!status.ok()) return status;
  return ReadArgumentFields(*argument, kWhat, out, [&](FieldReader& reader, auto& result) {
    reader.Big32(&result.creator);
    reader.Big32(&result.type);
    reader.U8(&result.card);
    reader.Skip(1);
    reader.Big16(&result.attributes);
    reader.Big16(&result.version);
    reader.Text(&result.name);
  });
}

// Open and create share this answer, and the struct does not say which was asked, so the caller
// names the function. Any other function is refused before out is written.
Status EncodeAnswer(uint8_t function, const DatabaseHandleAnswer& answer, DlpAnswer* out) {
  if (function != kDlpOpenDatabase && function != kDlpCreateDatabase) {
    return Status::Invalid("a handle answer to function " + std::to_string(function));
  }
  *out = AnswerOf(function, FieldWriter().U8(answer.handle).Take());
  return Status::Ok();
}

// The caller passes the function it sent, and the answer must match it. An answer that carries an
// error yields that error's status, and out is not touched.
Status DecodeAnswer(const DlpAnswer& answer, uint8_t function, DatabaseHandleAnswer* out) {
  if (function != kDlpOpenDatabase && function != kDlpCreateDatabase) {
    return Status::Corrupt("a handle answer to function " + std::to_string(function));
  }
  // Chooses only the wording of error messages; both functions are decoded alike.
  const char* what = function == kDlpCreateDatabase ? "create a database" : "open a database";
  const DlpArgument* argument = nullptr;
  Status status = AnswerArgument(answer, function, what, &argument);
  if (!status.ok()) return status;
  FieldReader reader(*argument);
  DatabaseHandleAnswer result;
  reader.U8(&result.handle);
  status = FinishFields(reader, what);
  if (!status.ok()) return status;
  *out = result;
  return Status::Ok();
}

// There are two forms: a handle in the first argument id, or the next id with no data to close
// every database. When all is set, the handle in the request is ignored.
Status EncodeRequest(const CloseDatabaseRequest& request, DlpRequest* out) {
  if (request.all) {
    *out = RequestOf(kDlpCloseDatabase, {}, kFirstArgumentId + 1);
  } else {
    *out = RequestOf(kDlpCloseDatabase, FieldWriter().U8(request.handle).Take());
  }
  return Status::Ok();
}

Status DecodeRequest(const DlpRequest& request, CloseDatabaseRequest* out) {
  constexpr const char* kWhat = "close a database";
  // The form for all counts only if the handle's argument is absent, so a request with both closes
  // just the one handle. Data inside the second argument is not looked at. A wrong function falls
  // through to DecodeHandleOnly, which refuses it.
  if (request.function == kDlpCloseDatabase &&
      FindArgument(request.arguments, kFirstArgumentId) == nullptr &&
      FindArgument(request.arguments, kFirstArgumentId + 1) != nullptr) {
    *out = {0, true};
    return Status::Ok();
  }
  CloseDatabaseRequest result;
  Status status = DecodeHandleOnly(request, kDlpCloseDatabase, kWhat, &result.handle);
  if (!status.ok()) return status;
  *out = result;
  return Status::Ok();
}

Status EncodeRequest(const DeleteDatabaseRequest& request, DlpRequest* out) {
  Status status = CheckName(request.name);
  if (!status.ok()) return status;
  *out =
      RequestOf(kDlpDeleteDatabase, FieldWriter().U8(request.card).U8(0).Text(request.name).Take());
  return Status::Ok();
}

Status DecodeRequest(const DlpRequest& request, DeleteDatabaseRequest* out) {
  constexpr const char* kWhat = "delete a database";
  const DlpArgument* argument = nullptr;
  Status status = RequestArgument(request, kDlpDeleteDatabase, kFirstArgumentId, kWhat, &argument);
  if (!status.ok()) return status;
  return ReadArgumentFields(*argument, kWhat, out, [&](FieldReader& reader, auto& result) {
    reader.U8(&result.card);
    reader.Skip(1);
    reader.Text(&result.name);
  });
}

// --- requests of a handle ---------------------------------------------------------------

namespace {

// The functions whose request is a lone handle byte. The encoder and the decoder below both rely
// on this list, so a function added here is accepted in both directions at once.
bool IsHandleFunction(uint8_t function) {
  switch (function) {
    case kDlpCleanUpDatabase:
    case kDlpResetSyncFlags:
    case kDlpReadNextModifiedRecord:
    case kDlpResetRecordIndex:
    case kDlpReadOpenDatabaseInfo:
      return true;
    default:
      return false;
  }
}

}  // namespace

Status EncodeRequest(const DatabaseHandleRequest& request, DlpRequest* out) {
  if (!IsHandleFunction(request.function)) {
    return Status::Invalid("function " + std::to_string(request.function) +
                           " is not a request of a handle alone");
  }
  *out = RequestOf(request.function, FieldWriter().U8(request.handle).Take());
  return Status::Ok();
}

// The function is taken from the request itself and kept in the result, because one type stands
// for several functions. Comparing it with itself in DecodeHandleOnly proves nothing, so the check
// against the list is the real guard.
Status DecodeRequest(const DlpRequest& request, DatabaseHandleRequest* out) {
  if (!IsHandleFunction(request.function)) {
    return Status::Corrupt("function " + std::to_string(request.function) +
                           " is not a request of a handle alone");
  }
  DatabaseHandleRequest result;
  result.function = request.function;
  Status status =
      DecodeHandleOnly(request, request.function, "act on an open database", &result.handle);
  if (!status.ok()) return status;
  *out = result;
  return Status::Ok();
}

Status EncodeAnswer(const ReadOpenDatabaseInfoAnswer& answer, DlpAnswer* out) {
  *out = AnswerOf(kDlpReadOpenDatabaseInfo, FieldWriter().Big16(answer.recordCount).Take());
  return Status::Ok();
}

Status DecodeAnswer(const DlpAnswer& answer, ReadOpenDatabaseInfoAnswer* out) {
  constexpr const char* kWhat = "count the records of an open database";
  const DlpArgument* argument = nullptr;
  Status status = AnswerArgument(answer, kDlpReadOpenDatabaseInfo, kWhat, &argument);
  if (!status.ok()) return status;
  return ReadArgumentFields(*argument, kWhat, out, [&](FieldReader& reader, auto& result) {
    reader.Big16(&result.recordCount);
  });
}

// --- finding a database -----------------------------------------------------------------

Status EncodeRequest(const FindDatabaseRequest& request, DlpRequest* out) {
  // The options byte leads in all three forms. What follows depends on request.by, whose value is
  // also used as the argument id, so the enumerators have to keep their wire values.
  FieldWriter writer;
  writer.U8(request.options);
  switch (request.by) {
    case FindDatabaseRequest::kByName: {
      Status status = CheckName(request.name);
      if (!status.ok()) return status;
      writer.U8(request.card).Text(request.name);
      break;
    }
    case FindDatabaseRequest::kByHandle:
      writer.U8(request.handle);
      break;
    case FindDatabaseRequest::kByTypeCreator:
      writer.U8(request.searchFlags).Big32(request.type).Big32(request.creator);
      break;
    // An enum can hold a number outside its named values, and such a number would otherwise be
    // sent as an argument id.
    default:
      return Status::Invalid("a search for a database by argument " + std::to_string(request.by));
  }
  *out = RequestOf(kDlpFindDatabase, writer.Take(), request.by);
  return Status::Ok();
}

Status DecodeRequest(const DlpRequest& request, FindDatabaseRequest* out) {
  constexpr const char* kWhat = "find a database";
  // The function is checked by hand because RequestArgument wants one known id, while here the id
  // is what tells the form.
  if (request.function != kDlpFindDatabase) {
    return Status::Corrupt("not a request to find a database: function " +
                           std::to_string(request.function));
  }
  // Exactly one argument is required: none would leave nothing to index, and two would leave the
  // kind of search undecided.
  if (request.arguments.size() != 1) {
    return Status::Corrupt("a request to find a database with " +
                           std::to_string(request.arguments.size()) + " arguments");
  }
  const DlpArgument& argument = request.arguments[0];
  FieldReader reader(argument);
  FindDatabaseRequest result;
  reader.U8(&result.options);
  switch (argument.id) {
    case FindDatabaseRequest::kByName:
      reader.U8(&result.card);
      reader.Text(&result.name);
      break;
    case FindDatabaseRequest::kByHandle:
      reader.U8(&result.handle);
      break;
    case FindDatabaseRequest::kByTypeCreator:
      reader.U8(&result.searchFlags);
      reader.Big32(&result.type);
      reader.Big32(&result.creator);
      break;
    default:
      return Status::Corrupt("a request to find a database by argument " +
                             std::to_string(argument.id));
  }
  // Unknown ids have already returned from the switch, so the cast only meets the three named
  // values.
  result.by = static_cast<FindDatabaseRequest::By>(argument.id);
  Status status = FinishFields(reader, kWhat);
  if (!status.ok()) return status;
  *out = std::move(result);
  return Status::Ok();
}

Status EncodeAnswer(const FindDatabaseAnswer& answer, DlpAnswer* out) {
  Bytes bytes =
      FieldWriter().U8(answer.card).U8(0).Big32(answer.localId).Big32(answer.openReference).Take();
  Status status = EncodeDatabaseInfo(answer.info, &bytes);
  if (!status.ok()) return status;
  *out = AnswerOf(kDlpFindDatabase, std::move(bytes));
  if (answer.hasSizes) {
    out->arguments.push_back({kFirstArgumentId + 1, FieldWriter()
                                                        .Big32(answer.recordCount)
                                                        .Big32(answer.totalBytes)
                                                        .Big32(answer.dataBytes)
                                                        .Big32(answer.appBlockSize)
                                                        .Big32(answer.sortBlockSize)
                                                        .Big32(answer.maxRecordSize)
                                                        .Take()});
  }
  return Status::Ok();
}

Status DecodeAnswer(const DlpAnswer& answer, FindDatabaseAnswer* out) {
  constexpr const char* kWhat = "find a database";
  const DlpArgument* argument = nullptr;
  Status status = AnswerArgument(answer, kDlpFindDatabase, kWhat, &argument);
  if (!status.ok()) return status;
  FieldReader reader(*argument);
  FindDatabaseAnswer result;
  reader.U8(&result.card);
  reader.Skip(1);
  reader.Big32(&result.localId);
  reader.Big32(&result.openReference);
  status = FinishFields(reader, kWhat, false);
  if (!status.ok()) return status;
  size_t used = 0;
  status = DecodeDatabaseInfo(argument->data.data() + 10, argument->data.size() - 10, &result.info,
                              &used);
  if (!status.ok()) return status.WithContext("the database found: ");
  if (used != argument->data.size() - 10) {
    return Status::Corrupt("the answer to find a database has bytes after the database");
  }
  if (const DlpArgument* sizes = FindArgument(answer.arguments, kFirstArgumentId + 1)) {
    FieldReader more(*sizes);
    result.hasSizes = true;
    more.Big32(&result.recordCount);
    more.Big32(&result.totalBytes);
    more.Big32(&result.dataBytes);
    more.Big32(&result.appBlockSize);
    more.Big32(&result.sortBlockSize);
    more.Big32(&result.maxRecordSize);
    status = FinishFields(more, kWhat);
    if (!status.ok()) return status;
  }
  *out = std::move(result);
  return Status::Ok();
}

// --- blocks -----------------------------------------------------------------------------

Status EncodeRequest(const ReadBlockRequest& request, DlpRequest* out) {
  *out = RequestOf(
      ReadBlockFunction(request.kind),
      FieldWriter().U8(request.handle).U8(0).Big16(request.offset).Big16(request.size).Take());
  return Status::Ok();
}

Status DecodeRequest(const DlpRequest& request, ReadBlockRequest* out) {
  constexpr const char* kWhat = "read a block";
  ReadBlockRequest result;
  result.kind = request.function == kDlpReadSortBlock ? BlockKind::kSortInfo : BlockKind::kAppInfo;
  const DlpArgument* argument = nullptr;
  Status status =
      RequestArgument(request, ReadBlockFunction(result.kind), kFirstArgumentId, kWhat, &argument);
  if (!status.ok()) return status;
  FieldReader reader(*argument);
  reader.U8(&result.handle);
  reader.Skip(1);
  reader.Big16(&result.offset);
  reader.Big16(&result.size);
  status = FinishFields(reader, kWhat);
  if (!status.ok()) return status;
  *out = result;
  return Status::Ok();
}

Status EncodeAnswer(const ReadBlockAnswer& answer, DlpAnswer* out) {
  // The data carries no length of its own in this answer. The size field is sent as given and may
  // differ from the length of the data, as when only part of a block is returned.
  if (answer.data.size() > 0xFFFF) return Status::Invalid("a block above 65535 bytes");
  *out = AnswerOf(ReadBlockFunction(answer.kind),
                  FieldWriter().Big16(answer.blockSize).Raw(answer.data).Take());
  return Status::Ok();
}

Status DecodeAnswer(const DlpAnswer& answer, ReadBlockAnswer* out) {
  constexpr const char* kWhat = "read a block";
  ReadBlockAnswer result;
  result.kind = answer.function == kDlpReadSortBlock ? BlockKind::kSortInfo : BlockKind::kAppInfo;
  const DlpArgument* argument = nullptr;
  Status status = AnswerArgument(answer, ReadBlockFunction(result.kind), kWhat, &argument);
  if (!status.ok()) return status;
  FieldReader reader(*argument);
  reader.Big16(&result.blockSize);
  reader.Rest(&result.data);
  status = FinishFields(reader, kWhat);
  if (!status.ok()) return status;
  *out = std::move(result);
  return Status::Ok();
}

Status EncodeRequest(const WriteBlockRequest& request, DlpRequest* out) {
  // The length goes out in two bytes, so this limit must come before the cast below; 65536 would
  // otherwise be sent as 0.
  if (request.data.size() > 0xFFFF) return Status::Invalid("a block above 65535 bytes");
  *out = RequestOf(WriteBlockFunction(request.kind),
                   FieldWriter()
                       .U8(request.handle)
                       .U8(0)
                       .Big16(static_cast<uint16_t>(request.data.size()))
                       .Raw(request.data)
                       .Take());
  return Status::Ok();
}

Status DecodeRequest(const DlpRequest& request, WriteBlockRequest* out) {
  constexpr const char* kWhat = "write a block";
  WriteBlockRequest result;
  result.kind = request.function == kDlpWriteSortBlock ? BlockKind::kSortInfo : BlockKind::kAppInfo;
  const DlpArgument* argument = nullptr;
  Status status =
      RequestArgument(request, WriteBlockFunction(result.kind), kFirstArgumentId, kWhat, &argument);
  if (!status.ok()) return status;
  FieldReader reader(*argument);
  uint16_t size = 0;
  reader.U8(&result.handle);
  reader.Skip(1);
  reader.Big16(&size);
  reader.Raw(size, &result.data);
  status = FinishFields(reader, kWhat);
  if (!status.ok()) return status;
  *out = std::move(result);
  return Status::Ok();
}

}  // namespace hotsync::netsync
