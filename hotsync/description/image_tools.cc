#include "hotsync/description/image_tools.h"

#include <filesystem>
#include <set>
#include <vector>

#include "hotsync/description/handheld_description.h"
#include "hotsync/description/text_escape.h"
#include "hotsync/store/image_store.h"
#include "platform/env.h"

namespace hotsync::description {

namespace fs = std::filesystem;
using vornsync::Status;

namespace {

// Far larger than any description a person writes.
constexpr uint64_t kMaxDescriptionBytes = 256u << 20;

Status ReadFile(const std::string& path, std::string* text) {
  std::vector<uint8_t> bytes;
  Status read = vornsync::platform::CurrentEnv()->ReadWholeFile(path, kMaxDescriptionBytes, &bytes);
  if (!read.ok()) return read.WithContext("cannot read " + TerminalText(path) + ": ");
  text->assign(bytes.begin(), bytes.end());
  return Status::Ok();
}

}  // namespace

Status ReadDescriptions(const std::string& path, std::vector<database::Database>* databases) {
  std::vector<std::string> files;
  vornsync::platform::Env* env = vornsync::platform::CurrentEnv();
  if (env->QueryPath(path) == vornsync::platform::PathStatus::kDirectory) {
    std::vector<vornsync::platform::FolderEntry> entries;  // sorted by name
    if (Status listed = env->ListFolder(path, &entries); !listed.ok()) {
      return listed.WithContext("cannot read the directory " + TerminalText(path) + ": ");
    }
    for (const vornsync::platform::FolderEntry& entry : entries) {
      if (entry.regularFile && fs::path(entry.name).extension() == ".txt") {
        files.push_back(env->JoinPath(path, entry.name));
      }
    }
  } else {
    files.push_back(path);
  }
  std::vector<database::Database> result;
  std::set<std::string> names;
  for (const std::string& file : files) {
    std::string text;
    if (Status read = ReadFile(file, &text); !read.ok()) return read;
    std::vector<database::Database> described;
    if (Status parsed = ParseHandheldDescription(text, &described); !parsed.ok()) {
      return parsed.WithContext(TerminalText(file) + ": ");
    }
    for (database::Database& database : described) {
      if (!names.insert(database.name).second) {
        return Status::Corrupt(TerminalText(file) + ": a second database named \"" +
                               TerminalText(database.name) + "\"");
      }
      result.push_back(std::move(database));
    }
  }
  *databases = std::move(result);
  return Status::Ok();
}

Status BuildImage(const std::vector<database::Database>& databases, const std::string& directory,
                  bool* opened) {
  *opened = false;
  std::unique_ptr<store::ImageStore> store;
  if (Status open = store::ImageStore::Open(directory, &store); !open.ok()) {
    return TerminalStatus(open);
  }
  *opened = true;
  for (const database::Database& database : databases) {
    std::string name = TerminalText(database.name);
    if (store->Find(database.name) != nullptr) {
      return Status::Exists("the handheld image " + TerminalText(directory) +
                            " holds a database named \"" + name + "\" already");
    }
    int32_t result = store->Add(database);
    if (result == 0) result = store->Commit(database.name);
    if (result != 0) {
      return Status::IoError("cannot write the database \"" + name + "\" to " +
                             TerminalText(directory) + " (error " + std::to_string(result) + ")");
    }
  }
  return Status::Ok();
}

Status DescribeImage(const std::string& directory, bool withTimes, std::string* description,
                     std::vector<std::string>* problems) {
  std::unique_ptr<store::ImageStore> store;
  if (Status open = store::ImageStore::OpenForReading(directory, &store); !open.ok()) {
    return TerminalStatus(open);
  }
  std::vector<database::Database*> listed = store->List();
  *description = DescribeHandheld(
      std::vector<const database::Database*>(listed.begin(), listed.end()), withTimes);
  *problems = store->problems();
  return Status::Ok();
}

}  // namespace hotsync::description
