#include "hotsync/program/dry_run.h"

#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

#include "hotsync/description/text_escape.h"
#include "hotsync/program/commands.h"
#include "hotsync/program/conduit_choice.h"
#include "hotsync/program/folder_changes.h"
#include "hotsync/program/folder_paths.h"
#include "hotsync/program/image_changes.h"
#include "hotsync/program/image_files.h"
#include "hotsync/program/path_translator.h"
#include "hotsync/program/scratch_copy.h"
#include "hotsync/services/conduit_registration.h"
#include "hotsync/services/home.h"
#include "hotsync/services/program_state.h"
#include "hotsync/store/image_file_name.h"
#include "import/list_file_names.h"
#include "platform/env.h"
#include "platform/program_settings.h"
#include "platform/registry_file.h"
#include "platform/scratch_folder.h"
#include "settings/settings.h"

namespace hotsync::program {
namespace {

using vornsync::Status;
using vornsync::platform::Env;

constexpr char kCommand[] = "sync";
constexpr char kScratchFolderPrefix[] = "hotsync-dry-run-";
// The lock file that the image store keeps in an image while it synchronizes it.
constexpr char kLockFileName[] = ".hotsync.lock";
// The most bytes of the program's state that the program reads.
constexpr uint64_t kMaxStateFileBytes = 1 << 20;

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
  bool used = false;     // a text that is not empty: the conduit uses it
  std::string text;      // the setting's text
  bool present = false;  // it names a folder
  std::string copy;      // the text the copy's registry gives instead
};

// Writes bytes to a new file at path; what cannot be written is seen when the copies are
// synchronized.
void WriteNewFile(Env* env, const std::string& path, std::string_view bytes) {
  std::unique_ptr<vornsync::platform::WritableFile> file;
  if (!env->CreateNewFile(path, vornsync::platform::NewFileKind::kProgramFile, &file).ok()) {
    return;
  }
  file->Append(bytes);
  file->Close();
}

// The settings the synchronization would read, as it would read them; nothing is created.
struct SyncSettings {
  std::string registryPath;
  RegistrySetup registry;
  std::vector<uint8_t> registryBytes;  // the registry file as it is
  vornsync::platform::RegistryFile
      conduitView;  // its text in single bytes, as the conduit reads it
  services::ConduitEntry entry;
  std::string conduit;                 // the library to load
  FolderSetting folders[2];            // InputPath, OutputPath
  std::vector<std::string> listFiles;  // the names the list files may have in the input folder
};

// A folder that the conduit reads or writes. Each is copied once: one inside another is
// reached through the copy of the outer one.
struct Candidate {
  std::string shown;  // its text, as the synchronization shows it
  std::string kind;   // "Desktop folder", ...
  std::string canonical;
  std::string* copy = nullptr;  // where its copy's path goes
  bool listFiles = false;       // the input folder: its list files are copied
  bool names = false;           // the output folder: the names of its files are copied
};

// A folder whose copy the synchronization works in, with what it was before.
struct CopiedFolder {
  std::string title;  // "Desktop folder /x"
  std::string copy;
  std::unique_ptr<FolderCopy> files;  // null: a folder that the synchronization makes
  FolderFiles before;
};

class DryRun {
 public:
  DryRun(const DryRunRequest& request, ProgramIo io)
      : request_(request),
        line_(*request.line),
        io_(io),
        env_(vornsync::platform::CurrentEnv()),
        paths_{request.home} {}

  int Run();

 private:
  int ReadSettings();
  void FindListFileNames();
  int MakeScratchHome();
  std::vector<Candidate> FolderCandidates();
  int CopyFolders();
  Status CopyInto(FolderCopy* copy, const std::vector<Candidate>& candidates,
                  const std::vector<size_t>& members);
  std::string Canonical(const std::string& path);
  int MakeScratchFolder(const std::string& path);
  void PointSettingsAtCopies();
  void WriteRegistryOfCopies();
  int CopyImage();
  int SynchronizeCopies();
  void PrintChanges();

  const DryRunRequest& request_;
  const CommandLine& line_;
  ProgramIo io_;
  Env* env_;
  const services::HomePaths paths_;
  SyncSettings settings_;
  std::unique_ptr<vornsync::platform::ScratchFolder> scratch_;
  std::string innerHome_;
  std::vector<std::pair<std::string, std::string>> translations_;  // copy's path, real one
  std::vector<std::pair<std::string, std::string>> rootTranslations_;
  std::vector<CopiedFolder> copied_;
  std::string desktopCopy_;
  ImageDatabases imageBefore_;
};

int DryRun::Run() {
  if (line_.Has("--log")) {
    return UsageError(io_, kCommand,
                      "--dry-run writes no log file (the log is shown); leave out --log");
  }
  if (line_.Has("--listen")) {
    return UsageError(io_, kCommand, "--dry-run works on a handheld image, not with --listen");
  }
  if (vornsync::platform::OpenSystemUserRegistry() != nullptr) {
    // The conduit reads the system's registry itself; it cannot be pointed at a copy.
    return UsageError(io_, kCommand,
                      "--dry-run needs the settings in a registry file, not in the system's "
                      "registry");
  }
  if (int status = ReadSettings(); status != kExitSuccess) return status;
  // From here on a signal that ends the program removes the copies first.
  if (Status made = vornsync::platform::MakeScratchFolder(kScratchFolderPrefix, &scratch_);
      !made.ok()) {
    return Fail(
        io_, kExitFailed,
        "cannot make the dry run's scratch folder: " + description::TerminalText(made.message()));
  }
  if (int status = MakeScratchHome(); status != kExitSuccess) return status;
  if (int status = CopyFolders(); status != kExitSuccess) return status;
  PointSettingsAtCopies();
  WriteRegistryOfCopies();
  if (int status = CopyImage(); status != kExitSuccess) return status;
  const int status = SynchronizeCopies();
  if (status == kExitUsage || status == kExitCannotLoad) return status;
  PrintChanges();
  return status;
}

int DryRun::ReadSettings() {
  settings_.registryPath = line_.Value("--registry", paths_.registry());
  if (Status read = SetUpRegistry(settings_.registryPath, false, &settings_.registry); !read.ok()) {
    return Fail(io_, kExitCannotLoad, read.message());
  }
  services::ProgramState state;
  if (Status read = services::LoadProgramState(paths_.state(), &state); !read.ok()) {
    return Fail(io_, kExitCannotLoad, read.message());
  }
  settings_.conduit = ChooseConduit(line_.Value("--conduit"), settings_.registry, io_);
  if (settings_.registry.present) {
    if (Status read =
            env_->ReadWholeFile(settings_.registryPath, vornsync::platform::kMaxRegistryFileBytes,
                                &settings_.registryBytes);
        !read.ok()) {
      return Fail(io_, kExitCannotLoad,
                  "cannot read the registry file " +
                      description::TerminalText(settings_.registryPath) + ": " +
                      SystemReason(read));
    }
    std::string fault;
    settings_.conduitView.Parse(
        std::string(settings_.registryBytes.begin(), settings_.registryBytes.end()),
        vornsync::platform::RegistryTextEncoding::kLatin1, &fault);
    settings_.entry = services::FindConduitEntry(settings_.conduitView);
  }
  settings_.folders[0].name = vornsync::kSettingInputPath;
  settings_.folders[1].name = vornsync::kSettingOutputPath;
  for (FolderSetting& setting : settings_.folders) {
    if (!settings_.entry.found) break;
    const vornsync::platform::RegistryFileValue* value =
        settings_.conduitView.FindValue(settings_.entry.key, setting.name);
    if (value == nullptr || !vornsync::platform::RegistryValueText(*value, &setting.text) ||
        setting.text.empty()) {
      continue;
    }
    setting.used = true;
    std::string tested = setting.text;
    if (tested.back() == env_->PathSeparator()) tested.pop_back();
    if (tested.empty()) tested.assign(1, env_->PathSeparator());
    setting.present = services::IsDirectory(tested);
  }
  FindListFileNames();
  return kExitSuccess;
}

// Each list file's name without its setting and, when the setting names a file of the input
// folder, that one too.
void DryRun::FindListFileNames() {
  for (const vornsync::ListFileName& file : vornsync::kListFileNames) {
    settings_.listFiles.push_back(file.defaultName);
    const vornsync::platform::RegistryFileValue* value =
        settings_.entry.found ? settings_.conduitView.FindValue(settings_.entry.key, file.setting)
                              : nullptr;
    std::string text, relative;
    if (value != nullptr && vornsync::platform::RegistryValueText(*value, &text) &&
        vornsync::ListFileRelativeName(text, &relative)) {
      settings_.listFiles.push_back(relative);
    }
  }
}

// The canonical path of a folder that is there; "" when it cannot be found.
std::string DryRun::Canonical(const std::string& path) {
  std::string canonical;
  if (!env_->CanonicalPath(path, &canonical).ok()) return "";
  return canonical;
}

// Makes a folder of the scratch folder; kExitSuccess, else the exit status (said).
int DryRun::MakeScratchFolder(const std::string& path) {
  if (Status made = env_->CreateNewFolder(path); !made.ok()) {
    return Fail(io_, kExitFailed,
                "cannot make " + description::TerminalText(path) + ": " + SystemReason(made));
  }
  return kExitSuccess;
}

int DryRun::MakeScratchHome() {
  innerHome_ = env_->JoinPath(scratch_->path(), "home");
  if (int status = MakeScratchFolder(innerHome_); status != kExitSuccess) return status;
  const services::HomePaths inner{innerHome_};  // the home of the synchronization of the copies
  translations_ = {
      {inner.handheld(), request_.handheld},
      {inner.desktop(), WithoutTrailingSeparators(request_.desktop)},
      {inner.registry(), settings_.registryPath},
      {inner.state(), paths_.state()},
      {innerHome_, request_.home},
  };
  return kExitSuccess;
}

// The folders that the conduit would read and write: the desktop folder, and the input and
// output folders of the settings that name folders. The desktop folder is the input and the
// output folder unless a setting names another.
std::vector<Candidate> DryRun::FolderCandidates() {
  FolderSetting& input = settings_.folders[0];
  FolderSetting& output = settings_.folders[1];
  const bool ownInput = input.used && input.present;
  const bool ownOutput = output.used && output.present;
  std::vector<Candidate> candidates;
  if (services::IsDirectory(request_.desktop)) {
    candidates.push_back({WithoutTrailingSeparators(request_.desktop), "Desktop folder",
                          Canonical(request_.desktop), &desktopCopy_, !ownInput, !ownOutput});
  }
  for (FolderSetting* setting : {&input, &output}) {
    if (!setting->used || !setting->present) continue;
    const bool isInput = setting == &input;
    candidates.push_back(
        {WithoutTrailingSeparators(setting->text), isInput ? "Input folder" : "Output folder",
         Canonical(WithoutTrailingSeparators(setting->text)), &setting->copy, isInput, !isInput});
  }
  return candidates;
}

int DryRun::CopyFolders() {
  const std::vector<Candidate> candidates = FolderCandidates();
  std::vector<size_t> rootOf(candidates.size());  // the candidate whose copy holds each one
  for (size_t i = 0; i < candidates.size(); ++i) {
    size_t root = i;
    for (size_t j = 0; j < candidates.size(); ++j) {
      // The outermost folder that holds it; of equal ones, the first.
      if (LiesIn(candidates[root].canonical, candidates[j].canonical, env_->PathSeparator()) &&
          (candidates[j].canonical != candidates[root].canonical || j < root)) {
        root = j;
      }
    }
    rootOf[i] = root;
  }
  std::map<size_t, size_t> copyOfRoot;  // candidate -> index into copied_
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (rootOf[i] != i) continue;
    const Candidate& candidate = candidates[i];
    const std::string copy =
        env_->JoinPath(scratch_->path(), "folder-" + std::to_string(copied_.size() + 1));
    if (int status = MakeScratchFolder(copy); status != kExitSuccess) return status;
    auto files = std::make_unique<FolderCopy>(candidate.canonical, copy);
    std::vector<size_t> members;
    for (size_t j = 0; j < candidates.size(); ++j) {
      if (rootOf[j] == i) members.push_back(j);
    }
    if (Status done = CopyInto(files.get(), candidates, members); !done.ok()) {
      return Fail(io_, kExitFailed,
                  "cannot copy the folder " + description::TerminalText(candidate.shown) + ": " +
                      description::TerminalText(done.message()));
    }
    rootTranslations_.emplace_back(copy, candidate.canonical);
    copyOfRoot[i] = copied_.size();
    FolderFiles before = files->Before();
    copied_.push_back(
        {candidate.kind + " " + candidate.shown, copy, std::move(files), std::move(before)});
  }
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& candidate = candidates[i];
    CopiedFolder& folder = copied_[copyOfRoot[rootOf[i]]];
    std::string relative;
    LiesIn(candidate.canonical, candidates[rootOf[i]].canonical, env_->PathSeparator(), &relative);
    *candidate.copy = WithoutTrailingSeparators(
        relative.empty() ? folder.copy : env_->JoinPath(folder.copy, relative));
    translations_.emplace_back(*candidate.copy, candidate.shown);
    if (rootOf[i] != i) {
      std::string kind = candidate.kind;
      kind[0] = static_cast<char>(kind[0] - 'A' + 'a');
      folder.title += " (with the " + kind + " " + candidate.shown + ")";
    }
  }
  return kExitSuccess;
}

// Copies into the copy of one outer folder what the synchronization can touch of it and of the
// folders inside it (members): first the folders themselves, then the list files with their
// bytes, then by name only the other entries beside the list files (their backups among them)
// and the entries of the output folder (so that a report gets the numbered name it would get).
Status DryRun::CopyInto(FolderCopy* copy, const std::vector<Candidate>& candidates,
                        const std::vector<size_t>& members) {
  const char separator = env_->PathSeparator();
  const std::string& root = candidates[members.front()].canonical;
  std::vector<std::pair<std::string, const Candidate*>> inside;
  for (size_t member : members) {
    std::string relative;
    LiesIn(candidates[member].canonical, root, separator, &relative);
    inside.emplace_back(relative, &candidates[member]);
    if (Status made = copy->MakeFolders(relative); !made.ok()) return made;
  }
  std::vector<std::string> listFolders;
  for (const auto& [relative, candidate] : inside) {
    if (!candidate->listFiles) continue;
    for (const std::string& name : settings_.listFiles) {
      const std::string path = JoinRelative(relative, name, separator);
      if (Status copied = copy->CopyEntry(path, FolderCopy::Content::kBytes); !copied.ok()) {
        return copied;
      }
      listFolders.push_back(ParentOf(path, separator));
    }
  }
  for (const std::string& folder : listFolders) {
    if (Status copied = copy->CopyNames(folder); !copied.ok()) return copied;
  }
  for (const auto& [relative, candidate] : inside) {
    if (!candidate->names) continue;
    if (Status copied = copy->CopyNames(relative); !copied.ok()) return copied;
  }
  copy->Finish();
  return Status::Ok();
}

void DryRun::PointSettingsAtCopies() {
  for (FolderSetting& setting : settings_.folders) {
    if (!setting.used) continue;
    const std::string trailing =
        EndsWithSeparator(setting.text) ? std::string(1, env_->PathSeparator()) : "";
    if (!setting.present) {
      // A folder that is not there: the conduit falls back to the desktop folder as it would.
      setting.copy = env_->JoinPath(scratch_->path(), std::string("absent-") + setting.name);
      translations_.emplace_back(setting.copy, WithoutTrailingSeparators(setting.text));
    }
    setting.copy += trailing;
  }
}

// The registry of the copies: the conduit's key alone, each value as its bytes, with the
// folders pointing at the copies. Without the conduit's key the file is copied as it is.
void DryRun::WriteRegistryOfCopies() {
  if (!settings_.registry.present) return;
  std::string text;
  const services::ConduitEntry& entry = settings_.entry;
  if (!entry.found) {
    text.assign(settings_.registryBytes.begin(), settings_.registryBytes.end());
  } else {
    const size_t last = entry.key.find_last_of('\\');
    text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\" + entry.key.substr(0, last) + "\\Application0]\n";
    for (const auto& [name, value] : *settings_.conduitView.FindKey(entry.key)) {
      vornsync::platform::RegistryFileValue written = value;
      for (const FolderSetting& setting : settings_.folders) {
        if (setting.used && name == vornsync::platform::FoldRegistryName(setting.name)) {
          written.data.assign(setting.copy.begin(), setting.copy.end());
          written.data.push_back(0);
        }
      }
      text += HexValueLine(name, written);
    }
  }
  const services::HomePaths inner{innerHome_};
  WriteNewFile(env_, inner.registry(), text);
  std::vector<uint8_t> state;
  if (services::Exists(paths_.state()) &&
      env_->ReadWholeFile(paths_.state(), kMaxStateFileBytes, &state).ok()) {
    WriteNewFile(env_, inner.state(),
                 std::string_view(reinterpret_cast<const char*>(state.data()), state.size()));
  }
}

// The image's database files, copied while no synchronization holds the image.
int DryRun::CopyImage() {
  const std::string imageCopy = services::HomePaths{innerHome_}.handheld();
  if (services::IsDirectory(request_.handheld)) {
    std::unique_ptr<vornsync::platform::FileLock> lock;
    const std::string lockFile = env_->JoinPath(request_.handheld, kLockFileName);
    if (services::Exists(lockFile)) {
      if (Status locked = env_->LockExclusively(lockFile, &lock); !locked.ok()) {
        return Fail(io_, kExitCannotLoad,
                    locked.IsBusy()
                        ? "handheld image " + description::TerminalText(request_.handheld) +
                              " is in use by another synchronization"
                        : description::TerminalText(locked.message()));
      }
    }
    if (int status = MakeScratchFolder(imageCopy); status != kExitSuccess) return status;
    FolderCopy image(request_.handheld, imageCopy);
    const Status copied = image.CopyEach(
        "",
        [](const std::string& name) {
          return store::IsDatabaseFileName(name) && !IsProgramFileName(name);
        },
        FolderCopy::Content::kBytes);
    if (!copied.ok()) {
      return Fail(io_, kExitCannotLoad,
                  "cannot copy the handheld image " + description::TerminalText(request_.handheld) +
                      ": " + description::TerminalText(copied.message()));
    }
    image.Finish();
  } else if (services::Exists(request_.handheld)) {
    // Something that is not a folder: the synchronization of the copy refuses it alike.
    WriteNewFile(env_, imageCopy, "");
  }
  imageBefore_ = ReadImage(imageCopy);
  if (desktopCopy_.empty() && !line_.Has("--desktop")) {
    // The synchronization makes the desktop folder of the home.
    copied_.push_back({"Desktop folder " + WithoutTrailingSeparators(request_.desktop),
                       services::HomePaths{innerHome_}.desktop(),
                       nullptr,
                       {}});
  }
  return kExitSuccess;
}

int DryRun::SynchronizeCopies() {
  translations_.insert(translations_.end(), rootTranslations_.begin(), rootTranslations_.end());
  std::vector<std::string> args = {"--conduit", settings_.conduit};
  if (!desktopCopy_.empty()) {
    // With the separator that the user's text ends with, so that it is shown alike.
    args.insert(args.end(),
                {"--desktop", desktopCopy_ + (EndsWithSeparator(request_.desktop)
                                                  ? std::string(1, env_->PathSeparator())
                                                  : "")});
  } else if (line_.Has("--desktop")) {
    const std::string absent = env_->JoinPath(scratch_->path(), "absent-desktop");
    translations_.emplace_back(absent, WithoutTrailingSeparators(request_.desktop));
    args.insert(args.end(), {"--desktop", absent});
  }
  if (line_.Has("--type")) args.insert(args.end(), {"--type", line_.Value("--type")});
  if (line_.Has("--strict")) args.push_back("--strict");

  io_.err << "hotsync: dry run: the synchronization works on copies in "
          << description::TerminalText(scratch_->path())
          << " (removed at the end); the handheld image, the folders, the registry file and the "
             "program's state stay as they are\n";
  PathTranslator outTranslator(io_.out, translations_);
  PathTranslator errTranslator(io_.err, translations_);
  std::ostream out(&outTranslator);
  std::ostream err(&errTranslator);
  const int status = RunSync(GlobalOptions{innerHome_}, args, ProgramIo{io_.in, out, err});
  out.flush();
  err.flush();
  outTranslator.Finish();
  errTranslator.Finish();
  return status;
}

void DryRun::PrintChanges() {
  io_.out << "\nDry run: nothing was written. The synchronization would make these changes:\n";
  PrintImageChanges(request_.handheld, imageBefore_,
                    ReadImage(services::HomePaths{innerHome_}.handheld()), io_.out);
  for (const CopiedFolder& folder : copied_) {
    // A folder that the synchronization made holds only what it made.
    const FolderFiles after =
        folder.files != nullptr ? folder.files->After() : FolderCopy("", folder.copy).After();
    PrintFolderChanges(folder.title, folder.before, after, io_.out);
  }
  io_.out.flush();
}

}  // namespace

int RunDryRun(const DryRunRequest& request, ProgramIo io) { return DryRun(request, io).Run(); }

}  // namespace hotsync::program
