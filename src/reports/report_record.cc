#include "reports/report_record.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "settings/settings.h"

namespace vornsync {
namespace {

bool ForbiddenInName(unsigned char c) {
  return c < 0x20 || std::strchr("<>:\"/\\|?*", c) != nullptr;
}

// Whether text, compared without regard to case, names a device of the desktop, which a file
// name whose part before its first dot is such a name would reach instead of a file.
bool IsDeviceName(const std::string& text) {
  static const char* const kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* device : kDevices) {
    if (lower == device) return true;
  }
  return lower.size() == 4 &&
         (lower.compare(0, 3, "com") == 0 || lower.compare(0, 3, "lpt") == 0) && lower[3] >= '0' &&
         lower[3] <= '9';
}

}  // namespace

ReportRecord UnpackReportRecord(const uint8_t* data, size_t size) {
  ReportRecord report;
  DecodeReportRecord(data, size, &report);
  return report;
}

std::string SafeReportName(const std::string& name) {
  std::string safe = name;
  for (char& c : safe) {
    if (ForbiddenInName(static_cast<unsigned char>(c))) c = '_';
  }
  if (!safe.empty() && safe.find_first_not_of('.') == std::string::npos) {
    std::replace(safe.begin(), safe.end(), '.', '_');
  }
  // Without a dot the name is followed by " month-day", so only a name with a dot can make the
  // part of the file name before its first dot a device name (trailing blanks do not count).
  size_t dot = safe.find('.');
  if (dot != std::string::npos) {
    std::string head = safe.substr(0, dot);
    head.erase(head.find_last_not_of(' ') + 1);
    if (IsDeviceName(head)) safe.insert(safe.begin(), '_');
  }
  return safe;
}

const char* ReportExtension(uint8_t kind) {
  switch (kind) {
    case kReportKindIif:
      return ".iif";
    case kReportKindCsv:
      return ".csv";
    default:
      return ".txt";
  }
}

std::string ReportFileName(const ReportRecord& report) {
  return SafeReportName(report.name) + " " + std::to_string(report.month()) + "-" +
         std::to_string(report.day()) + ReportExtension(report.kind);
}

std::string ReportFilePath(const std::string& folder, const ReportRecord& report) {
  return JoinFolderAndFile(folder, ReportFileName(report));
}

std::string ReportFileContent(const std::string& body) {
  size_t lineFeeds = static_cast<size_t>(std::count(body.begin(), body.end(), '\n'));
  std::string content;
  content.reserve(body.size() + lineFeeds);
  for (char c : body) {
    if (c == '\n') content += '\r';
    content += c;
  }
  return content;
}

}  // namespace vornsync
