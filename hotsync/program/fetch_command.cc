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
  const std::string& database = line.positionals[0];
  std::string output = line.positionals[1];
  std::string image;
  bool homeImage = false;
  if (Status found = ImageFolder(global, line, &image, &homeImage); !found.ok()) {
    return Fail(io, kExitCannotLoad, found.message());
  }
  if (!services::IsDirectory(image)) {
    return NoImageAt(io, image);
  }
  Env* env = vornsync::platform::CurrentEnv();
  const bool toStandardOutput = output == "-";
  const WriteMode mode = line.Has("--replace") ? WriteMode::kReplace : WriteMode::kNeverReplace;

  // The first file of the name holds the database, as for list and sync. It is copied in pieces
  // from the file that was checked, while the folder's other files are checked from their heads.
  std::string fileName;
  std::string malformed;  // a malformed file whose header claims the name
  uint64_t copied = 0;
  Status readFailure;   // the image's file could not be read to its end
  Status writeFailure;  // the copy could not be written
  Status read = ReadDatabaseFiles(
      env, image,
      [&](DatabaseFileRead& file) {
        if (!fileName.empty()) return Status::Ok();
        if (!file.check.ok()) {
          if (file.headerName == database && malformed.empty()) {
            malformed = file.fileName + " claims it, but is malformed: " + file.check.message();
          }
          return Status::Ok();
        }
        if (file.summary.header.name != database) return Status::Ok();
        fileName = file.fileName;
        if (toStandardOutput) {
          Status copy = file.source->CopyTo(
              [&](std::string_view piece) {
                io.out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
                if (!io.out) {
                  writeFailure = Status::IoError("cannot write the database to standard output");
                  return writeFailure;
                }
                return Status::Ok();
              },
              &copied);
          if (!copy.ok() && writeFailure.ok()) readFailure = copy;
          return Status::Ok();
        }
        if (services::IsDirectory(output)) output = env->JoinPath(output, fileName);
        std::string folder, name;
        SplitPath(output, &folder, &name);
        DatabaseFileContent content(file.source);
        writeFailure = env->WriteFileAtomically(folder, name, &content, mode);
        copied = content.copied();
        if (!content.readFailure().ok()) {
          readFailure = content.readFailure();
          writeFailure = Status::Ok();
        }
        return Status::Ok();
      },
      FileBytes::kInPieces);
  if (!read.ok()) return Fail(io, kExitCannotLoad, description::TerminalText(read.message()));
  if (fileName.empty()) {
    return Fail(io, kExitFailed,
                "the handheld image " + description::TerminalText(image) +
                    " holds no database named \"" + description::TerminalText(database) + "\"" +
                    (malformed.empty() ? "" : " (" + description::TerminalText(malformed) + ")"));
  }
  if (!readFailure.ok()) {
    return Fail(io, kExitCannotLoad,
                description::TerminalText(readFailure.message()) + "; " +
                    (toStandardOutput ? "what was written to standard output is incomplete"
                                      : "nothing was written"));
  }
  if (toStandardOutput) {
    io.out.flush();
    if (!writeFailure.ok() || !io.out) {
      return Fail(io, kExitFailed, "cannot write the database to standard output");
    }
    return kExitSuccess;
  }
  if (!writeFailure.ok()) {
    if (writeFailure.IsExists()) {
      return Fail(io, kExitFailed,
                  "not written: " + description::TerminalText(output) +
                      " exists (give --replace to replace it)");
    }
    return Fail(io, kExitFailed,
                "cannot write " + description::TerminalText(output) + ": " +
                    description::TerminalText(SystemReason(writeFailure)));
  }
  io.out << "Fetched \"" << description::TerminalText(database) << "\" (" << copied << " bytes, "
         << description::TerminalText(fileName) << ") to " << description::TerminalText(output)
         << ".\n";
  return kExitSuccess;
}

}  // namespace hotsync::program
