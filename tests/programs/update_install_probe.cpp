// A stand-in for the program that updates itself: installs the package file
// it is given over its own executable through the updater's install step,
// and ends. The package, started again with the probe's own arguments once
// this process has ended, shows what it found.
//
//   update-install-probe PACKAGE [UID]
//
// UID stands in for our effective uid (a folder that is not ours). Prints
// "installed", or the updater's error text with status 3.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/update/install.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: update-install-probe PACKAGE [UID]\n");
    return 2;
  }
  const std::string package = argv[1];
  auto target = host::update::running_program();
  if (!target) {
    std::printf("%s\n", target.error().text().c_str());
    return 3;
  }
  if (argc > 2) target->user = static_cast<uid_t>(std::strtoul(argv[2], nullptr, 10));
  ::setenv("QUILLMAR_PROBE_OLD_PID", std::to_string(::getpid()).c_str(), 1);
  auto installed = host::update::install_package(package, *target);
  if (!installed) {
    std::printf("%s\n", installed.error().text().c_str());
    return 3;
  }
  std::printf("installed\n");
  return 0;
}
