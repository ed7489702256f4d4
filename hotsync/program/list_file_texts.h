// What the program tells about the texts of the list files that the conduit reads. A list file
// saved in UTF-16 or in UTF-8 with a byte-order mark may hold characters that Windows-1252, the
// desktop's character set, lacks: the conduit reads each of them as "?" and, its log lines
// being fixed, does not say so. The program reads each list file as the conduit opens it (when
// the log says "  Parsing PATH", before the file can get its backup name) with the same decoder
// (util/text_decoding.h), counts those characters, and says so in one line at the end.
#ifndef VORNSYNC_HOTSYNC_PROGRAM_LIST_FILE_TEXTS_H_
#define VORNSYNC_HOTSYNC_PROGRAM_LIST_FILE_TEXTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "hotsync/session/host_session.h"
#include "platform/env.h"

namespace hotsync::program {

// How many characters of the text of the file at path become "?" as the conduit reads it: 0 for
// a file in Windows-1252, of which only the first bytes are read. False when it cannot be read.
bool CountReplacedCharacters(vornsync::platform::Env* env, const std::string& path,
                             uint64_t* replaced);

class ListFileTexts {
 public:
  // Looks at a line of the conduit's log as it is written: reads the file of a "  Parsing PATH"
  // line, and notes that a file of an "  Error reading PATH." line was not read. Throws nothing.
  void See(const session::LogLine& line) noexcept;

  // The line to show, or "" when no file that the conduit read had such characters:
  // characters that Windows-1252 lacks were read as "?": 3 in PrsLists.IIF, 1 in VLists.TXT
  std::string Note() const;

 private:
  struct File {
    std::string path;
    uint64_t replaced = 0;
    bool read = true;  // the conduit read it to its end
  };
  std::vector<File> files_;
};

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_PROGRAM_LIST_FILE_TEXTS_H_
