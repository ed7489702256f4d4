// What a synchronization changed in a folder's files, found by comparing what the folder held
// before and after, and the lines that the dry run shows of it.
#ifndef VORNSYNC_HOTSYNC_PROGRAM_FOLDER_CHANGES_H_
#define VORNSYNC_HOTSYNC_PROGRAM_FOLDER_CHANGES_H_

#include <compare>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace hotsync::program {

// What is known of one entry of a folder: a file's size and a hash of its bytes, a symbolic
// link's target, or only that something of that name is there (kName: the entry's bytes were
// not copied, since a synchronization only sees its name).
struct FileSignature {
  enum class Kind { kFile, kLink, kName };
  uint64_t size = 0;  // kFile: the file's size; kLink: its target's length
  uint64_t hash = 0;  // kFile: of the file's bytes; kLink: of its target
  Kind kind = Kind::kFile;
  auto operator<=>(const FileSignature&) const = default;
};
using FolderFiles = std::vector<std::pair<std::string, FileSignature>>;  // sorted by path

// One change to a folder's files.
struct FileChange {
  enum class Kind { kCreated, kChanged, kRemoved, kRenamed };
  Kind kind = Kind::kCreated;
  std::string path;       // relative to the folder; for kRenamed the new name
  std::string from;       // kRenamed: the old name
  bool replaced = false;  // kRenamed: an earlier file of the new name was replaced
};

// The changes from before to after, in path order; a file that disappears while another
// appears (or is replaced) with the same signature counts as renamed.
std::vector<FileChange> CompareFolderFiles(const FolderFiles& before, const FolderFiles& after);

// "TITLE:" and a line for each change ("  create r.csv", "  rename A to B", ...), or
// "  no change".
void PrintFolderChanges(const std::string& title, const FolderFiles& before,
                        const FolderFiles& after, std::ostream& out);

// A hash of bytes that are given in pieces (64-bit FNV-1a): the same bytes give the same value
// however they are cut.
class ContentHash {
 public:
  void Add(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      value_ = (value_ ^ static_cast<unsigned char>(data[i])) * 0x100000001b3ull;
    }
  }
  uint64_t value() const { return value_; }

 private:
  uint64_t value_ = 0xcbf29ce484222325ull;
};

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_PROGRAM_FOLDER_CHANGES_H_
