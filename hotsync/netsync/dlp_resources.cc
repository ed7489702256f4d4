#include "hotsync/netsync/dlp_resources.h"

#include <string>
#include <utility>

#include "hotsync/netsync/dlp_fields.h"

namespace hotsync::netsync {

using vornsync::Status;

// --- reading ----------------------------------------------------------------------------

Status EncodeRequest(const ReadResourceRequest& request, DlpRequest* out) {
  FieldWriter writer;
  writer.U8(request.handle).U8(0);
  if (request.byType) {
    writer.Big32(request.type).Big16(request.id);
  } else {
    writer.Big16(request.index);
  }
  writer.Big16(request.offset).Big16(request.size);
  *out = RequestOf(kDlpReadResource, writer.Take(),
                   request.byType ? kFirstArgumentId + 1 : kFirstArgumentId);
  return Status::Ok();
}

Status DecodeRequest(const DlpRequest& request, ReadResourceRequest* out) {
  constexpr const char* kWhat = "read a resource";
  ReadResourceRequest result;
  result.byType = request.function == kDlpReadResource &&
                  FindArgument(request.arguments, kFirstArgumentId) == nullptr &&
                  FindArgument(request.arguments, kFirstArgumentId + 1) != nullptr;
  const DlpArgument* argument = nullptr;
  Status status =
      RequestArgument(request, kDlpReadResource,
                      result.byType ? kFirstArgumentId + 1 : kFirstArgumentId, kWhat, &argument);
  if (!status.ok()) return status;
  FieldReader reader(*argument);
  reader.U8(&result.handle);
  reader.Skip(1);
  if (result.byType) {
    reader.Big32(&result.type);
    reader.Big16(&result.id);
  } else {
    reader.Big16(&result.index);
  }
  reader.Big16(&result.offset);
  reader.Big16(&result.size);
  status = FinishFields(reader, kWhat);
  if (!status.ok()) return status;
  *out = result;
  return Status::Ok();
}

Status EncodeAnswer(const ResourceAnswer& answer, DlpAnswer* out) {
  *out = AnswerOf(kDlpReadResource, FieldWriter()
                                        .Big32(answer.type)
                                        .Big16(answer.id)
                                        .Big16(answer.index)
                                        .Big16(answer.size)
                                        .Raw(answer.data)
                                        .Take());
  return Status::Ok();
}

Status DecodeAnswer(const DlpAnswer& answer, ResourceAnswer* out) {
  constexpr const char* kWhat = "read a resource";
  const DlpArgument* argument = nullptr;
  Status status = AnswerArgument(answer, kDlpReadResource, kWhat, &argument);
  if (!status.ok()) return status;
  return ReadArgumentFields(*argument, kWhat, out, [&](FieldReader& reader, auto& result) {
    reader.Big32(&result.type);
    reader.Big16(&result.id);
    reader.Big16(&result.index);
    reader.Big16(&result.size);
    reader.Rest(&result.data);
  });
}

// --- writing and deleting ---------------------------------------------------------------

Status EncodeRequest(const WriteResourceRequest& request, DlpRequest* out) {
  if (request.data.size() > 0xFFFF) {
    return Status::Invalid("a resource of " + std::to_string(request.data.size()) +
                           " bytes does not fit a write request");
  }
  *out = RequestOf(kDlpWriteResource, FieldWriter()
                                          .U8(request.handle)
                                          .U8(0)
                                          .Big32(request.type)
                                          .Big16(request.id)
                                          .Big16(static_cast<uint16_t>(request.data.size()))
                                          .Raw(request.data)
                                          .Take());
  return Status::Ok();
}

Status DecodeRequest(const DlpRequest& request, WriteResourceRequest* out) {
  constexpr const char* kWhat = "write a resource";
  const DlpArgument* argument = nullptr;
  Status status = RequestArgument(request, kDlpWriteResource, kFirstArgumentId, kWhat, &argument);
  if (!status.ok()) return status;
  return ReadArgumentFields(*argument, kWhat, out, [&](FieldReader& reader, auto& result) {
    uint16_t size = 0;
    reader.U8(&result.handle);
    reader.Skip(1);
    reader.Big32(&result.type);
    reader.Big16(&result.id);
    reader.Big16(&size);
    reader.Raw(size, &result.data);
  });
}

Status EncodeRequest(const DeleteResourceRequest& request, DlpRequest* out) {
  *out = RequestOf(kDlpDeleteResource, FieldWriter()
                                           .U8(request.handle)
                                           .U8(request.flags)
                                           .Big32(request.type)
                                           .Big16(request.id)
                                           .Take());
  return Status::Ok();
}

Status DecodeRequest(const DlpRequest& request, DeleteResourceRequest* out) {
  constexpr const char* kWhat = "delete resources";
  const DlpArgument* argument = nullptr;
  Status status = RequestArgument(request, kDlpDeleteResource, kFirstArgumentId, kWhat, &argument);
  if (!status.ok()) return status;
  return ReadArgumentFields(*argument, kWhat, out, [&](FieldReader& reader, auto& result) {
    reader.U8(&result.handle);
    reader.U8(&result.flags);
    reader.Big32(&result.type);
    reader.Big16(&result.id);
  });
}

}  // namespace hotsync::netsync
