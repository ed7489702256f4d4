#include "hotsync/services/program_state.h"

#include <filesystem>
#include <string_view>
#include <vector>

#include "host/host_records.h"
#include "hotsync/description/text_escape.h"
#include "platform/env.h"
#include "util/key_value_file.h"
#include "util/number_text.h"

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

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

bool ParseSyncType(const std::string& text, int32_t* type) {
  for (const NamedType& named : kTypes) {
    if (text == named.name) {
      *type = named.type;
      return true;
    }
  }
  return vornsync::ParseSignedDecimal(text, type);
}

std::string SyncTypeName(int32_t type) {
  for (const NamedType& named : kTypes) {
    if (type == named.type) return named.name;
  }
  return std::to_string(type);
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
  return vornsync::ForEachKeyValueLine(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
      [&](const vornsync::KeyValueLine& line) {
        // A type is one word; blanks around it are the writer's, not the type's.
        std::string_view value = line.value;
        while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
        while (!value.empty() && IsBlank(value.back())) value.remove_suffix(1);
        int32_t type;
        if ((line.key != "default-type" && line.key != "next-type") ||
            !ParseSyncType(std::string(value), &type)) {
          return vornsync::Status::Corrupt("the state file " + description::TerminalText(path) +
                                           " cannot be read: line " + std::to_string(line.number) +
                                           " is not \"default-type TYPE\" or \"next-type TYPE\"");
        }
        (line.key == "default-type" ? state->defaultType : state->nextType) = type;
        return vornsync::Status::Ok();
      });
}

vornsync::Status SaveProgramState(const std::string& path, const ProgramState& state) {
  vornsync::KeyValueWriter text;
  text.Comment("The synchronization type chosen with `hotsync configure`: default-type for every");
  text.Comment("synchronization, next-type for the next one only.");
  if (state.defaultType) text.Line("default-type", SyncTypeName(*state.defaultType));
  if (state.nextType) text.Line("next-type", SyncTypeName(*state.nextType));
  const std::filesystem::path file(path);
  vornsync::Status written = vornsync::platform::CurrentEnv()->WriteFileAtomically(
      file.parent_path().string(), file.filename().string(), text.text(),
      vornsync::platform::WriteMode::kReplace);
  return written.WithContext("cannot write the state file " + description::TerminalText(path) +
                             ": ");
}

}  // namespace hotsync::services
