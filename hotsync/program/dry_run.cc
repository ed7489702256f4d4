#include "hotsync/program/dry_run.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <streambuf>
#include <string_view>
#include <system_error>

#include "hotsync/database.h"
#include "hotsync/description/text_escape.h"
#include "hotsync/pdb_file.h"
#include "hotsync/program/commands.h"
#include "hotsync/program/image_files.h"
#include "hotsync/services/home.h"
#include "hotsync/services/program_state.h"
#include "hotsync/services/registry_file.h"
#include "platform/env.h"
#include "platform/program_settings.h"
#include "platform/registry_file.h"
#include "settings/settings.h"

namespace hotsync::program {
namespace {

namespace fs = std::filesystem;
using vornsync::Status;
using vornsync::platform::Env;

constexpr char kCommand[] = "sync";
// The lock file that the image store keeps in an image while it synchronizes it.
constexpr char kLockFileName[] = ".hotsync.lock";
// Far deeper than any desktop folder; it stops a loop of symbolic links.
constexpr int kMaxCopyDepth = 32;
// As LoadRegistryFile reads it.
constexpr uint64_t kMaxRegistryFileBytes = 256u << 20;

std::string Reason(const std::error_code& code) {
  return SystemReason(Status::IoError(code.message()));
}

// The scratch folder of one dry run, in the system's temporary folder; removed with everything
// in it when the run ends, however it ends.
class ScratchFolder {
 public:
  ScratchFolder() = default;
  ~ScratchFolder() {
    if (path_.empty()) return;
    std::error_code code;
    // A copy of a file or folder that cannot be read was made so as well: give the owner the
    // right to remove it.
    for (const fs::path& locked : restricted_) {
      fs::permissions(locked, fs::perms::owner_all, fs::perm_options::add, code);
    }
    fs::remove_all(path_, code);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  Status Make() {
    std::error_code code;
    fs::path temporary = fs::temp_directory_path(code);
    if (code) return Status::IoError("cannot find the temporary folder: " + Reason(code));
    std::random_device device;
    for (int attempt = 0; attempt < 100; ++attempt) {
      fs::path candidate = temporary / ("hotsync-dry-run-" + std::to_string(device()));
      if (fs::create_directory(candidate, code)) {
        path_ = candidate;
        // The copies hold the user's lists and records, and the temporary folder is shared
        // with every user of the system: the folder is its owner's alone, as mkdtemp makes it.
        fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, code);
        if (code) {
          return Status::IoError("cannot make " + TerminalText(candidate.string()) +
                                 " its owner's alone: " + Reason(code));
        }
        return Status::Ok();
      }
      if (code) {
        return Status::IoError("cannot make a folder in " + TerminalText(temporary.string()) +
                               ": " + Reason(code));
      }
    }
    return Status::IoError("cannot make a folder in " + TerminalText(temporary.string()) +
                           ": every name tried was taken");
  }

  const fs::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  void Restricted(const fs::path& path) { restricted_.push_back(path); }

 private:
  fs::path path_;
  std::vector<fs::path> restricted_;
};

// Copies what the conduit may read of a folder: its regular files and, to kMaxCopyDepth, its
// sub-folders, following symbolic links (a link in the copy could lead the synchronization
// back into the real folder). A file or folder that cannot be read is copied as an empty one
// with the same permissions, so that the synchronization of the copy meets the same refusal.
Status CopyFolder(const fs::path& from, const fs::path& to, int depth, ScratchFolder* scratch) {
  std::error_code code;
  fs::directory_iterator entries(from, code);
  if (code) {
    fs::perms perms = fs::status(from, code).permissions();
    if (!code) {
      fs::permissions(to, perms, code);
      scratch->Restricted(to);
    }
    return Status::Ok();
  }
  for (; entries != fs::directory_iterator(); entries.increment(code)) {
    if (code) break;
    const fs::path source = entries->path();
    const fs::path target = to / source.filename();
    std::error_code statusCode;
    const fs::file_status status = fs::status(source, statusCode);
    if (statusCode) continue;  // a dangling link: nothing the conduit could open
    if (fs::is_directory(status)) {
      // Not the copies themselves, when the temporary folder lies in a folder being copied.
      if (depth >= kMaxCopyDepth || fs::equivalent(source, scratch->path(), statusCode)) continue;
      if (!fs::create_directory(target, code)) {
        return Status::IoError("cannot make " + TerminalText(target.string()) + ": " +
                               Reason(code));
      }
      if (Status copied = CopyFolder(source, target, depth + 1, scratch); !copied.ok()) {
        return copied;
      }
    } else if (fs::is_regular_file(status)) {
      if (!fs::copy_file(source, target, code)) {
        // Unreadable: an empty file that refuses its reader as the real one does.
        std::error_code made;
        std::ofstream(target, std::ios::binary).close();
        if (!fs::exists(target, made)) {
          return Status::IoError("cannot copy " + TerminalText(source.string()) + ": " +
                                 Reason(code));
        }
        fs::permissions(target, status.permissions(), made);
        scratch->Restricted(target);
      }
    }
  }
  if (code) {
    return Status::IoError("cannot read " + TerminalText(from.string()) + ": " + Reason(code));
  }
  return Status::Ok();
}

// A registry file's quoted value name.
std::string QuotedName(const std::string& name) {
  if (name.empty()) return "@";
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '\\' || c == '"') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

// A value as hex(TYPE):.. keeps its type and every byte in a single-byte registry file.
std::string HexValueLine(const std::string& name, const vornsync::platform::RegistryFileValue& v) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char type[16];
  std::snprintf(type, sizeof type, "%x", v.type);
  std::string line = QuotedName(name) + "=hex(" + type + "):";
  for (size_t i = 0; i < v.data.size(); ++i) {
    if (i != 0) line.push_back(',');
    line.push_back(kDigits[v.data[i] >> 4]);
    line.push_back(kDigits[v.data[i] & 0x0F]);
  }
  return line + "\n";
}

// A folder setting as the conduit reads it, and where its copy is.
struct FolderSetting {
  const char* name = nullptr;
  bool used = false;      // a text that is not empty: the conduit uses it
  std::string text;       // the setting's text
  bool present = false;   // it names a folder
  std::string copy;       // the text the copy's registry gives instead
};

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

bool EndsWithSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// Whether inner lies in (or is) outer, both canonical.
bool LiesIn(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// Turns the copies' paths back into the real ones, a line at a time, on the way to target.
class PathTranslator : public std::streambuf {
 public:
  PathTranslator(std::ostream& target, std::vector<std::pair<std::string, std::string>> paths)
      : target_(target), paths_(std::move(paths)) {
    std::stable_sort(paths_.begin(), paths_.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  }
  ~PathTranslator() override { Finish(); }

  void Finish() {
    if (!line_.empty()) Emit();
    target_.flush();
  }

  std::string Translate(std::string_view text) const {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
      bool matched = false;
      for (const auto& [from, to] : paths_) {
        if (!from.empty() && text.compare(at, from.size(), from) == 0) {
          out += to;
          at += from.size();
          matched = true;
          break;
        }
      }
      if (!matched) out.push_back(text[at++]);
    }
    return out;
  }

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    line_.push_back(static_cast<char>(c));
    if (c == '\n') Emit();
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    for (std::streamsize i = 0; i < n; ++i) overflow(static_cast<unsigned char>(s[i]));
    return n;
  }
  int sync() override {
    target_.flush();
    return 0;
  }

 private:
  void Emit() {
    target_ << Translate(line_);
    line_.clear();
  }

  std::ostream& target_;
  std::vector<std::pair<std::string, std::string>> paths_;
  std::string line_;
};

// The databases of an image folder by name, with the file that holds each.
struct ImageDatabase {
  std::string fileName;
  Database database;
};
using ImageDatabases = std::map<std::string, ImageDatabase>;

ImageDatabases ReadImage(const std::string& folder) {
  ImageDatabases databases;
  if (!IsDirectory(folder)) return databases;
  ReadDatabaseFiles(vornsync::platform::CurrentEnv(), folder, [&](DatabaseFileRead& file) {
    Database database;
    if (file.check.ok() && ParseDatabaseFile(file.bytes, &database).ok()) {
      std::string name = database.name;
      databases[name] = ImageDatabase{file.fileName, std::move(database)};
    }
    return Status::Ok();
  });
  return databases;
}

void CollectFiles(const fs::path& root, const fs::path& folder, int depth, FolderFiles* files) {
  std::error_code code;
  for (fs::directory_iterator entries(folder, code), end; !code && entries != end;
       entries.increment(code)) {
    std::error_code statusCode;
    const fs::file_status status = entries->symlink_status(statusCode);
    if (statusCode) continue;
    if (fs::is_directory(status) && depth < kMaxCopyDepth) {
      CollectFiles(root, entries->path(), depth + 1, files);
    } else if (fs::is_regular_file(status)) {
      const std::string bytes = [&] {
        std::ifstream in(entries->path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }();
      files->emplace_back(fs::relative(entries->path(), root).generic_string(),
                          FileSignature{bytes.size(), std::hash<std::string>()(bytes)});
    }
  }
}

FolderFiles ReadFolder(const fs::path& folder) {
  FolderFiles files;
  CollectFiles(folder, folder, 0, &files);
  std::sort(files.begin(), files.end());
  return files;
}

std::string Counted(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The records (or resources) added, changed and deleted from one database to the other, and
// whether its blocks or header fields (other than its dates, modification number and id seed)
// changed; "" when nothing did.
std::string DescribeDatabaseChange(const Database& before, const Database& after) {
  size_t added = 0, changed = 0, deleted = 0;
  auto count = [&](const auto& old, const auto& now, auto key) {
    std::map<uint64_t, const std::remove_reference_t<decltype(old.front())>*> was;
    for (const auto& item : old) was[key(item)] = &item;
    for (const auto& item : now) {
      auto found = was.find(key(item));
      if (found == was.end()) {
        ++added;
      } else {
        if (!(*found->second == item)) ++changed;
        was.erase(found);
      }
    }
    deleted += was.size();
  };
  count(before.records, after.records, [](const Record& r) -> uint64_t { return r.uniqueId; });
  count(before.resources, after.resources,
        [](const Resource& r) -> uint64_t { return (uint64_t{r.type} << 16) | r.id; });
  std::vector<std::string> parts;
  const char* unit = after.isResourceDatabase() ? "resource" : "record";
  if (added != 0 || changed != 0 || deleted != 0) {
    parts.push_back(Counted(added, unit, unit == std::string("record") ? "records" : "resources") +
                    " added, " + std::to_string(changed) + " changed, " +
                    std::to_string(deleted) + " deleted");
  }
  if (before.appInfo != after.appInfo) parts.push_back("application block changed");
  if (before.sortInfo != after.sortInfo) parts.push_back("sort block changed");
  if (before.attributes != after.attributes || before.version != after.version ||
      before.type != after.type || before.creator != after.creator) {
    parts.push_back("header changed");
  }
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

size_t EntryCount(const Database& database) {
  return database.isResourceDatabase() ? database.resources.size() : database.records.size();
}

std::string EntryUnit(const Database& database, size_t n) {
  return database.isResourceDatabase() ? (n == 1 ? "resource" : "resources")
                                       : (n == 1 ? "record" : "records");
}

void PrintImageChanges(const std::string& shown, const ImageDatabases& before,
                       const ImageDatabases& after, std::ostream& out) {
  out << "Handheld image " << TerminalText(shown) << ":\n";
  bool any = false;
  auto named = [](const std::string& name, const std::string& file) {
    return TerminalText(name) + " (" + TerminalText(file) + ")";
  };
  for (const auto& [name, now] : after) {
    auto was = before.find(name);
    const size_t n = EntryCount(now.database);
    if (was == before.end()) {
      out << "  add database " << named(name, now.fileName) << ": " << n << " "
          << EntryUnit(now.database, n) << "\n";
      any = true;
    } else if (std::string change = DescribeDatabaseChange(was->second.database, now.database);
               !change.empty()) {
      out << "  change database " << named(name, now.fileName) << ": " << change << "\n";
      any = true;
    }
  }
  for (const auto& [name, was] : before) {
    if (after.count(name) != 0) continue;
    const size_t n = EntryCount(was.database);
    out << "  remove database " << named(name, was.fileName) << ": " << n << " "
        << EntryUnit(was.database, n) << "\n";
    any = true;
  }
  if (!any) out << "  no change\n";
}

void PrintFolderChanges(const std::string& title, const FolderFiles& before,
                        const FolderFiles& after, std::ostream& out) {
  out << title << ":\n";
  const std::vector<FileChange> changes = CompareFolderFiles(before, after);
  for (const FileChange& change : changes) {
    switch (change.kind) {
      case FileChange::Kind::kCreated:
        out << "  create " << TerminalText(change.path) << "\n";
        break;
      case FileChange::Kind::kChanged:
        out << "  change " << TerminalText(change.path) << "\n";
        break;
      case FileChange::Kind::kRemoved:
        out << "  remove " << TerminalText(change.path) << "\n";
        break;
      case FileChange::Kind::kRenamed:
        out << "  rename " << TerminalText(change.from) << " to " << TerminalText(change.path)
            << (change.replaced ? " (replacing the earlier one)" : "") << "\n";
        break;
    }
  }
  if (changes.empty()) out << "  no change\n";
}

// A folder whose copy the synchronization works in, with what it was before.
struct CopiedFolder {
  std::string title;  // "Desktop folder /x"
  fs::path copy;
  FolderFiles before;
};

}  // namespace

std::vector<FileChange> CompareFolderFiles(const FolderFiles& before, const FolderFiles& after) {
  std::map<std::string, FileSignature> was(before.begin(), before.end());
  std::map<std::string, FileSignature> now(after.begin(), after.end());
  std::vector<std::string> removed;
  for (const auto& [path, signature] : was) {
    if (now.count(path) == 0) removed.push_back(path);
  }
  std::vector<FileChange> changes;
  for (const auto& [path, signature] : now) {
    auto old = was.find(path);
    if (old != was.end() && old->second == signature) continue;
    // The removed file of these bytes, preferring one in the same folder.
    auto folderOf = [](const std::string& p) { return p.substr(0, p.find_last_of('/') + 1); };
    auto source = removed.end();
    for (auto it = removed.begin(); it != removed.end(); ++it) {
      if (was[*it] == signature &&
          (source == removed.end() || folderOf(*it) == folderOf(path))) {
        source = it;
      }
    }
    FileChange change;
    change.path = path;
    if (source != removed.end()) {
      change.kind = FileChange::Kind::kRenamed;
      change.from = *source;
      change.replaced = old != was.end();
      removed.erase(source);
    } else {
      change.kind = old == was.end() ? FileChange::Kind::kCreated : FileChange::Kind::kChanged;
    }
    changes.push_back(change);
  }
  for (const std::string& path : removed) {
    FileChange change;
    change.kind = FileChange::Kind::kRemoved;
    change.path = path;
    changes.push_back(change);
  }
  std::sort(changes.begin(), changes.end(),
            [](const FileChange& a, const FileChange& b) { return a.path < b.path; });
  return changes;
}

int RunDryRun(const DryRunRequest& request, ProgramIo io) {
  const CommandLine& line = *request.line;
  if (line.Has("--log")) {
    return UsageError(io, kCommand,
                      "--dry-run writes no log file (the log is shown); leave out --log");
  }
  if (line.Has("--listen")) {
    return UsageError(io, kCommand, "--dry-run works on a handheld image, not with --listen");
  }
  if (vornsync::platform::OpenSystemUserRegistry() != nullptr) {
    // The conduit reads the system's registry itself; it cannot be pointed at a copy.
    return UsageError(io, kCommand,
                      "--dry-run needs the settings in a registry file, not in the system's "
                      "registry");
  }
  Env* env = vornsync::platform::CurrentEnv();
  const HomePaths paths{request.home};

  // The registry and the state as the synchronization reads them; nothing is created.
  const std::string registryPath = line.Value("--registry", paths.registry());
  RegistrySetup registry;
  if (Status read = SetUpRegistry(registryPath, false, &registry); !read.ok()) {
    return Fail(io, kExitCannotLoad, read.message());
  }
  ProgramState state;
  if (Status read = LoadProgramState(paths.state(), &state); !read.ok()) {
    return Fail(io, kExitCannotLoad, read.message());
  }
  const std::string conduit = ConduitToLoad(line.Value("--conduit"), registry);

  // The folder settings as the conduit reads them: the registry's text in single bytes.
  std::vector<uint8_t> registryBytes;
  RegistryFile conduitView;
  ConduitEntry entry;
  if (registry.present) {
    if (Status read = env->ReadWholeFile(registryPath, kMaxRegistryFileBytes, &registryBytes);
        !read.ok()) {
      return Fail(io, kExitCannotLoad,
                  "cannot read the registry file " + TerminalText(registryPath) + ": " +
                      SystemReason(read));
    }
    std::string fault;
    conduitView.Parse(std::string(registryBytes.begin(), registryBytes.end()),
                      vornsync::platform::RegistryTextEncoding::kLatin1, &fault);
    entry = FindConduitEntry(conduitView);
  }
  FolderSetting settings[2];
  settings[0].name = vornsync::kSettingInputPath;
  settings[1].name = vornsync::kSettingOutputPath;
  for (FolderSetting& setting : settings) {
    if (!entry.found) break;
    const vornsync::platform::RegistryFileValue* value =
        conduitView.FindValue(entry.key, setting.name);
    if (value == nullptr || !vornsync::platform::RegistryValueText(*value, &setting.text) ||
        setting.text.empty()) {
      continue;
    }
    setting.used = true;
    std::string tested = setting.text;
    if (tested.back() == env->PathSeparator()) tested.pop_back();
    if (tested.empty()) tested.assign(1, env->PathSeparator());
    setting.present = IsDirectory(tested);
  }

  ScratchFolder scratch;
  if (Status made = scratch.Make(); !made.ok()) {
    return Fail(io, kExitFailed, "cannot make the dry run's scratch folder: " + made.message());
  }
  const std::string innerHome = scratch / "home";
  std::error_code code;
  if (!fs::create_directory(innerHome, code)) {
    return Fail(io, kExitFailed, "cannot make " + TerminalText(innerHome) + ": " + Reason(code));
  }
  const HomePaths inner{innerHome};  // the home of the synchronization of the copies
  std::vector<std::pair<std::string, std::string>> translations = {
      {inner.handheld(), request.handheld},
      {inner.desktop(), WithoutTrailingSeparators(request.desktop)},
      {inner.registry(), registryPath},
      {inner.state(), paths.state()},
      {innerHome, request.home},
  };

  // The folders that the conduit would read and write, each copied once: a folder inside
  // another is reached through the copy of the outer one.
  struct Candidate {
    std::string shown;  // its text, as the synchronization shows it
    std::string kind;
    fs::path canonical;
    std::string* copy;  // where its copy's path goes
  };
  std::string desktopCopy;
  std::vector<Candidate> candidates;
  if (IsDirectory(request.desktop)) {
    candidates.push_back({WithoutTrailingSeparators(request.desktop), "Desktop folder",
                          fs::canonical(request.desktop, code), &desktopCopy});
  }
  for (FolderSetting& setting : settings) {
    if (setting.used && setting.present) {
      candidates.push_back({WithoutTrailingSeparators(setting.text),
                            std::string(setting.name == std::string(vornsync::kSettingInputPath)
                                            ? "Input folder"
                                            : "Output folder"),
                            fs::canonical(WithoutTrailingSeparators(setting.text), code),
                            &setting.copy});
    }
  }
  std::vector<CopiedFolder> copied;
  std::vector<size_t> rootOf(candidates.size());  // the candidate whose copy holds each one
  std::vector<std::pair<std::string, std::string>> rootTranslations;
  for (size_t i = 0; i < candidates.size(); ++i) {
    size_t root = i;
    for (size_t j = 0; j < candidates.size(); ++j) {
      // The outermost folder that holds it; of equal ones, the first.
      if (LiesIn(candidates[root].canonical, candidates[j].canonical) &&
          (candidates[j].canonical != candidates[root].canonical || j < root)) {
        root = j;
      }
    }
    rootOf[i] = root;
  }
  std::map<size_t, size_t> copyOfRoot;  // candidate -> index into copied
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (rootOf[i] != i) continue;
    const Candidate& candidate = candidates[i];
    const fs::path copy = scratch.path() / ("folder-" + std::to_string(copied.size() + 1));
    if (!fs::create_directory(copy, code)) {
      return Fail(io, kExitFailed, "cannot make " + TerminalText(copy.string()) + ": " +
                                       Reason(code));
    }
    if (Status done = CopyFolder(candidate.canonical, copy, 0, &scratch); !done.ok()) {
      return Fail(io, kExitFailed, "cannot copy the folder " + TerminalText(candidate.shown) +
                                       ": " + done.message());
    }
    rootTranslations.emplace_back(copy.string(), candidate.canonical.string());
    copyOfRoot[i] = copied.size();
    copied.push_back({candidate.kind + " " + candidate.shown, copy, ReadFolder(copy)});
  }
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& candidate = candidates[i];
    CopiedFolder& folder = copied[copyOfRoot[rootOf[i]]];
    const fs::path relative =
        candidate.canonical.lexically_relative(candidates[rootOf[i]].canonical);
    *candidate.copy = WithoutTrailingSeparators(
        (relative == "." ? folder.copy : folder.copy / relative).string());
    translations.emplace_back(*candidate.copy, candidate.shown);
    if (rootOf[i] != i) {
      std::string kind = candidate.kind;
      kind[0] = static_cast<char>(kind[0] - 'A' + 'a');
      folder.title += " (with the " + kind + " " + candidate.shown + ")";
    }
  }
  for (FolderSetting& setting : settings) {
    if (!setting.used) continue;
    const std::string trailing =
        EndsWithSeparator(setting.text) ? std::string(1, env->PathSeparator()) : "";
    if (!setting.present) {
      // A folder that is not there: the conduit falls back to the desktop folder as it would.
      setting.copy = scratch / (std::string("absent-") + setting.name);
      translations.emplace_back(setting.copy, WithoutTrailingSeparators(setting.text));
    }
    setting.copy += trailing;
  }

  // The registry of the copies: the conduit's key alone, each value as its bytes, with the
  // folders pointing at the copies. Without the conduit's key the file is copied as it is.
  if (registry.present) {
    std::string text;
    if (!entry.found) {
      text.assign(registryBytes.begin(), registryBytes.end());
    } else {
      const size_t last = entry.key.find_last_of('\\');
      text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\" + entry.key.substr(0, last) +
             "\\Application0]\n";
      for (const auto& [name, value] : *conduitView.FindKey(entry.key)) {
        vornsync::platform::RegistryFileValue written = value;
        for (const FolderSetting& setting : settings) {
          if (setting.used &&
              name == vornsync::platform::FoldRegistryName(setting.name)) {
            written.data.assign(setting.copy.begin(), setting.copy.end());
            written.data.push_back(0);
          }
        }
        text += HexValueLine(name, written);
      }
    }
    std::ofstream(fs::path(inner.registry()), std::ios::binary) << text;
  }
  if (Exists(paths.state())) {
    fs::copy_file(paths.state(), inner.state(), code);
  }

  // The image, copied while no synchronization holds it.
  const std::string imageCopy = inner.handheld();
  if (IsDirectory(request.handheld)) {
    std::unique_ptr<vornsync::platform::FileLock> lock;
    const std::string lockFile = env->JoinPath(request.handheld, kLockFileName);
    if (Exists(lockFile)) {
      if (Status locked = env->LockExclusively(lockFile, &lock); !locked.ok()) {
        return Fail(io, kExitCannotLoad,
                    locked.IsBusy() ? "handheld image " + TerminalText(request.handheld) +
                                          " is in use by another synchronization"
                                    : TerminalText(locked.message()));
      }
    }
    if (!fs::create_directory(imageCopy, code)) {
      return Fail(io, kExitFailed, "cannot make " + TerminalText(imageCopy) + ": " +
                                       Reason(code));
    }
    std::vector<vornsync::platform::FolderEntry> files;
    if (Status listed = env->ListFolderEntries(request.handheld, &files); !listed.ok()) {
      return Fail(io, kExitCannotLoad,
                  "cannot read the handheld image " + TerminalText(request.handheld) + ": " +
                      SystemReason(listed));
    }
    for (const vornsync::platform::FolderEntry& file : files) {
      if (file.name == kLockFileName ||
          file.name.rfind(vornsync::platform::kTemporaryFilePrefix, 0) == 0) {
        continue;
      }
      const fs::path source = fs::path(request.handheld) / file.name;
      const fs::file_status status = fs::status(source, code);
      if (code || !fs::is_regular_file(status)) continue;
      const fs::path target = fs::path(imageCopy) / file.name;
      if (!fs::copy_file(source, target, code)) {
        std::ofstream(target, std::ios::binary).close();
        fs::permissions(target, status.permissions(), code);
        scratch.Restricted(target);
      }
    }
  } else if (Exists(request.handheld)) {
    // Something that is not a folder: the synchronization of the copy refuses it alike.
    std::ofstream(imageCopy, std::ios::binary).close();
  }
  const ImageDatabases imageBefore = ReadImage(imageCopy);
  if (desktopCopy.empty() && !line.Has("--desktop")) {
    copied.push_back({"Desktop folder " + WithoutTrailingSeparators(request.desktop),
                      fs::path(inner.desktop()), {}});
  }

  translations.insert(translations.end(), rootTranslations.begin(), rootTranslations.end());
  std::vector<std::string> args = {"--conduit", conduit};
  if (!desktopCopy.empty()) {
    // With the separator that the user's text ends with, so that it is shown alike.
    args.insert(args.end(),
                {"--desktop", desktopCopy + (EndsWithSeparator(request.desktop)
                                                 ? std::string(1, env->PathSeparator())
                                                 : "")});
  } else if (line.Has("--desktop")) {
    const std::string absent = scratch / "absent-desktop";
    translations.emplace_back(absent, WithoutTrailingSeparators(request.desktop));
    args.insert(args.end(), {"--desktop", absent});
  }
  if (line.Has("--type")) args.insert(args.end(), {"--type", line.Value("--type")});
  if (line.Has("--strict")) args.push_back("--strict");

  io.err << "hotsync: dry run: the synchronization works on copies in "
         << TerminalText(scratch.path().string())
         << " (removed at the end); the handheld image, the folders, the registry file and the "
            "program's state stay as they are\n";
  int status;
  {
    PathTranslator outTranslator(io.out, translations);
    PathTranslator errTranslator(io.err, translations);
    std::ostream out(&outTranslator);
    std::ostream err(&errTranslator);
    status = RunSync(GlobalOptions{innerHome}, args, ProgramIo{io.in, out, err});
    out.flush();
    err.flush();
    outTranslator.Finish();
    errTranslator.Finish();
  }
  if (status == kExitUsage || status == kExitCannotLoad) return status;

  io.out << "\nDry run: nothing was written. The synchronization would make these changes:\n";
  PrintImageChanges(request.handheld, imageBefore, ReadImage(imageCopy), io.out);
  for (const CopiedFolder& folder : copied) {
    PrintFolderChanges(folder.title, folder.before, ReadFolder(folder.copy), io.out);
  }
  io.out.flush();
  return status;
}

}  // namespace hotsync::program
