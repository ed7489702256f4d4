#include "hotsync/services/recorded_user.h"

#include <filesystem>
#include <string_view>

#include "hotsync/description/text_escape.h"
#include "platform/env.h"
#include "util/key_value_file.h"
#include "util/number_text.h"

namespace hotsync::services {
namespace {

using vornsync::Status;

constexpr uint64_t kMaxUserFileBytes = 64 * 1024;
// The most bytes of a password digest, as the handheld's user information holds it.
constexpr size_t kMaxDigestBytes = 255;

}  // namespace

Status LoadRecordedUser(const std::string& path, RecordedUser* user, bool* found) {
  *user = RecordedUser();
  *found = false;
  std::vector<uint8_t> bytes;
  Status read = vornsync::platform::CurrentEnv()->ReadWholeFile(path, kMaxUserFileBytes, &bytes);
  if (read.IsNotFound()) return Status::Ok();
  if (!read.ok()) return read.WithContext("cannot read " + description::TerminalText(path) + ": ");
  RecordedUser loaded;
  Status parsed = vornsync::ForEachKeyValueLine(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
      [&](const vornsync::KeyValueLine& line) {
        bool ok = false;
        if (line.key == "name") ok = vornsync::UnescapeKeyValueText(line.value, &loaded.name);
        if (line.key == "user-id") ok = vornsync::ParseDecimal(line.value, &loaded.userId);
        if (line.key == "desktop-id") ok = vornsync::ParseDecimal(line.value, &loaded.desktopId);
        if (line.key == "password-digest") {
          ok = vornsync::ParseHexBytes(line.value, kMaxDigestBytes, &loaded.passwordDigest);
        }
        if (!ok) {
          return Status::Corrupt("the file " + description::TerminalText(path) +
                                 " cannot be read: line " + std::to_string(line.number) +
                                 " is not \"name NAME\", \"user-id N\", \"desktop-id N\" or "
                                 "\"password-digest HEX\"");
        }
        return Status::Ok();
      });
  if (!parsed.ok()) return parsed;
  *user = loaded;
  *found = true;
  return Status::Ok();
}

Status SaveRecordedUser(const std::string& path, const RecordedUser& user) {
  vornsync::KeyValueWriter text;
  text.Comment(
      "The handheld user that hotsync sync --listen synchronizes with this home, and the id");
  text.Comment("this desktop gives the handheld. Another user is refused unless --accept-user.");
  text.Comment(
      "The password digest is the handheld's own, not the password; keep this file private.");
  text.TextLine("name", user.name);
  text.NumberLine("user-id", user.userId);
  text.NumberLine("desktop-id", user.desktopId);
  if (!user.passwordDigest.empty()) {
    text.Line("password-digest", vornsync::HexBytesText(user.passwordDigest));
  }
  const std::filesystem::path file(path);
  Status written = vornsync::platform::CurrentEnv()->WriteFileAtomically(
      file.parent_path().string(), file.filename().string(), text.text(),
      vornsync::platform::WriteMode::kReplace);
  return written.WithContext("cannot write " + description::TerminalText(path) + ": ");
}

}  // namespace hotsync::services
