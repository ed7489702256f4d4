#include "hotsync/services/program_state.h"

#include <filesystem>
#include <sstream>
#include <vector>

#include "host/host_records.h"
#include "hotsync/description/text_escape.h"
#include "platform/env.h"

namespace hotsync::services {
namespace {

// Far more than a state file of two lines ever holds.
constexpr uint64_t kMaxStateFileBytes = 1 << 20;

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

bool ParseSyncType(const std::string& text, int32_t* type) {
  for (const NamedType& named : kTypes) {
    if (text == named.name) {
      *type = named.type;
      return true;
    }
  }
  return ParseInt32(text, type);
}

std::string SyncTypeName(int32_t type) {
  for (const NamedType& named : kTypes) {
    if (type == named.type) return named.name;
  }
  return std::to_string(type);
}

vornsync::Status ForEachKeyValueLine(
    const std::string& text,
    const std::function<vornsync::Status(int number, const std::string& line)>& visit) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (vornsync::Status visited = visit(number, line); !visited.ok()) return visited;
  }
  return vornsync::Status::Ok();
}

int32_t ProgramState::TypeInForce() const {
  if (nextType) return *nextType;
  if (defaultType) return *defaultType;
  return kSyncFast;
}

vornsync::Status LoadProgramState(const std::string& path, ProgramState* state) {
  *state = ProgramState();
  std::vector<uint8_t> bytes;
  vornsync::Status read =
      vornsync::platform::CurrentEnv()->ReadWholeFile(path, kMaxStateFileBytes, &bytes);
  if (read.IsNotFound()) return vornsync::Status::Ok();
  if (!read.ok()) {
    return read.WithContext("cannot read the state file " + description::TerminalText(path) + ": ");
  }
  return ForEachKeyValueLine(
      std::string(bytes.begin(), bytes.end()),
      [&](int number, const std::string& line) {
        std::istringstream fields(line);
        std::string key, value, rest;
        fields >> key >> value;
        int32_t type;
        if (value.empty() || (fields >> rest) || !ParseSyncType(value, &type) ||
            (key != "default-type" && key != "next-type")) {
          return vornsync::Status::Corrupt("the state file " + description::TerminalText(path) +
                                           " cannot be read: line " + std::to_string(number) +
                                           " is not \"default-type TYPE\" or \"next-type TYPE\"");
        }
        (key == "default-type" ? state->defaultType : state->nextType) = type;
        return vornsync::Status::Ok();
      });
}

vornsync::Status SaveProgramState(const std::string& path, const ProgramState& state) {
  std::string text =
      "# The synchronization type chosen with `hotsync configure`: default-type for every\n"
      "# synchronization, next-type for the next one only.\n";
  if (state.defaultType) text += "default-type " + SyncTypeName(*state.defaultType) + "\n";
  if (state.nextType) text += "next-type " + SyncTypeName(*state.nextType) + "\n";
  const std::filesystem::path file(path);
  vornsync::Status written = vornsync::platform::CurrentEnv()->WriteFileAtomically(
      file.parent_path().string(), file.filename().string(), text,
      vornsync::platform::WriteMode::kReplace);
  return written.WithContext("cannot write the state file " + description::TerminalText(path) +
                             ": ");
}

}  // namespace hotsync::services
