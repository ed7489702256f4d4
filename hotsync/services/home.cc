#include "hotsync/services/home.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "hotsync/description/text_escape.h"
#include "hotsync/services/program_state.h"
#include "platform/env.h"
#include "platform/program_settings.h"

namespace hotsync::services {

namespace fs = std::filesystem;

namespace {

std::string InHome(const std::string& home, const std::string& name) {
  return home + vornsync::platform::CurrentEnv()->PathSeparator() + name;
}

}  // namespace

vornsync::Status ResolveHome(const std::string& homeOption, std::string* home) {
  if (!homeOption.empty()) {
    *home = NativePath(homeOption);
    return vornsync::Status::Ok();
  }
  const char* variable = std::getenv("VORNSYNC_HOME");
  // A variable set to nothing counts as unset and falls through to the default folder.
  if (variable != nullptr && *variable != '\0') {
    *home = NativePath(variable);
    return vornsync::Status::Ok();
  }
  const std::string folder = vornsync::platform::DefaultProgramHome();
  if (folder.empty()) {
    return vornsync::Status::NotFound("no home directory: give --home DIR or set VORNSYNC_HOME");
  }
  *home = NativePath(folder);
  return vornsync::Status::Ok();
}

std::string HomePaths::handheld() const { return InHome(home, "handheld"); }
std::string HomePaths::desktop() const { return InHome(home, "desktop"); }
std::string HomePaths::registry() const {
  if (vornsync::platform::OpenSystemUserRegistry() != nullptr) return "";
  return InHome(home, "registry.reg");
}
std::string HomePaths::state() const { return InHome(home, kStateFileName); }

std::string NativePath(const std::string& path) {
  const char separator = vornsync::platform::CurrentEnv()->PathSeparator();
  // A backslash is an ordinary file name character on POSIX, so "/h/a\b" must stay as it is; with
  // '\\' as separator "Z:/h/a\b" becomes "Z:\h\a\b".
  if (separator == '/') return path;
  std::string native = path;
  for (char& c : native) {
    if (c == '/') c = separator;
  }
  return native;
}

std::string ProgramDirectory() {
  const std::string self = vornsync::platform::RunningProgramFile();
  if (self.empty()) return "";
  return fs::path(self).parent_path().string();
}

std::string InstalledConduitPath() {
  std::string directory = ProgramDirectory();
  // With the program's directory unknown, the search starts from the current directory.
  if (directory.empty()) directory = ".";
  return vornsync::platform::ConduitLibraryBeside(directory);
}

std::string WithTrailingSeparator(const std::string& path) {
  const char separator = vornsync::platform::CurrentEnv()->PathSeparator();
  // A final '/' counts even where the separator differs, so "C:/x/" gains no second one. An empty
  // path becomes the separator alone.
  if (!path.empty() && (path.back() == separator || path.back() == '/')) return path;
  return path + separator;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code code;
  // The error_code overload reports failure without throwing, and the path then comes back
  // unchanged. Normalizing works on the text alone: "/a/link/../b" becomes "/a/b" wherever link
  // points.
  fs::path absolute = fs::absolute(path, code);
  return code ? path : absolute.lexically_normal().string();
}

vornsync::Status MakeDirectories(const std::string& path) {
  vornsync::Status made = vornsync::platform::CurrentEnv()->CreateFolders(path);
  if (made.ok()) return made;
  const std::string prefix = "cannot create the directory " + description::TerminalText(path);
  if (made.IsExists()) {
    // The first of the path's folders that is something else, so that the user knows which.
    std::string blocking = path;
    fs::path partial;
    for (const fs::path& part : fs::path(path)) {
      partial /= part;
      if (vornsync::platform::CurrentEnv()->QueryPath(partial.string()) ==
          vornsync::platform::PathStatus::kFile) {
        blocking = partial.string();
        break;
      }
    }
    return vornsync::Status::Exists(prefix + ": " + description::TerminalText(blocking) +
                                    " is a file, not a directory");
  }
  return made.WithContext(prefix + ": ");
}

bool IsDirectory(const std::string& path) {
  return vornsync::platform::CurrentEnv()->QueryPath(path) ==
         vornsync::platform::PathStatus::kDirectory;
}

bool Exists(const std::string& path) { return vornsync::platform::CurrentEnv()->EntryExists(path); }

}  // namespace hotsync::services
