// Fuzz target for the list file reader, the list parser and the timer header. Besides never
// reading outside a buffer and always coming to an end, it checks that parsing the text in
// memory and through a file read a few bytes at a time gives the same lists and messages, that
// no name holds a field separator, that no more items are made than lines (two for an account
// section read twice), and that the company name always fits its field.
//
// The first input byte chooses the mode (bit 0x80) and the mask (its low 7 bits); the second,
// how many bytes a read of the file gives (1 to 256).
//
// Built with -DVORNSYNC_FUZZERS=ON and clang (README, "Benchmarks and fuzz targets"); the
// tests run it for 20 seconds (tests/fuzz) with -max_len=8192.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "handheld/list_item.h"
#include "import/list_file.h"
#include "import/list_parser.h"
#include "import/timer_header.h"

namespace {

std::vector<std::string>* g_messages = nullptr;

// A file that gives at most chunk bytes a read.
class ChunkedFile : public vornsync::platform::ReadableFile {
 public:
  ChunkedFile(const std::string& bytes, size_t chunk) : bytes_(bytes), chunk_(chunk) {}
  vornsync::Status Read(char* buffer, size_t size, size_t* got) override {
    size_t n = std::min({size, chunk_, bytes_.size() - offset_});
    std::memcpy(buffer, bytes_.data() + offset_, n);
    offset_ += n;
    *got = n;
    return vornsync::Status::Ok();
  }
  vornsync::Status Seek(uint64_t offset) override {
    if (offset > bytes_.size()) std::abort();  // only positions that the reader gave back
    offset_ = static_cast<size_t>(offset);
    return vornsync::Status::Ok();
  }

 private:
  const std::string& bytes_;
  size_t chunk_;
  size_t offset_ = 0;
};

struct Result {
  vornsync::ItemList lists[7];
  std::vector<std::string> messages;
  bool headerValid = false;
  vornsync::CompanyInfo info;

  vornsync::DesktopLists view() {
    return vornsync::DesktopLists{&lists[0], &lists[1], &lists[2], &lists[3],
                                  &lists[4], &lists[5], &lists[6]};
  }
};

std::string Describe(const vornsync::CListItem& item) {
  if (auto* project = dynamic_cast<const vornsync::CProjectItem*>(&item)) {
    return project->name + '\x01' + project->client + '\x01' + project->workOrder + '\x01' +
           project->other + '\x01' + std::to_string(project->rateWhole) + '.' +
           std::to_string(project->rateFraction) + std::to_string(project->rateSign) +
           (project->hidden ? "H" : "");
  }
  return dynamic_cast<const vornsync::CNameItem&>(item).name;
}

void Run(vornsync::ListFile* file, uint16_t mask, vornsync::ParseMode mode, Result* result) {
  g_messages = &result->messages;
  result->headerValid = vornsync::ReadTimerHeader(file, &result->info);
  if (!result->headerValid) file->SetPosition({});
  vornsync::ParseLists(file, mask, mode, result->view());
  g_messages = nullptr;
}

}  // namespace

// The host's log, for the parser's messages.
extern "C" int32_t HsLogAdd(const char* text, int32_t, int32_t) {
  if (g_messages != nullptr) g_messages->push_back(text);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 65536) return 0;
  const vornsync::ParseMode mode =
      (data[0] & 0x80) != 0 ? vornsync::ParseMode::kOwnFile : vornsync::ParseMode::kIif;
  const uint16_t mask = data[0] & 0x7F;
  const size_t chunk = static_cast<size_t>(data[1]) + 1;
  const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);

  Result inMemory;
  vornsync::ListFile memoryFile(text);
  Run(&memoryFile, mask, mode, &inMemory);

  Result throughFile;
  ChunkedFile bytes(text, chunk);
  vornsync::ListFile chunkedFile(&bytes);
  Run(&chunkedFile, mask, mode, &throughFile);
  if (chunkedFile.failed()) std::abort();

  if (inMemory.messages != throughFile.messages) std::abort();
  if (inMemory.headerValid != throughFile.headerValid) std::abort();
  if (inMemory.headerValid) {
    if (std::memchr(inMemory.info.companyName, '\0', sizeof(inMemory.info.companyName)) ==
        nullptr) {
      std::abort();
    }
    if (std::strcmp(inMemory.info.companyName, throughFile.info.companyName) != 0) std::abort();
  }
  // A line ends at a line feed, a carriage return or both: at most one line more than there
  // are of the two (a file whose lines end in carriage returns alone is read so).
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) +
                       static_cast<size_t>(std::count(text.begin(), text.end(), '\r')) + 1;
  size_t items = 0;
  for (int i = 0; i < 7; ++i) {
    if (inMemory.lists[i].size() != throughFile.lists[i].size()) std::abort();
    // The list bits in the order of DesktopLists.
    constexpr uint16_t kBits[7] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40};
    if (!inMemory.lists[i].empty() && (mask & kBits[i]) == 0) std::abort();
    auto a = inMemory.lists[i].begin();
    auto b = throughFile.lists[i].begin();
    for (; a != inMemory.lists[i].end(); ++a, ++b) {
      std::string description = Describe(**a);
      if (description != Describe(**b)) std::abort();
      if (description.find_first_of("\t\n\f\r") != std::string::npos) std::abort();
    }
    items += inMemory.lists[i].size();
  }
  if (items > 2 * lines) std::abort();
  return 0;
}
