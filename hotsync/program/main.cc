// The hotsync program; see program.h.
#include <csignal>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "hotsync/program/program.h"
#include "platform/env.h"

int main(int argc, char** argv) {
#if defined(SIGPIPE)
  // A synchronization goes on when whoever reads its log goes away (hotsync sync | head):
  // the output then fails quietly instead of ending the process half-way.
  std::signal(SIGPIPE, SIG_IGN);
#endif
#if defined(SIGXFSZ)
  // A file past the size limit (ulimit -f) fails its write with EFBIG, which is reported and
  // loses nothing, instead of ending the process in the middle of a synchronization.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  // Handheld and desktop text is shown decoded, in UTF-8.
  vornsync::platform::UseUtf8Terminal();
  try {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    int status = hotsync::program::RunProgram(args, {std::cin, std::cout, std::cerr});
    std::cout.flush();
    return status;
  } catch (const std::exception& e) {
    std::cerr << "hotsync: stopped by an internal error: " << e.what() << "\n";
  } catch (...) {
    std::cerr << "hotsync: stopped by an internal error\n";
  }
  return hotsync::program::kExitFailed;
}
