/*
 * Keeps the chosen synchronization types in a small text file and decides which one applies.
 * Loading reads "key value" lines into two optional types, and saving writes back those that are
 * set. Both directions go through the same name table, with plain numbers standing in for types
 * that have no name.
 */
#include "hotsync/program/program_state.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/host_records.h"
#include "hotsync/program/text_escape.h"

namespace hotsync::program {
namespace {

struct NamedType {
  const char* name;
  int32_t type;
};

constexpr NamedType kTypes[] = {
    {"fast", kSyncFast},
    {"slow", kSyncSlow},
    {"handheld", kSyncHandheldOverwritesDesktop},
    {"desktop", kSyncDesktopOverwritesHandheld},
    {"nothing", kSyncDoNothing},
};

// Accepts an optional minus and decimal digits only, and leaves *value alone on failure. Eleven
// characters is the length of -2147483648, so the 64-bit sum cannot overflow before the range
// check: 2147483648 is summed in full and then refused.
bool ParseInt32(const std::string& text, int32_t* value) {
  if (text.empty() || text.size() > 11) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  int64_t result = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    result = result * 10 + (text[i] - '0');
  }
  if (text[0] == '-') result = -result;
  if (result < INT32_MIN || result > INT32_MAX) return false;
  *value = static_cast<int32_t>(result);
  return true;
}

}  // namespace

// Names match exactly, including case; other text has to be a decimal number, which need not be
// one of the table's types.
bool ParseSyncType(const std::string& text, int32_t* type) {
  for (const NamedType& named : kTypes) {
    if (text == named.name) {
      *type = named.type;
      return true;
    }
  }
  return ParseInt32(text, type);
}

// The fallback number is readable by ParseSyncType, so a type without a name survives a save and a
// load.
std::string SyncTypeName(int32_t type) {
  for (const NamedType& named : kTypes) {
    if (type == named.type) return named.name;
  }
  return std::to_string(type);
}

// A type set for the next run wins over the default, and fast applies when neither is set.
int32_t ProgramState::TypeInForce() const {
  if (nextType) return *nextType;
  if (defaultType) return *defaultType;
  return kSyncFast;
}

bool LoadProgramState(const std::string& path, ProgramState* state, std::string* error) {
  *state = ProgramState();
  std::error_code code;
  // No file is a success that leaves both types unset.
  if (!std::filesystem::exists(path, code)) return true;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read the state file " + TerminalText(path);
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string key, value, rest;
    fields >> key >> value;
    int32_t type;
    // A third word makes the line invalid, as in "next-type slow now". Types from earlier lines
    // stay in *state when a later line fails, so callers must go by the return value. A repeated
    // key takes its last value.
    if (value.empty() || (fields >> rest) || !ParseSyncType(value, &type) ||
        (key != "default-type" && key != "next-type")) {
      *error = "the state file " + TerminalText(path) + " cannot be read: line " +
               std::to_string(number) + " is not \"default-type TYPE\" or \"next-type TYPE\"";
      return false;
    }
    (key == "default-type" ? state->defaultType : state->nextType) = type;
  }
  return true;
}

// Writes a neighbouring .new file and renames it over the old one, so a failed write leaves the
// previous state in place. Unset types get no line and therefore load as unset.
bool SaveProgramState(const std::string& path, const ProgramState& state, std::string* error) {
  std::string text =
      "# The synchronization type chosen with `hotsync configure`: default-type for every\n"
      "# synchronization, next-type for the next one only.\n";
  if (state.defaultType) text += "default-type " + SyncTypeName(*state.defaultType) + "\n";
  if (state.nextType) text += "next-type " + SyncTypeName(*state.nextType) + "\n";
  std::string temporary = path + ".new";
  {
    // The inner block closes the stream before the rename.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing first brings out errors of buffered output, which the check below would otherwise
    // miss.
    out.flush();
    if (!out) {
      *error = "cannot write the state file " + TerminalText(temporary);
      return false;
    }
  }
  std::error_code code;
  std::filesystem::rename(temporary, path, code);
  if (code) {
    *error = "cannot replace the state file " + TerminalText(path) + ": " + code.message();
    return false;
  }
  return true;
}

}  // namespace hotsync::program
