#include "import/list_file_names.h"

#include "platform/env.h"

namespace vornsync {

bool ListFileRelativeName(const std::string& name, std::string* relative) {
  relative->clear();
  if (name.empty() || name.find(':') != std::string::npos) return false;
  const char separator = platform::CurrentEnv()->PathSeparator();
  size_t start = 0;
  while (true) {
    const size_t end = name.find_first_of("/\\", start);
    const size_t stop = end == std::string::npos ? name.size() : end;
    if (name.find_first_not_of(". ", start) >= stop) return false;  // an empty component too
    relative->append(name, start, stop - start);
    if (end == std::string::npos) return true;
    relative->push_back(separator);
    start = end + 1;
  }
}

}  // namespace vornsync
