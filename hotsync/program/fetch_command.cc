// hotsync fetch: one database of the handheld image out as a file, byte for byte.
#include <ostream>
#include <string>
#include <string_view>

#include "hotsync/description/text_escape.h"
#include "hotsync/program/command_line.h"
#include "hotsync/program/commands.h"
#include "hotsync/program/image_files.h"
#include "hotsync/services/home.h"

namespace hotsync::program {
namespace {

using vornsync::Status;
using vornsync::platform::Env;
using vornsync::platform::WriteMode;

constexpr char kCommand[] = "fetch";

constexpr char kUsage[] =
    "Usage: hotsync [--home DIR] fetch [--handheld DIR] [--replace] DATABASE FILE\n"
    "\n"
    "Writes the database named DATABASE (the name in its header, as list shows it) to FILE,\n"
    "byte for byte as the handheld image holds it. When FILE is a folder, the file goes\n"
    "into it under the name it has in the image; FILE - writes it to standard output.\n"
    "The image is read as list reads it: without its lock and writing nothing, so fetch\n"
    "also runs while a synchronization holds the image, and gives the database whole, as\n"
    "it was before or after that synchronization wrote it.\n"
    "\n"
    "FILE is written to a temporary file beside it, flushed and renamed into place. An\n"
    "existing file is refused unless --replace is given.\n"
    "\n"
    "Options:\n"
    "  --handheld DIR  the handheld image (default: HOME/handheld)\n"
    "  --replace       replace FILE when it exists\n"
    "\n"
    "Exit status: 0 on success; 1 when the image holds no database of that name or FILE\n"
    "exists or cannot be written; 2 for a usage error; 3 when the handheld image cannot be\n"
    "read.\n";

// What fetch was asked for and what copying the database came to.
struct Fetch {
  std::string database;  // the database's name
  std::string output;    // FILE; the file in it when FILE is a folder
  bool toStandardOutput = false;
  WriteMode mode = WriteMode::kNeverReplace;
  std::string fileName;   // the image's file that holds the database
  std::string malformed;  // a malformed file whose header claims the name
  uint64_t copied = 0;
  Status readFailure;   // the image's file could not be read to its end
  Status writeFailure;  // the copy could not be written
};

// Copies the database's file to standard output, in pieces.
void CopyToStandardOutput(DatabaseFileRead& file, ProgramIo io, Fetch* fetch) {
  Status copy = file.source->CopyTo(
      [&](std::string_view piece) {
        io.out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        if (!io.out) {
          fetch->writeFailure = Status::IoError("cannot write the database to standard output");
          return fetch->writeFailure;
        }
        return Status::Ok();
      },
      &fetch->copied);
  if (!copy.ok() && fetch->writeFailure.ok()) fetch->readFailure = copy;
}

// Copies the database's file to the output file (into the folder it names), atomically.
void CopyToFile(Env* env, DatabaseFileRead& file, Fetch* fetch) {
  if (services::IsDirectory(fetch->output)) {
    fetch->output = env->JoinPath(fetch->output, fetch->fileName);
  }
  std::string folder, name;
  SplitPath(fetch->output, &folder, &name);
  DatabaseFileContent content(file.source);
  fetch->writeFailure = env->WriteFileAtomically(folder, name, &content, fetch->mode);
  fetch->copied = content.copied();
  if (!content.readFailure().ok()) {
    fetch->readFailure = content.readFailure();
    fetch->writeFailure = Status::Ok();
  }
}

// The first file of the name holds the database, as for list and sync. It is copied in pieces
// from the file that was checked, while the folder's other files are checked from their heads.
// The failure to read the image.
Status CopyDatabase(Env* env, const std::string& image, ProgramIo io, Fetch* fetch) {
  return ReadDatabaseFiles(
      env, image,
      [&](DatabaseFileRead& file) {
        if (!fetch->fileName.empty()) return Status::Ok();
        if (!file.check.ok()) {
          if (file.headerName == fetch->database && fetch->malformed.empty()) {
            fetch->malformed =
                file.fileName + " claims it, but is malformed: " + file.check.message();
          }
          return Status::Ok();
        }
        if (file.summary.header.name != fetch->database) return Status::Ok();
        fetch->fileName = file.fileName;
        if (fetch->toStandardOutput) {
          CopyToStandardOutput(file, io, fetch);
        } else {
          CopyToFile(env, file, fetch);
        }
        return Status::Ok();
      },
      FileBytes::kInPieces);
}

// Says how the copy ended; the exit status.
int ReportFetch(const Fetch& fetch, ProgramIo io) {
  if (!fetch.readFailure.ok()) {
    return Fail(io, kExitCannotLoad,
                description::TerminalText(fetch.readFailure.message()) + "; " +
                    (fetch.toStandardOutput ? "what was written to standard output is incomplete"
                                            : "nothing was written"));
  }
  if (fetch.toStandardOutput) {
    io.out.flush();
    if (!fetch.writeFailure.ok() || !io.out) {
      return Fail(io, kExitFailed, "cannot write the database to standard output");
    }
    return kExitSuccess;
  }
  if (!fetch.writeFailure.ok()) {
    if (fetch.writeFailure.IsExists()) {
      return Fail(io, kExitFailed,
                  "not written: " + description::TerminalText(fetch.output) +
                      " exists (give --replace to replace it)");
    }
    return Fail(io, kExitFailed,
                "cannot write " + description::TerminalText(fetch.output) + ": " +
                    description::TerminalText(SystemReason(fetch.writeFailure)));
  }
  io.out << "Fetched \"" << description::TerminalText(fetch.database) << "\" (" << fetch.copied
         << " bytes, " << description::TerminalText(fetch.fileName) << ") to "
         << description::TerminalText(fetch.output) << ".\n";
  return kExitSuccess;
}

}  // namespace

int RunFetch(const GlobalOptions& global, const std::vector<std::string>& args, ProgramIo io) {
  CommandLine line;
  if (std::optional<int> exit = ReadCommandLine(args, {{"--handheld", true}, {"--replace", false}},
                                                2, kCommand, kUsage, io, &line)) {
    return *exit;
  }
  if (line.positionals.size() != 2) {
    return UsageError(io, kCommand, "fetch takes DATABASE and FILE");
  }
  Fetch fetch;
  fetch.database = line.positionals[0];
  fetch.output = line.positionals[1];
  std::string image;
  bool homeImage = false;
  if (Status found = ImageFolder(global, line, &image, &homeImage); !found.ok()) {
    return Fail(io, kExitCannotLoad, found.message());
  }
  if (!services::IsDirectory(image)) {
    return NoImageAt(io, image);
  }
  Env* env = vornsync::platform::CurrentEnv();
  fetch.toStandardOutput = fetch.output == "-";
  fetch.mode = line.Has("--replace") ? WriteMode::kReplace : WriteMode::kNeverReplace;
  if (Status read = CopyDatabase(env, image, io, &fetch); !read.ok()) {
    return Fail(io, kExitCannotLoad, description::TerminalText(read.message()));
  }
  if (fetch.fileName.empty()) {
    return Fail(
        io, kExitFailed,
        "the handheld image " + description::TerminalText(image) + " holds no database named \"" +
            description::TerminalText(fetch.database) + "\"" +
            (fetch.malformed.empty() ? ""
                                     : " (" + description::TerminalText(fetch.malformed) + ")"));
  }
  return ReportFetch(fetch, io);
}

}  // namespace hotsync::program
