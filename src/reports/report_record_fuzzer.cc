// Fuzz target for the report record unpacker and the file name and content rules. Besides never
// reading outside the record, it checks that a file name never holds a path separator, a drive
// colon or another character the desktop forbids, that its file system spelling fits 255 bytes
// with the longest number, and that the content is the body with CR LF for every LF and
// nothing else.
//
// Built with -DVORNSYNC_FUZZERS=ON and clang (README, "Benchmarks and fuzz targets"); the
// tests run it for 20 seconds (tests/fuzz) with -max_len=40000.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file_names.h"
#include "reports/report_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;  // no handheld record is larger
  // A copy of exactly size bytes, so that a read past the record is caught.
  uint8_t* record = size == 0 ? nullptr : static_cast<uint8_t*>(std::malloc(size));
  if (size > 0) std::memcpy(record, data, size);
  vornsync::ReportRecord report = vornsync::UnpackReportRecord(record, size);
  std::free(record);

  if (report.name.size() + report.body.size() > size) std::abort();
  if (report.month() > 15 || report.day() > 31) std::abort();

  const std::string name = vornsync::ReportFileName(report, 255);
  for (char c : name) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || std::strchr("<>:\"/\\|?*", byte) != nullptr) std::abort();
  }
  if (vornsync::platform::FileNameFromDesktopText(name).size() + 4 > 255) std::abort();
  // The name is the safe name, cut perhaps, and what follows it.
  const std::string safe = vornsync::SafeReportName(report.name);
  const size_t stem = name.rfind(' ');
  if (stem == std::string::npos || safe.compare(0, stem, name, 0, stem) != 0) std::abort();
  if (!safe.empty() && safe.find_first_not_of('.') == std::string::npos) std::abort();

  const std::string content = vornsync::ReportFileContent(report.body);
  std::string back;
  for (size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\n' && (back.empty() || back.back() != '\r')) std::abort();
    if (content[i] == '\n') back.pop_back();  // the CR put before it
    back += content[i];
  }
  if (back != report.body) std::abort();
  return 0;
}
