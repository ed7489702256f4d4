// The played handheld's user file: lines of "KEY VALUE" beside the image's databases.
#include "hotsync/netsync/played_user_file.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "util/key_value_file.h"
#include "util/number_text.h"

namespace hotsync::netsync {
namespace {

using vornsync::Status;

// Far more than a user file of six lines ever holds.
constexpr uint64_t kMaxUserFileBytes = 1 << 16;
// The most bytes of a password digest, as the handheld's user information holds it.
constexpr size_t kMaxDigestBytes = 255;

std::string DateText(const DlpDate& date) {
  if (!date.isSet()) return "none";
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{date.year},
                unsigned{date.month}, unsigned{date.day}, unsigned{date.hour},
                unsigned{date.minute}, unsigned{date.second});
  return text;
}

bool ParseDate(std::string_view text, DlpDate* date) {
  if (text == "none") {
    *date = DlpDate();
    return true;
  }
  // YYYY-MM-DD HH:MM:SS
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':') {
    return false;
  }
  unsigned year, month, day, hour, minute, second;
  if (!vornsync::ParseDecimal(text.substr(0, 4), &year) ||
      !vornsync::ParseDecimal(text.substr(5, 2), &month) ||
      !vornsync::ParseDecimal(text.substr(8, 2), &day) ||
      !vornsync::ParseDecimal(text.substr(11, 2), &hour) ||
      !vornsync::ParseDecimal(text.substr(14, 2), &minute) ||
      !vornsync::ParseDecimal(text.substr(17, 2), &second)) {
    return false;
  }
  if (year == 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 59) {
    return false;
  }
  *date = DlpDate{static_cast<uint16_t>(year),
                  static_cast<uint8_t>(month),
                  static_cast<uint8_t>(day),
                  static_cast<uint8_t>(hour),
                  static_cast<uint8_t>(minute),
                  static_cast<uint8_t>(second),
                  0};
  return true;
}

// Reads one line into *user; false for a key it does not know or a value it cannot read.
bool ReadUserLine(const vornsync::KeyValueLine& line, HandheldUser* user) {
  const std::string_view key = line.key;
  const std::string_view value = line.value;
  if (key == "name") return vornsync::UnescapeKeyValueText(value, &user->name);
  if (key == "user-id") return vornsync::ParseDecimal(value, &user->userId);
  if (key == "viewer-id") return vornsync::ParseDecimal(value, &user->viewerId);
  if (key == "last-sync-pc") return vornsync::ParseDecimal(value, &user->lastSyncPc);
  if (key == "last-sync") return ParseDate(value, &user->lastSync);
  if (key == "last-successful-sync") return ParseDate(value, &user->lastSuccessfulSync);
  if (key == "password-digest") {
    return vornsync::ParseHexBytes(value, kMaxDigestBytes, &user->passwordDigest);
  }
  return false;
}

}  // namespace

Status LoadHandheldUser(store::ImageStore* store, HandheldUser* user, bool* found) {
  *user = HandheldUser();
  *found = false;
  const std::string path = store->PathOf(kUserFileName);
  std::vector<uint8_t> bytes;
  Status read = store->ReadOwnFile(kUserFileName, kMaxUserFileBytes, &bytes);
  if (read.IsNotFound()) return Status::Ok();
  if (!read.ok()) return read.WithContext("cannot read the handheld's user file " + path + ": ");
  HandheldUser result;
  Status parsed = vornsync::ForEachKeyValueLine(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
      [&](const vornsync::KeyValueLine& line) {
        if (ReadUserLine(line, &result)) return Status::Ok();
        return Status::Corrupt("the handheld's user file " + path + " cannot be read: line " +
                               std::to_string(line.number) +
                               " is not one of name, user-id, viewer-id, last-sync-pc, "
                               "last-sync, last-successful-sync or password-digest with its "
                               "value");
      });
  if (!parsed.ok()) return parsed;
  *user = std::move(result);
  *found = true;
  return Status::Ok();
}

Status SaveHandheldUser(store::ImageStore* store, const HandheldUser& user) {
  vornsync::KeyValueWriter text;
  text.Comment("The handheld's user, as the desktop last wrote it (hotsync handheld serve).");
  text.TextLine("name", user.name);
  text.NumberLine("user-id", user.userId);
  text.NumberLine("viewer-id", user.viewerId);
  text.NumberLine("last-sync-pc", user.lastSyncPc);
  text.Line("last-sync", DateText(user.lastSync));
  text.Line("last-successful-sync", DateText(user.lastSuccessfulSync));
  if (!user.passwordDigest.empty()) {
    text.Line("password-digest", vornsync::HexBytesText(user.passwordDigest));
  }
  Status written = store->WriteOwnFile(kUserFileName, text.text());
  return written.WithContext("cannot write the handheld's user file " +
                             store->PathOf(kUserFileName) + ": ");
}

}  // namespace hotsync::netsync
