/*
 * Moves databases between text descriptions and a handheld image: descriptions are read into
 * Database objects, those are added to an image, and an image's databases are described as text
 * again. ReadDescriptions gathers everything before it touches its output, whereas BuildImage
 * commits one database at a time. Each function returns false with a message in *error, and paths
 * and names pass through TerminalText before they enter a message.
 */
#include "hotsync/program/image_tools.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "hotsync/image_store.h"
#include "hotsync/program/handheld_description.h"
#include "hotsync/program/text_escape.h"

namespace hotsync::program {

namespace fs = std::filesystem;

namespace {

// An empty file is no error: copying nothing sets the fail state of content, not of in, so the
// text comes back empty.
bool ReadFile(const std::string& path, std::string* text, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  if (in) content << in.rdbuf();
  if (!in || in.bad()) {
    *error = "cannot read " + TerminalText(path);
    return false;
  }
  *text = content.str();
  return true;
}

}  // namespace

bool ReadDescriptions(const std::string& path, std::vector<Database>* databases,
                      std::string* error) {
  std::vector<std::string> files;
  std::error_code code;
  if (fs::is_directory(path, code)) {
    for (const auto& entry : fs::directory_iterator(path, code)) {
      // The extension is compared exactly, so "a.TXT" is passed over.
      if (entry.is_regular_file(code) && entry.path().extension() == ".txt") {
        files.push_back(entry.path().string());
      }
    }
    if (code) {
      *error = "cannot read the directory " + TerminalText(path) + ": " + code.message();
      return false;
    }
    // Directory order is unspecified; sorting fixes the order of the result and which file a
    // duplicate name is blamed on.
    std::sort(files.begin(), files.end());
  } else {
    files.push_back(path);
  }
  std::vector<Database> result;
  std::set<std::string> names;
  for (const std::string& file : files) {
    std::string text, problem;
    if (!ReadFile(file, &text, error)) return false;
    std::vector<Database> described;
    if (!ParseHandheldDescription(text, &described, &problem)) {
      *error = TerminalText(file) + ": " + problem;
      return false;
    }
    for (Database& database : described) {
      // The set spans all files, so a name repeated in another file is refused like one repeated
      // in the same file.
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

// *opened tells a caller whether a failure came before or after the image was opened. There is no
// rollback: when the third database fails, the first two have been added and committed already.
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
    // Looked up just before each Add, so this also catches a name given twice in databases, not
    // only one the image held from the start.
    if (store->Find(database.name) != nullptr) {
      *error = "the handheld image " + TerminalText(directory) + " holds a database named \"" +
               name + "\" already";
      return false;
    }
    int32_t result = store->Add(database);
    // Commit runs only after Add returned 0; the first nonzero result of the two is the one
    // reported.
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
  // The pointers come from store, so the description has to be made before store goes out of scope
  // at the return.
  std::vector<Database*> listed = store->List();
  *description =
      DescribeHandheld(std::vector<const Database*>(listed.begin(), listed.end()), withTimes);
  *problems = store->problems();
  return true;
}

}  // namespace hotsync::program
