#include "hotsync/program/typed_folders.h"

#include "hotsync/description/text_escape.h"
#include "hotsync/services/home.h"

namespace hotsync::program {
namespace {

std::string WhyNoFolder(const std::string& path) {
  return services::Exists(path) ? "it is a file, not a directory" : "no such directory";
}

}  // namespace

int CheckTypedHome(const GlobalOptions& global, const std::string& home, bool create,
                   const std::string& howToCreate, ProgramIo io) {
  if (global.home.empty() || create || services::IsDirectory(home)) return kExitSuccess;
  return Fail(io, kExitUsage,
              "no home at " + description::PathText(home) + " (" + WhyNoFolder(home) +
                  (services::Exists(home) ? "" : "; " + howToCreate) + ")");
}

int CheckTypedFolders(const GlobalOptions& global, const std::string& home, const CommandLine& line,
                      ProgramIo io) {
  const bool listen = line.Has("--listen");
  if (int status = CheckTypedHome(global, home, !listen && line.Has("--create"),
                                  listen ? "make it first" : "give --create to make it", io);
      status != kExitSuccess) {
    return status;
  }
  const std::string desktop = line.Value("--desktop");
  if (line.Has("--desktop") && !services::IsDirectory(desktop)) {
    return Fail(io, kExitUsage,
                "no desktop folder at " + description::PathText(desktop) + " (" +
                    WhyNoFolder(desktop) + ")");
  }
  return kExitSuccess;
}

}  // namespace hotsync::program
