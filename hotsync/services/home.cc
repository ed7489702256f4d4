#include "hotsync/services/home.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "hotsync/services/program_state.h"
#include "hotsync/description/text_escape.h"
#include "platform/env.h"

namespace hotsync::program {

namespace fs = std::filesystem;

vornsync::Status ResolveHome(const std::string& homeOption, std::string* home) {
  if (!homeOption.empty()) {
    *home = homeOption;
    return vornsync::Status::Ok();
  }
  const char* variable = std::getenv("VORNSYNC_HOME");
  if (variable != nullptr && *variable != '\0') {
    *home = variable;
    return vornsync::Status::Ok();
  }
  const std::string user = vornsync::platform::UserHomeFolder();
  if (user.empty()) {
    return vornsync::Status::NotFound("no home directory: give --home DIR or set VORNSYNC_HOME");
  }
  *home = user + "/.vornsync";
  return vornsync::Status::Ok();
}

std::string HomePaths::state() const { return home + "/" + kStateFileName; }

std::string ProgramDirectory() {
  const std::string self = vornsync::platform::RunningProgramFile();
  if (self.empty()) return "";
  return fs::path(self).parent_path().string();
}

std::string InstalledConduitPath() {
  std::string directory = ProgramDirectory();
  if (directory.empty()) directory = ".";
  return vornsync::platform::ConduitLibraryBeside(directory);
}

std::string WithTrailingSeparator(const std::string& path) {
  const char separator = vornsync::platform::CurrentEnv()->PathSeparator();
  if (!path.empty() && (path.back() == separator || path.back() == '/')) return path;
  return path + separator;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code code;
  fs::path absolute = fs::absolute(path, code);
  return code ? path : absolute.lexically_normal().string();
}

vornsync::Status MakeDirectories(const std::string& path) {
  vornsync::Status made = vornsync::platform::CurrentEnv()->CreateFolders(path);
  if (made.ok()) return made;
  const std::string prefix = "cannot create the directory " + TerminalText(path);
  if (made.IsExists()) return vornsync::Status::Exists(prefix + ": something else is there");
  return made.WithContext(prefix + ": ");
}

bool IsDirectory(const std::string& path) {
  return vornsync::platform::CurrentEnv()->QueryPath(path) ==
         vornsync::platform::PathStatus::kDirectory;
}

bool Exists(const std::string& path) { return vornsync::platform::CurrentEnv()->EntryExists(path); }

}  // namespace hotsync::program
