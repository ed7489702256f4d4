#include "hotsync/netsync/dlp_records.h"

#include "hotsync/netsync/dlp_fields.h"

namespace hotsync::netsync {

using vornsync::Status;

// --- reading ----------------------------------------------------------------------------

Status EncodeRequest(const ReadRecordRequest& request, DlpRequest* out) {
  // The two layouts differ in length as well as in argument id: 1 + 1 + 2 + 2 + 2 = 8 bytes by
  // index and 10 by record id. The id chosen below has to match the branch taken here, because the
  // decoder picks its layout from it.
  FieldWriter writer;
  writer.U8(request.handle).U8(0);
  if (request.byIndex) {
    writer.Big16(request.index);
  } else {
    writer.Big32(request.recordId);
  }
  writer.Big16(request.offset).Big16(request.size);
  *out = RequestOf(kDlpReadRecord, writer.Take(),
                   request.byIndex ? kFirstArgumentId + 1 : kFirstArgumentId);
  return Status::Ok();
}

Status DecodeRequest(const DlpRequest& request, ReadRecordRequest* out) {
  constexpr const char* kWhat = "read a record";
  ReadRecordRequest result;
  result.byIndex = request.function == kDlpReadRecord &&
                   FindArgument(request.arguments, kFirstArgumentId) == nullptr &&
                   FindArgument(request.arguments, kFirstArgumentId + 1) != nullptr;
  const DlpArgument* argument = nullptr;
  Status status =
      RequestArgument(request, kDlpReadRecord,
                      result.byIndex ? kFirstArgumentId + 1 : kFirstArgumentId, kWhat, &argument);
  if (!status.ok()) return status;
  FieldReader reader(*argument);
  reader.U8(&result.handle);
  reader.Skip(1);
  if (result.byIndex) {
    reader.Big16(&result.index);
  } else {
    reader.Big32(&result.recordId);
  }
  reader.Big16(&result.offset);
  reader.Big16(&result.size);
  status = FinishFields(reader, kWhat);
  if (!status.ok()) return status;
  *out = result;
  return Status::Ok();
}

Status EncodeAnswer(const RecordAnswer& answer, DlpAnswer* out) {
  // Two functions share this answer layout, so the function comes from the struct and has to be
  // checked here; the other encoders use a constant. The size field is written as the caller gave
  // it and not taken from data, since a read may return just a part of the record.
  if (answer.function != kDlpReadRecord && answer.function != kDlpReadNextModifiedRecord) {
    return Status::Invalid("a record answer to function " + std::to_string(answer.function));
  }
  *out = AnswerOf(answer.function, FieldWriter()
                                       .Big32(answer.recordId)
                                       .Big16(answer.index)
                                       .Big16(answer.size)
                                       .U8(answer.attributes)
                                       .U8(answer.category)
                                       .Raw(answer.data)
                                       .Take());
  return Status::Ok();
}

Status DecodeAnswer(const DlpAnswer& answer, RecordAnswer* out) {
  constexpr const char* kWhat = "read a record";
  RecordAnswer result;
  result.function =
      answer.function == kDlpReadNextModifiedRecord ? kDlpReadNextModifiedRecord : kDlpReadRecord;
  const DlpArgument* argument = nullptr;
  Status status = AnswerArgument(answer, result.function, kWhat, &argument);
  if (!status.ok()) return status;
  FieldReader reader(*argument);
  reader.Big32(&result.recordId);
  reader.Big16(&result.index);
  reader.Big16(&result.size);
  reader.U8(&result.attributes);
  reader.U8(&result.category);
  reader.Rest(&result.data);
  status = FinishFields(reader, kWhat);
  if (!status.ok()) return status;
  *out = std::move(result);
  return Status::Ok();
}

// --- writing and deleting ---------------------------------------------------------------

Status EncodeRequest(const WriteRecordRequest& request, DlpRequest* out) {
  *out = RequestOf(kDlpWriteRecord, FieldWriter()
                                        .U8(request.handle)
                                        .U8(request.flags)
                                        .Big32(request.recordId)
                                        .U8(request.attributes)
                                        .U8(request.category)
                                        .Raw(request.data)
                                        .Take());
  return Status::Ok();
}

// Eight bytes of fixed fields come first, 1 + 1 + 4 + 1 + 1, and what follows them is the record.
// The flags are handed on as sent and do not decide whether data is read.
Status DecodeRequest(const DlpRequest& request, WriteRecordRequest* out) {
  constexpr const char* kWhat = "write a record";
  const DlpArgument* argument = nullptr;
  Status status = RequestArgument(request, kDlpWriteRecord, kFirstArgumentId, kWhat, &argument);
  if (!status.ok()) return status;
  return ReadArgumentFields(*argument, kWhat, out, [&](FieldReader& reader, auto& result) {
    reader.U8(&result.handle);
    reader.U8(&result.flags);
    reader.Big32(&result.recordId);
    reader.U8(&result.attributes);
    reader.U8(&result.category);
    // Takes what is left of the argument, so a new field would have to be read before it.
    reader.Rest(&result.data);
  });
}

Status EncodeAnswer(const WriteRecordAnswer& answer, DlpAnswer* out) {
  *out = AnswerOf(kDlpWriteRecord, FieldWriter().Big32(answer.recordId).Take());
  return Status::Ok();
}

Status DecodeAnswer(const DlpAnswer& answer, WriteRecordAnswer* out) {
  constexpr const char* kWhat = "write a record";
  const DlpArgument* argument = nullptr;
  Status status = AnswerArgument(answer, kDlpWriteRecord, kWhat, &argument);
  if (!status.ok()) return status;
  // ReadArgumentFields supplies the reader and the result to fill; the lambda just gives the order
  // of the fields.
  return ReadArgumentFields(*argument, kWhat, out, [&](FieldReader& reader, auto& result) {
    reader.Big32(&result.recordId);
  });
}

Status EncodeRequest(const DeleteRecordRequest& request, DlpRequest* out) {
  *out =
      RequestOf(kDlpDeleteRecord,
                FieldWriter().U8(request.handle).U8(request.flags).Big32(request.recordId).Take());
  return Status::Ok();
}

Status DecodeRequest(const DlpRequest& request, DeleteRecordRequest* out) {
  constexpr const char* kWhat = "delete records";
  const DlpArgument* argument = nullptr;
  Status status = RequestArgument(request, kDlpDeleteRecord, kFirstArgumentId, kWhat, &argument);
  if (!status.ok()) return status;
  return ReadArgumentFields(*argument, kWhat, out, [&](FieldReader& reader, auto& result) {
    reader.U8(&result.handle);
    reader.U8(&result.flags);
    reader.Big32(&result.recordId);
  });
}

// --- record ids -------------------------------------------------------------------------

Status EncodeRequest(const ReadRecordIdListRequest& request, DlpRequest* out) {
  *out = RequestOf(kDlpReadRecordIdList, FieldWriter()
                                             .U8(request.handle)
                                             .U8(request.flags)
                                             .Big16(request.start)
                                             .Big16(request.most)
                                             .Take());
  return Status::Ok();
}

// Start and most are handed on as sent; cutting them to the length of the list is left to the
// caller.
Status DecodeRequest(const DlpRequest& request, ReadRecordIdListRequest* out) {
  constexpr const char* kWhat = "read the record ids";
  const DlpArgument* argument = nullptr;
  Status status =
      RequestArgument(request, kDlpReadRecordIdList, kFirstArgumentId, kWhat, &argument);
  if (!status.ok()) return status;
  return ReadArgumentFields(*argument, kWhat, out, [&](FieldReader& reader, auto& result) {
    reader.U8(&result.handle);
    reader.U8(&result.flags);
    reader.Big16(&result.start);
    reader.Big16(&result.most);
  });
}

Status EncodeAnswer(const ReadRecordIdListAnswer& answer, DlpAnswer* out) {
  // The count has 16 bits. Without this check the cast below would wrap, and 65536 ids would be
  // announced as 0.
  if (answer.recordIds.size() > 0xFFFF) return Status::Invalid("more than 65535 record ids");
  FieldWriter writer;
  writer.Big16(static_cast<uint16_t>(answer.recordIds.size()));
  for (uint32_t id : answer.recordIds) writer.Big32(id);
  *out = AnswerOf(kDlpReadRecordIdList, writer.Take());
  return Status::Ok();
}

Status DecodeAnswer(const DlpAnswer& answer, ReadRecordIdListAnswer* out) {
  constexpr const char* kWhat = "read the record ids";
  const DlpArgument* argument = nullptr;
  Status status = AnswerArgument(answer, kDlpReadRecordIdList, kWhat, &argument);
  if (!status.ok()) return status;
  FieldReader reader(*argument);
  uint16_t count = 0;
  reader.Big16(&count);
  ReadRecordIdListAnswer result;
  // The count comes from the message and may promise more than is there. The loop stops at the
  // first failed read, so a count of 65535 followed by two ids ends on the third. Nothing is
  // reserved by the count beforehand.
  for (unsigned i = 0; i < count && reader.ok(); ++i) {
    uint32_t id = 0;
    if (reader.Big32(&id)) result.recordIds.push_back(id);
  }
  // A list cut short leaves the loop quietly and is reported here, before the ids gathered so far
  // could reach the caller.
  status = FinishFields(reader, kWhat);
  if (!status.ok()) return status;
  *out = std::move(result);
  return Status::Ok();
}

}  // namespace hotsync::netsync
