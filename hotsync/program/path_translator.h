// The dry run's output filter: it turns the scratch copies' paths back into the real ones, so
// that the log and the program's lines read as those of the synchronization they stand for.
#ifndef VORNSYNC_HOTSYNC_PROGRAM_PATH_TRANSLATOR_H_
#define VORNSYNC_HOTSYNC_PROGRAM_PATH_TRANSLATOR_H_

#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hotsync::program {

// A stream buffer that writes to target a line at a time, each line with every occurrence of a
// pair's first text replaced by its second (the longest first text wins where several match).
class PathTranslator : public std::streambuf {
 public:
  PathTranslator(std::ostream& target, std::vector<std::pair<std::string, std::string>> paths);
  ~PathTranslator() override;

  // Writes the last line, also one without its line feed, and flushes target.
  void Finish();
  // The text with the paths replaced.
  std::string Translate(std::string_view text) const;

 protected:
  int overflow(int c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  void Emit();

  std::ostream& target_;
  std::vector<std::pair<std::string, std::string>> paths_;  // longest first
  std::string line_;
};

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_PROGRAM_PATH_TRANSLATOR_H_
