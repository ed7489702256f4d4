// hotsync install: database files copied into the handheld image, as a Palm install tool
// puts them on the handheld.
#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "hotsync/description/text_escape.h"
#include "hotsync/program/command_line.h"
#include "hotsync/program/commands.h"
#include "hotsync/program/image_files.h"
#include "hotsync/services/home.h"
#include "hotsync/store/image_file_name.h"
#include "hotsync/store/image_store.h"

namespace hotsync::program {
namespace {

using vornsync::Status;
using vornsync::platform::Env;
using vornsync::platform::WriteMode;

// Installs database files into a handheld image in two passes. The first reads and checks every
// file named on the command line and keeps the well-formed ones in memory; the second opens the
// image, maps the database names it holds to their files, and writes the candidates one by one. A
// file that is refused or cannot be written is reported and skipped, while a failure to open or
// read the image ends the command before the first write. The exit status gathers the worst
// outcome over both passes.
constexpr char kCommand[] = "install";

constexpr char kUsage[] =
    "Usage: hotsync [--home DIR] install [--handheld DIR] [--replace] [--create] FILE...\n"
    "\n"
    "Copies each database file FILE (a .pdb record database or a .prc resource database)\n"
    "into the handheld image, byte for byte, as installing it on the handheld would. Each\n"
    "file is first read whole and checked to be a well-formed database file; it gets the\n"
    "file name that the image gives a new database of its name (characters a file name\n"
    "cannot hold escaped as %XX, and .pdb or .prc as the database's kind).\n"
    "\n"
    "A file whose database name the image holds already is refused, unless --replace is\n"
    "given: then it replaces the file that holds that database, keeping its file name.\n"
    "Each file is written whole to a temporary file, flushed and renamed into place, so a\n"
    "killed install leaves each database as it was or as installed. The image is locked\n"
    "as a synchronization locks it: while a synchronization runs, install is refused.\n"
    "\n"
    "Options:\n"
    "  --handheld DIR  the handheld image (default: HOME/handheld, created when missing)\n"
    "  --replace       replace the database of the same name that the image holds\n"
    "  --create        make a new handheld image when the folder of --handheld does not\n"
    "                  exist (without it, a missing folder is refused)\n"
    "\n"
    "Exit status: 0 when every file was installed; 1 when a file was refused (not a\n"
    "well-formed database file, cannot be read, or its database is there already; the\n"
    "other files are still installed); 2 for a usage error; 3 when the image cannot be\n"
    "read or is in use by a synchronization; 4 when a file could not be written into the\n"
    "image.\n";

// Where each database name of the image is: the file that holds its database, else the
// first malformed file whose header claims the name (which keeps the name for the user's
// other tools, so no second database of it is made).
struct ImageNames {
  std::map<std::string, std::string> fileOf;
};

Status ReadImageNames(Env* env, const std::string& folder, ImageNames* names) {
  return ReadDatabaseFiles(
      env, folder,
      [&](DatabaseFileRead& file) {
        const std::string& name = file.check.ok() ? file.summary.header.name : file.headerName;
        if (!name.empty()) names->fileOf.emplace(name, file.fileName);
        return Status::Ok();
      },
      FileBytes::kInPieces);  // the names alone: no file is read beyond its head
}

std::string_view AsText(const database::Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Writes a new database's file under the name the image gives it (numbered "-2", "-3", ...
// when a file has that name), never replacing one; the file name into *fileName.
Status WriteNewDatabaseFile(Env* env, const std::string& folder,
                            const database::DatabaseFileSummary& db, const database::Bytes& bytes,
                            std::string* fileName) {
  const std::string base = store::DatabaseFileBaseName(db.header.name);
  const char* extension = db.header.isResourceDatabase() ? ".prc" : ".pdb";
  constexpr int kMaxNameVariants = 1000;
  for (int variant = 1; variant <= kMaxNameVariants; ++variant) {
    *fileName = base + (variant == 1 ? "" : "-" + std::to_string(variant)) + extension;
    Status written =
        env->WriteFileAtomically(folder, *fileName, AsText(bytes), WriteMode::kNeverReplace);
    if (!written.IsExists()) return written;
  }
  return Status::IoError("no free file name for it");
}

// A database file to install, read and checked.
struct Candidate {
  std::string path;
  database::Bytes bytes;
  database::DatabaseFileSummary summary;
};

// Reads and checks each file before the image is locked, so that a sync is held up by the
// writes alone; says each that cannot be installed. The worst exit status so far.
int ReadCandidates(Env* env, const std::vector<std::string>& paths, ProgramIo io,
                   std::vector<Candidate>* candidates) {
  int status = kExitSuccess;
  for (const std::string& path : paths) {
    Candidate candidate;
    candidate.path = path;
    Status read = env->ReadWholeFile(path, kMaxDatabaseFileBytes, &candidate.bytes);
    if (read.IsTooLarge()) {
      status =
          std::max(status, Fail(io, kExitFailed,
                                "cannot install " + description::TerminalText(path) + ": it is " +
                                    read.message() + ", more than a database file can hold"));
      continue;
    }
    if (!read.ok()) {
      status = std::max(status, Fail(io, kExitFailed,
                                     "cannot read " + description::TerminalText(path) + ": " +
                                         description::TerminalText(SystemReason(read))));
      continue;
    }
    if (Status checked = database::SummarizeDatabaseFile(candidate.bytes, &candidate.summary);
        !checked.ok()) {
      status = std::max(status, Fail(io, kExitFailed,
                                     "cannot install " + description::TerminalText(path) +
                                         ": it is not a well-formed database file: " +
                                         description::TerminalText(checked.message())));
      continue;
    }
    candidates->push_back(std::move(candidate));
  }
  return status;
}

// Writes one candidate into the image: into the file of its database name with replace, else
// under a new name; refused when the name is held and replace is not given. The exit status
// of this file (said when not a success).
int InstallOne(Env* env, const std::string& image, const Candidate& candidate, bool replace,
               ImageNames* names, ProgramIo io) {
  const std::string& name = candidate.summary.header.name;
  const std::string shown = description::TerminalText(candidate.path);
  auto held = names->fileOf.find(name);
  if (held != names->fileOf.end() && !replace) {
    return Fail(io, kExitFailed,
                "not installed " + shown + ": the handheld image holds a database \"" +
                    description::TerminalText(name) + "\" already (in " +
                    description::TerminalText(held->second) + "); give --replace to replace it");
  }
  std::string fileName;
  Status written;
  if (held != names->fileOf.end()) {
    fileName = held->second;
    written =
        env->WriteFileAtomically(image, fileName, AsText(candidate.bytes), WriteMode::kReplace);
  } else {
    written = WriteNewDatabaseFile(env, image, candidate.summary, candidate.bytes, &fileName);
  }
  const std::string target = description::TerminalText(env->JoinPath(image, fileName));
  if (!written.ok()) {
    return Fail(io, kExitImageNotWritten,
                "cannot install " + shown + " as " + target + ": " +
                    description::TerminalText(SystemReason(written)));
  }
  io.out << (held != names->fileOf.end() ? "Replaced" : "Installed") << " \""
         << description::TerminalText(name) << "\" from " << shown << " as " << target << ".\n";
  names->fileOf[name] = fileName;
  return kExitSuccess;
}

}  // namespace

int RunInstall(const GlobalOptions& global, const std::vector<std::string>& args, ProgramIo io) {
  CommandLine line;
  if (std::optional<int> exit =
          ReadCommandLine(args, {{"--handheld", true}, {"--replace", false}, {"--create", false}},
                          static_cast<size_t>(-1), kCommand, kUsage, io, &line)) {
    return *exit;
  }
  if (line.positionals.empty()) return UsageError(io, kCommand, "which database files?");
  std::string image;
  bool homeImage = false;
  if (Status found = ImageFolder(global, line, &image, &homeImage); !found.ok()) {
    return Fail(io, kExitCannotLoad, found.message());
  }
  // As for sync: a mistyped --handheld must not become a new image.
  if (!homeImage && !services::Exists(image) && !line.Has("--create")) {
    return Fail(io, kExitUsage,
                "no handheld image at " + description::TerminalText(image) +
                    " (give --create to make a new one)");
  }
  Env* env = vornsync::platform::CurrentEnv();
  std::vector<Candidate> candidates;
  int status = ReadCandidates(env, line.positionals, io, &candidates);
  if (candidates.empty()) return status;

  std::unique_ptr<store::ImageStore> store;
  if (Status opened = store::ImageStore::Open(image, &store); !opened.ok()) {
    return Fail(io, kExitCannotLoad,
                description::TerminalText(opened.message()) +
                    (opened.IsBusy() ? "; nothing was installed" : ""));
  }
  ImageNames names;
  if (Status read = ReadImageNames(env, image, &names); !read.ok()) {
    return Fail(io, kExitCannotLoad,
                description::TerminalText(read.message()) + "; nothing was installed");
  }
  for (const Candidate& candidate : candidates) {
    status = std::max(status, InstallOne(env, image, candidate, line.Has("--replace"), &names, io));
  }
  return status;
}

}  // namespace hotsync::program
