#include "hotsync/description/image_tools.h"

#include <filesystem>
#include <set>
#include <vector>

#include "hotsync/description/handheld_description.h"
#include "hotsync/image_store.h"
#include "hotsync/description/text_escape.h"
#include "platform/env.h"

namespace hotsync::program {

namespace fs = std::filesystem;

namespace {

// Far larger than any description a person writes.
constexpr uint64_t kMaxDescriptionBytes = 256u << 20;

bool ReadFile(const std::string& path, std::string* text, std::string* error) {
  std::vector<uint8_t> bytes;
  vornsync::Status read =
      vornsync::platform::CurrentEnv()->ReadWholeFile(path, kMaxDescriptionBytes, &bytes);
  if (!read.ok()) {
    *error = "cannot read " + TerminalText(path) + ": " + read.message();
    return false;
  }
  text->assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace

bool ReadDescriptions(const std::string& path, std::vector<Database>* databases,
                      std::string* error) {
  std::vector<std::string> files;
  vornsync::platform::Env* env = vornsync::platform::CurrentEnv();
  if (env->QueryPath(path) == vornsync::platform::PathStatus::kDirectory) {
    std::vector<vornsync::platform::FolderEntry> entries;  // sorted by name
    if (vornsync::Status listed = env->ListFolderEntries(path, &entries); !listed.ok()) {
      *error = "cannot read the directory " + TerminalText(path) + ": " + listed.message();
      return false;
    }
    for (const vornsync::platform::FolderEntry& entry : entries) {
      if (entry.regularFile && fs::path(entry.name).extension() == ".txt") {
        files.push_back(env->JoinPath(path, entry.name));
      }
    }
  } else {
    files.push_back(path);
  }
  std::vector<Database> result;
  std::set<std::string> names;
  for (const std::string& file : files) {
    std::string text;
    if (!ReadFile(file, &text, error)) return false;
    std::vector<Database> described;
    vornsync::Status parsed = ParseHandheldDescription(text, &described);
    if (!parsed.ok()) {
      *error = TerminalText(file) + ": " + parsed.message();
      return false;
    }
    for (Database& database : described) {
      if (!names.insert(database.name).second) {
        *error = TerminalText(file) + ": a second database named \"" + TerminalText(database.name) +
                 "\"";
        return false;
      }
      result.push_back(std::move(database));
    }
  }
  *databases = std::move(result);
  return true;
}

bool BuildImage(const std::vector<Database>& databases, const std::string& directory, bool* opened,
                std::string* error) {
  *opened = false;
  std::string problem;
  std::unique_ptr<ImageStore> store = ImageStore::Open(directory, &problem);
  if (store == nullptr) {
    *error = TerminalText(problem);
    return false;
  }
  *opened = true;
  for (const Database& database : databases) {
    std::string name = TerminalText(database.name);
    if (store->Find(database.name) != nullptr) {
      *error = "the handheld image " + TerminalText(directory) + " holds a database named \"" +
               name + "\" already";
      return false;
    }
    int32_t result = store->Add(database);
    if (result == 0) result = store->Commit(database.name);
    if (result != 0) {
      *error = "cannot write the database \"" + name + "\" to " + TerminalText(directory) +
               " (error " + std::to_string(result) + ")";
      return false;
    }
  }
  return true;
}

bool DescribeImage(const std::string& directory, bool withTimes, std::string* description,
                   std::vector<std::string>* problems, std::string* error) {
  std::string problem;
  std::unique_ptr<ImageStore> store = ImageStore::Open(directory, &problem);
  if (store == nullptr) {
    *error = TerminalText(problem);
    return false;
  }
  std::vector<Database*> listed = store->List();
  *description =
      DescribeHandheld(std::vector<const Database*>(listed.begin(), listed.end()), withTimes);
  *problems = store->problems();
  return true;
}

}  // namespace hotsync::program
