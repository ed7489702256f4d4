// The played handheld's answers to the requests about the resources of an open resource
// database: reading one (by index, or by type and id), writing one, and deleting one or all.
#include <algorithm>
#include <utility>

#include "host/sync_manager.h"
#include "hotsync/netsync/dlp_errors.h"
#include "hotsync/netsync/dlp_fields.h"
#include "hotsync/netsync/dlp_resources.h"
#include "hotsync/netsync/played_answers.h"
#include "hotsync/netsync/played_handheld.h"

namespace hotsync::netsync {
namespace {

using played::Encoded;
using played::ErrorAnswer;
using played::SmAnswer;
using played::UndecodedAnswer;

}  // namespace

DlpAnswer PlayedHandheld::ReadResource(const DlpRequest& request) {
  ReadResourceRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  const database::Database* database = backend_.OpenedDatabase(decoded.handle);
  if (database == nullptr || open_.count(decoded.handle) == 0) {
    return ErrorAnswer(request.function, kDlpErrNoneOpen);
  }
  if (!database->isResourceDatabase()) return ErrorAnswer(request.function, kDlpErrNotSupported);
  const std::vector<database::Resource>& resources = database->resources;
  size_t index = decoded.index;
  if (decoded.byType) {
    auto found = std::find_if(resources.begin(), resources.end(), [&](const auto& resource) {
      return resource.type == decoded.type && resource.id == decoded.id;
    });
    index = static_cast<size_t>(found - resources.begin());
  }
  if (index >= resources.size()) return ErrorAnswer(request.function, kDlpErrNotFound);
  const database::Resource& resource = resources[index];
  if (decoded.offset > resource.data.size()) {
    return ErrorAnswer(request.function, kDlpErrParameter);
  }
  ResourceAnswer answer;
  answer.type = resource.type;
  answer.id = resource.id;
  answer.index = static_cast<uint16_t>(index);
  answer.size = static_cast<uint16_t>(std::min<size_t>(resource.data.size(), 0xFFFF));
  const size_t length = std::min<size_t>(resource.data.size() - decoded.offset, decoded.size);
  answer.data.assign(resource.data.begin() + decoded.offset,
                     resource.data.begin() + decoded.offset + length);
  return Encoded(request.function, [&](DlpAnswer* out) { return EncodeAnswer(answer, out); });
}

uint16_t PlayedHandheld::ResourcesCannotChange(uint8_t handle) const {
  auto found = open_.find(handle);
  if (found == open_.end()) return kDlpErrNoneOpen;
  if (!backend_.OpenedDatabase(handle)->isResourceDatabase()) return kDlpErrNotSupported;
  if ((found->second.mode & kSmOpenWrite) == 0) return kDlpErrReadOnly;
  return 0;
}

DlpAnswer PlayedHandheld::WriteResource(const DlpRequest& request) {
  WriteResourceRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  if (uint16_t refused = ResourcesCannotChange(decoded.handle); refused != 0) {
    return ErrorAnswer(request.function, refused);
  }
  if (decoded.data.size() > kPlayedMaxRecordSize) {
    return SmAnswer(request.function, kSmErrRecordTooLarge);
  }
  return SmAnswer(request.function, backend_.WriteResource(decoded.handle, decoded.type, decoded.id,
                                                           std::move(decoded.data)));
}

DlpAnswer PlayedHandheld::DeleteResource(const DlpRequest& request) {
  DeleteResourceRequest decoded;
  if (!DecodeRequest(request, &decoded).ok()) return UndecodedAnswer(request);
  if (uint16_t refused = ResourcesCannotChange(decoded.handle); refused != 0) {
    return ErrorAnswer(request.function, refused);
  }
  return SmAnswer(request.function, backend_.DeleteResources(
                                        decoded.handle, (decoded.flags & kDeleteAllResources) != 0,
                                        decoded.type, decoded.id));
}

}  // namespace hotsync::netsync
