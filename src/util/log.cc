#include "util/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace vornsync {
namespace {

std::atomic<LogSink> g_sink{nullptr};
std::atomic<LogDetailSink> g_detailSink{nullptr};

}  // namespace

void SetLogSink(LogSink sink) { g_sink.store(sink, std::memory_order_release); }

void LogText(const std::string& text, int32_t activityCode) {
  if (LogSink sink = g_sink.load(std::memory_order_acquire); sink != nullptr) {
    sink(text.c_str(), activityCode);
  }
}

void SetLogDetailSink(LogDetailSink sink) { g_detailSink.store(sink, std::memory_order_release); }

void LogLineDetail(const std::string& file, uint64_t line, std::string_view text) {
  LogDetailSink sink = g_detailSink.load(std::memory_order_acquire);
  if (sink == nullptr) return;
  const std::string cut(text.substr(0, kDetailTextLength));
  sink(file.c_str(), line, cut.c_str());
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // Measuring consumes its argument list, so it gets a copy and args stays unread for printing.
  va_copy(copy, args);
  int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  // Zero length or a negative error result leaves out empty.
  if (needed > 0) {
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    out.assign(buffer.data(), static_cast<size_t>(needed));
  }
  va_end(args);
  return out;
}

}  // namespace vornsync
