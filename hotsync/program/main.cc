// The hotsync program; see program.h.
#include <iostream>
#include <string>
#include <vector>

#include "hotsync/program/program.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  int status = hotsync::program::RunProgram(args, {std::cin, std::cout, std::cerr});
  std::cout.flush();
  return status;
}
