// q2mods: stage, check, launch and clean a mods root.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return q2cli::run_cli(args, std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1);
}
