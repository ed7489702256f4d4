#include "hotsync/program/sync_summary.h"

#include <set>

#include "hotsync/program/program.h"

namespace hotsync::program {
namespace {

constexpr int32_t kPlainActivity = -1;
constexpr int32_t kAfterStartActivity = 19;
constexpr int32_t kEndActivity = 20;
// How the plain lines that report an error begin.
constexpr char kPlainErrorPrefix[] = "  Error ";

// How many error places the summary names; the rest are counted.
constexpr size_t kPlacesNamed = 10;

std::string Counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The file's name without its folders, as the summary names it.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool IsErrorLine(const session::LogLine& line) {
  if (line.activity == kPlainActivity) return line.text.rfind(kPlainErrorPrefix, 0) == 0;
  return line.activity != kAfterStartActivity && line.activity != kEndActivity;
}

std::string SyncSummary::Text() const {
  std::string places;
  for (size_t i = 0; i < errorPlaces.size() && i < kPlacesNamed; ++i) {
    places += (i == 0 ? " (" : ", ") + errorPlaces[i];
  }
  if (errorPlaces.size() > kPlacesNamed) {
    places += " and " + std::to_string(errorPlaces.size() - kPlacesNamed) + " more";
  }
  if (!places.empty()) places += ")";
  return Counted(errorLines, "error line", "error lines") + " in the log" + places + ", " +
         Counted(unwrittenFiles, "file", "files") + " of the handheld image could not be written";
}

std::string SyncSummary::Json() const {
  return "{\"summary\": {\"errorLines\": " + std::to_string(errorLines) +
         ", \"unwrittenFiles\": " + std::to_string(unwrittenFiles) + "}}";
}

SyncSummary Summarize(const std::vector<session::LogLine>& log,
                      const std::vector<store::ImageStore::WriteFailure>& writeFailures,
                      const std::vector<session::LogDetail>& details) {
  SyncSummary summary;
  for (const session::LogLine& line : log) summary.errorLines += IsErrorLine(line) ? 1 : 0;
  for (const session::LogDetail& detail : details) {
    if (detail.logLine < log.size() && IsErrorLine(log[detail.logLine])) {
      summary.errorPlaces.push_back(BaseName(detail.file) + " line " + std::to_string(detail.line));
    }
  }
  std::set<std::string> files;
  for (const store::ImageStore::WriteFailure& failure : writeFailures) files.insert(failure.path);
  summary.unwrittenFiles = static_cast<int>(files.size());
  return summary;
}

int SyncExitStatus(int32_t conduitResult, const SyncSummary& summary, bool strict) {
  // Order sets the priority: with one unwritten file, three error lines and --strict, the status
  // is kExitImageNotWritten even if the conduit returned 0.
  if (summary.unwrittenFiles != 0) return kExitImageNotWritten;
  if (strict && summary.errorLines != 0) return kExitStrictErrors;
  return conduitResult == 0 ? kExitSuccess : kExitFailed;
}

}  // namespace hotsync::program
