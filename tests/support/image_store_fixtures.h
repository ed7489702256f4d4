// Helpers of the tests that work on a handheld image in a memory Env: a database of numbered
// records, the image opened at kFixtureImage, and the text of one of its files.
#ifndef VORNSYNC_TESTS_SUPPORT_IMAGE_STORE_FIXTURES_H_
#define VORNSYNC_TESTS_SUPPORT_IMAGE_STORE_FIXTURES_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hotsync/database/database.h"
#include "hotsync/store/image_store.h"
#include "platform/memory_env.h"

namespace hotsync::fixtures {

inline constexpr char kFixtureImage[] = "/home/handheld";

// A database of type "DATA" and creator "TEST" with an application block and a record "record
// ID" for each id.
inline database::Database Numbered(const std::string& name, std::vector<uint32_t> ids) {
  database::Database database;
  database.name = name;
  database.type = 0x44415441;
  database.creator = 0x54455354;
  database.appInfo = database::BytesOf("a long application block");
  for (uint32_t id : ids) {
    database.records.push_back({id, 0, 0, database::BytesOf("record " + std::to_string(id))});
  }
  return database;
}

// The image at kFixtureImage through env; a failure to open it fails the test.
inline std::unique_ptr<store::ImageStore> OpenImage(vornsync::platform::Env* env) {
  std::unique_ptr<store::ImageStore> store;
  const vornsync::Status opened = store::ImageStore::Open(kFixtureImage, &store, env);
  EXPECT_TRUE(opened.ok()) << opened.message();
  return store;
}

// The bytes of the image's file name as text; "(none)" when it cannot be read.
inline std::string FileText(vornsync::platform::MemoryEnv* env, const std::string& name) {
  std::vector<uint8_t> bytes;
  if (!env->ReadWholeFile(env->JoinPath(kFixtureImage, name), 1 << 20, &bytes).ok()) {
    return "(none)";
  }
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace hotsync::fixtures

#endif  // VORNSYNC_TESTS_SUPPORT_IMAGE_STORE_FIXTURES_H_
