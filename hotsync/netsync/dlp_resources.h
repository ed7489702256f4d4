// Desktop Link requests about the resources of an open resource database: reading one by index
// or by type and id, writing one, and deleting one or all. Fields are in the order of their
// bytes; the encoders and decoders behave as those of dlp_system.h.
#ifndef HOTSYNC_NETSYNC_DLP_RESOURCES_H_
#define HOTSYNC_NETSYNC_DLP_RESOURCES_H_

#include <cstdint>

#include "hotsync/netsync/dlp_functions.h"
#include "hotsync/netsync/dlp_message.h"

namespace hotsync::netsync {

// Read a resource:
//   0x20 by index:       handle 1, zero 1, index 2, offset 2, size 2 (0xFFFF: to the end)
//   0x21 by type and id: handle 1, zero 1, type 4, id 2, offset 2, size 2
struct ReadResourceRequest {
  bool byType = false;
  uint8_t handle = 0;
  uint16_t index = 0;
  uint32_t type = 0;
  uint16_t id = 0;
  uint16_t offset = 0;
  uint16_t size = 0xFFFF;

  bool operator==(const ReadResourceRequest&) const = default;
};

// The answer: type 4, id 2, index 2, size 2 (the whole resource's), the bytes read.
struct ResourceAnswer {
  uint32_t type = 0;
  uint16_t id = 0;
  uint16_t index = 0;
  uint16_t size = 0;
  Bytes data;

  bool operator==(const ResourceAnswer&) const = default;
};

// Write a resource (a new one, or over the one of its type and id): handle 1, zero 1, type 4,
// id 2, size 2, the bytes. The answer has no argument.
struct WriteResourceRequest {
  uint8_t handle = 0;
  uint32_t type = 0;
  uint16_t id = 0;
  Bytes data;

  bool operator==(const WriteResourceRequest&) const = default;
};

// Delete resources: handle 1, flags 1 (kDeleteAllResources, or 0 for the one of the type and
// id), type 4, id 2. The answer has no argument.
inline constexpr uint8_t kDeleteAllResources = 0x80;
struct DeleteResourceRequest {
  uint8_t handle = 0;
  uint8_t flags = 0;
  uint32_t type = 0;
  uint16_t id = 0;

  bool operator==(const DeleteResourceRequest&) const = default;
};

vornsync::Status EncodeRequest(const ReadResourceRequest& request, DlpRequest* out);
vornsync::Status DecodeRequest(const DlpRequest& request, ReadResourceRequest* out);
vornsync::Status EncodeAnswer(const ResourceAnswer& answer, DlpAnswer* out);
vornsync::Status DecodeAnswer(const DlpAnswer& answer, ResourceAnswer* out);

vornsync::Status EncodeRequest(const WriteResourceRequest& request, DlpRequest* out);
vornsync::Status DecodeRequest(const DlpRequest& request, WriteResourceRequest* out);

vornsync::Status EncodeRequest(const DeleteResourceRequest& request, DlpRequest* out);
vornsync::Status DecodeRequest(const DlpRequest& request, DeleteResourceRequest* out);

}  // namespace hotsync::netsync

#endif  // HOTSYNC_NETSYNC_DLP_RESOURCES_H_
