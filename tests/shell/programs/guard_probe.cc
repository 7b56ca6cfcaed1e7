// A small program around the second-start guard, for the guard's tests.
//   guard-probe <folder> <hold-ms> [args...]
// Prints "primary" when it became the running copy, then one line
// "second <working folder>|<arg>|<arg>..." per hand-over while it holds on;
// prints "forwarded" when it handed its own arguments over.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "shell/single_instance.hpp"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  shell::SecondStart mine;
  for (int i = 3; i < argc; ++i) mine.args.emplace_back(argv[i]);
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) mine.working_folder = cwd;
  // The guard may hand a start over as soon as it listens, before acquire()
  // has returned here: its lines wait until "primary" is out.
  std::mutex out;
  std::unique_lock held(out);
  auto outcome = shell::InstanceGuard::acquire(argv[1], mine, [&out](shell::SecondStart start) {
    std::string line = "second " + start.working_folder;
    for (const auto& arg : start.args) line += "|" + arg;
    std::lock_guard lock(out);
    std::printf("%s\n", line.c_str());
  });
  if (!outcome) {
    std::printf("error %s\n", std::string(shell::message(outcome.error())).c_str());
    return 1;
  }
  if (std::holds_alternative<shell::InstanceGuard::Forwarded>(*outcome)) {
    std::printf("forwarded\n");
    return 0;
  }
  std::printf("primary\n");
  held.unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
  return 0;
}
