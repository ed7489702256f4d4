// Where the host program keeps its settings on POSIX systems (see program_settings.h): a home
// folder in the user's home, and no registry of the system (the program keeps a registry file).
#include <memory>
#include <string>

#include "platform/env.h"
#include "platform/program_settings.h"

namespace vornsync::platform {

std::string DefaultProgramHome() {
  const std::string user = UserHomeFolder();
  return user.empty() ? "" : user + "/.vornsync";
}

std::unique_ptr<UserRegistry> OpenSystemUserRegistry() { return nullptr; }

}  // namespace vornsync::platform
