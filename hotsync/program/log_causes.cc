#include "hotsync/program/log_causes.h"

#include <cctype>
#include <cstddef>

#include "util/number_text.h"

namespace hotsync::program {
namespace {

// The number that text holds from position at (an optional '-' and digits), and where it ends;
// false when there is none or it is too long to be a cause.
bool NumberAt(std::string_view text, size_t at, long* number, size_t* end) {
  size_t i = at;
  if (i < text.size() && text[i] == '-') ++i;
  const size_t digits = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) ++i;
  if (i - digits > 6 || !vornsync::ParseSignedDecimal(text.substr(at, i - at), number)) {
    return false;
  }
  *end = i;
  return true;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string FileCauseMeaning(long cause) {
  switch (cause) {
    case 1:
      return "the system refused for a reason it did not name";
    case 2:
      return "no such file or folder";
    case 3:
      return "the path is not valid";
    case 4:
      return "too many files are open";
    case 5:
      return "access is denied";
    case 6:
      return "the file is not valid for this";
    case 7:
      return "the folder is in use";
    case 8:
      return "the folder is full";
    case 9:
      return "the file cannot be positioned";
    case 10:
      return "the disk could not be read or written";
    case 11:
      return "another program has the file open";
    case 12:
      return "another program has locked the file";
    case 13:
      return "the disk is full";
    case 14:
      return "the file ended early";
    default:
      return "";
  }
}

std::string ResultCodeMeaning(long code) {
  switch (code) {
    case -1:
      return "no memory for the block";
    case 0x4001:
      return "an unexpected failure of the host";
    case 0x4002:
      return "a request the host could not take";
    case 0x4003:
      return "not found";
    case 0x4004:
      return "the database is open already";
    case 0x4005:
      return "a database of that name exists already";
    case 0x4006:
      return "the database is full";
    case 0x4007:
      return "the record is larger than a handheld record can be";
    case 0x4008:
      return "too many databases are open";
    case 0x4009:
      return "the database was opened read-only";
    case 0x400A:
      return "the handheld's storage could not be read or written";
    case 0x400B:
      return "no synchronization is in progress";
    default:
      return "";
  }
}

std::string ExplainLogCauses(std::string_view text) {
  // "... because N" ends the report lines.
  static constexpr std::string_view kBecause = " because ";
  if (const size_t at = text.rfind(kBecause); at != std::string_view::npos) {
    long number = 0;
    size_t end = 0;
    if (NumberAt(text, at + kBecause.size(), &number, &end) && end == text.size()) {
      const std::string meaning = FileCauseMeaning(number);
      if (!meaning.empty()) return std::string(text) + " (" + meaning + ")";
    }
  }
  // "(N)" or "(N)." ends the line: a file cause after "Could not open FILE", a result code after
  // a handheld operation or the company information.
  size_t close = text.size();
  if (EndsWith(text, ").")) {
    close = text.size() - 2;
  } else if (EndsWith(text, ")")) {
    close = text.size() - 1;
  }
  const size_t open = close < text.size() ? text.rfind('(', close) : std::string_view::npos;
  long number = 0;
  size_t end = 0;
  if (open == std::string_view::npos || !NumberAt(text, open + 1, &number, &end) || end != close) {
    return std::string(text);
  }
  const std::string_view before = text.substr(0, open);
  const bool fileCause = before.find("Could not open ") != std::string_view::npos;
  const bool resultCode = before.find("on handheld.") != std::string_view::npos ||
                          before.find("from handheld.") != std::string_view::npos ||
                          before.find("QBPro Info") != std::string_view::npos;
  const std::string meaning = fileCause    ? FileCauseMeaning(number)
                              : resultCode ? ResultCodeMeaning(number)
                                           : std::string();
  if (meaning.empty()) return std::string(text);
  return std::string(text.substr(0, close)) + ": " + meaning + std::string(text.substr(close));
}

}  // namespace hotsync::program
