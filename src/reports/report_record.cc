#include "reports/report_record.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/file_names.h"
#include "settings/desktop_file.h"
#include "settings/settings.h"

namespace vornsync {
namespace {

bool ForbiddenInName(unsigned char c) {
  return c < 0x20 || c == 0x7F || std::strchr("<>:\"/\\|?*", c) != nullptr;
}

// The superscript digits one, two and three of Windows-1252, which the desktop takes as the
// digits of device names too ("COM\xb9" is a serial port).
bool IsDeviceDigit(char c) {
  return (c >= '0' && c <= '9') || c == '\xb9' || c == '\xb2' || c == '\xb3';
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
         (lower.compare(0, 3, "com") == 0 || lower.compare(0, 3, "lpt") == 0) &&
         IsDeviceDigit(lower[3]);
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

std::string ReportFileName(const ReportRecord& report, size_t maxNameLength) {
  const std::string rest = " " + std::to_string(report.month()) + "-" +
                           std::to_string(report.day()) + ReportExtension(report.kind);
  std::string name = SafeReportName(report.name);
  // The rest is ASCII, spelled alike everywhere.
  const size_t taken = rest.size() + kLongestNumberSuffix;
  const size_t room = maxNameLength > taken ? maxNameLength - taken : 0;
  size_t length = 0;
  size_t kept = 0;
  while (kept < name.size()) {
    const size_t next = platform::FileNameLengthOf(name[kept]);
    if (length + next > room) break;
    length += next;
    ++kept;
  }
  name.resize(kept);
  return name + rest;
}

ReportFilePaths ReportFilePath(const std::string& folder, const ReportRecord& report) {
  const std::string name = ReportFileName(report, platform::MaxFileNameLength(folder));
  return {JoinFolderAndFile(folder, platform::FileNameFromDesktopText(name)),
          JoinFolderAndFile(folder, name)};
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
