// The dry run's copy of what a synchronization can touch in one folder, and what the copy holds
// after the synchronization. Only what is asked for is copied, each entry as what it is: a
// regular file with its bytes (read once, in pieces) or by its name alone, a folder as an empty
// folder, a symbolic link as a link that leads where the real one leads (never followed, so a
// link to the folder itself copies nothing more). The folders on the way to a copied entry are
// made as folders, so that a synchronization of the copy reaches nothing outside the scratch
// folder through them. What is known of each entry as it is copied is kept, so that the
// comparison afterwards reads again only the files that the synchronization made or renamed.
#ifndef VORNSYNC_HOTSYNC_PROGRAM_SCRATCH_COPY_H_
#define VORNSYNC_HOTSYNC_PROGRAM_SCRATCH_COPY_H_

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "hotsync/program/folder_changes.h"
#include "platform/env.h"
#include "util/status.h"

namespace hotsync::program {

// Whether a name is one of the files that the program itself keeps beside the conduit's (a
// lock file, a temporary file of a write in progress), which the copy must not share: a
// synchronization of the copy makes its own.
bool IsProgramFileName(const std::string& name);

class FolderCopy {
 public:
  enum class Content {
    kBytes,     // a regular file is copied with its bytes
    kNameOnly,  // a regular file becomes an empty file of its name
  };

  // real: the folder copied; copy: an empty folder of the scratch folder that becomes its copy.
  // Both are reached through the Env in force.
  FolderCopy(std::string real, std::string copy);

  // Makes the folder at relative (a path of sub-folders; "" the folder itself) in the copy with
  // each folder on its way, as far as they are folders in the real one.
  vornsync::Status MakeFolders(const std::string& relative);
  // Copies the entry at relative, a name or a path through sub-folders ('/' or the system's
  // separator between them): each folder on its way is made a folder of the copy, as far as
  // it is a folder in the real one (nothing is copied past one that is not). Nothing happens
  // when the entry is not there, or the copy holds something of its name already. A regular
  // file that cannot be opened becomes an empty file with its permissions, and one whose
  // folder may not be entered an empty file that no one may read, so that a synchronization
  // of the copy meets the same refusal.
  vornsync::Status CopyEntry(const std::string& relative, Content content);
  // Copies each entry of the sub-folder at relative ("" for the folder itself) whose name
  // wanted accepts, as CopyEntry does. A folder that cannot be listed is copied empty, with
  // the real one's permissions once Finish is called.
  vornsync::Status CopyEach(const std::string& relative,
                            const std::function<bool(const std::string&)>& wanted, Content content);
  // CopyEach of every name but the program's own files (IsProgramFileName), by name only;
  // once for each sub-folder.
  vornsync::Status CopyNames(const std::string& relative);
  // Gives the copies of the folders that could not be listed the real ones' permissions. After
  // the last copy, before the synchronization.
  void Finish();

  // What was copied, by path relative to the copy ('/' between the components).
  FolderFiles Before() const;
  // What the copy holds now: an entry copied and still as it was keeps what was known of it;
  // the files of other names or with another size or time are read (in pieces) for their hash.
  FolderFiles After() const;

 private:
  // A path relative to the folder, by its components.
  using Relative = std::vector<std::string>;

  struct Copied {
    FileSignature signature;
    int64_t modified = 0;  // of the copy, for a file copied with its bytes
  };

  // relative split at '/' and the system's separator, without empty and "." components.
  Relative Split(const std::string& relative) const;
  // The path of relative in the folder root.
  std::string PathIn(const std::string& root, const Relative& relative) const;
  // Makes the folder at relative in the copy with the folders on its way; false (and nothing
  // more made) when one of them is not a folder in the real one, or something else has its
  // name in the copy.
  vornsync::Status MakeFolder(const Relative& relative, bool* made);
  vornsync::Status Mirror(const Relative& relative, Content content);
  vornsync::Status MirrorLink(const std::string& source, const std::string& target,
                              const std::string& key);
  vornsync::Status MirrorFile(const std::string& source, const std::string& target,
                              const std::string& key, uint32_t permissions);
  vornsync::Status CopyBytes(const std::string& source, const std::string& target, bool* opened,
                             FileSignature* signature);
  void Scan(const Relative& relative, FolderFiles* files) const;
  // What the file at path of the copy (details: as it is now) holds, as After tells it.
  FileSignature ScannedFile(const std::string& path, const std::string& key,
                            const vornsync::platform::EntryDetails& details) const;

  vornsync::platform::Env* env_;
  std::string real_;
  std::string copy_;
  std::map<std::string, Copied> copied_;                      // by relative path
  std::set<std::string> folders_;                             // the folders made to hold copies
  std::set<std::string> namesCopied_;                         // the folders whose names were copied
  std::vector<std::pair<std::string, uint32_t>> restricted_;  // folder, permissions
};

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_PROGRAM_SCRATCH_COPY_H_
