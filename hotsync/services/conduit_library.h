// A conduit library loaded at run time by its path, as a host loads it, with its six entry
// points found by their plain names. The program never links a conduit's code.
#ifndef VORNSYNC_HOTSYNC_SERVICES_CONDUIT_LIBRARY_H_
#define VORNSYNC_HOTSYNC_SERVICES_CONDUIT_LIBRARY_H_

#include <cstdint>
#include <memory>
#include <string>

#include "host/host_records.h"
#include "platform/env.h"
#include "util/status.h"

namespace hotsync::services {

extern "C" {
using OpenConduitFn = int32_t (*)(void* hostValue, const SyncProperties* properties);
using GetConduitNameFn = int32_t (*)(char* buffer, uint16_t length);
using GetConduitVersionFn = uint32_t (*)(void);
using GetConduitInfoFn = int32_t (*)(int32_t infoType, void* input, void* output, uint32_t* size);
using CfgConduitFn = int32_t (*)(int32_t kind, void* record, uint32_t* size);
using ConfigureConduitFn = int32_t (*)(ConduitPreferenceRecord* record);
}

class ConduitLibrary {
 public:
  // Loads the library at path into *library and finds all six entry points; otherwise the
  // failure names the file and what failed: NotFound (no such file), Invalid (a directory),
  // IoError (not loadable) or Corrupt (a missing entry point), and *library is untouched.
  static vornsync::Status Load(const std::string& path, std::unique_ptr<ConduitLibrary>* library);
  ~ConduitLibrary();
  ConduitLibrary(const ConduitLibrary&) = delete;
  ConduitLibrary& operator=(const ConduitLibrary&) = delete;

  const std::string& path() const { return path_; }

  OpenConduitFn OpenConduit = nullptr;
  GetConduitNameFn GetConduitName = nullptr;
  GetConduitVersionFn GetConduitVersion = nullptr;
  GetConduitInfoFn GetConduitInfo = nullptr;
  CfgConduitFn CfgConduit = nullptr;
  ConfigureConduitFn ConfigureConduit = nullptr;

 private:
  ConduitLibrary() = default;
  std::string path_;
  std::unique_ptr<vornsync::platform::SharedLibrary> library_;
};

}  // namespace hotsync::services

#endif  // VORNSYNC_HOTSYNC_SERVICES_CONDUIT_LIBRARY_H_
