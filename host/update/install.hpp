// Installing a verified package: the package is the new version's single
// executable, written over the running one, which then starts again.
//
// Only where the running executable (/proc/self/exe, links resolved) lives
// in a folder whose owner is our effective uid: elsewhere the program was
// installed by someone else (a package manager, an administrator) and is
// left to them. The package, read from its staging file in pieces, goes to
// a temporary file in that folder (mode 0755, synced) that is renamed over
// the executable (host/atomic_file); a failure leaves the old program as it
// was and no temporary file.
//
// The restart: before the replacement a relauncher is forked. It leaves our
// session (setsid) and blocks reading a pipe whose write end only this
// process holds; when this process ends, the read sees the end of the pipe,
// the relauncher waits until it is no longer our child (every file of ours
// is then closed, the second-start guard's lock among them) and runs the
// new executable with no arguments. A failed replacement tells it to give
// up instead. Between fork and exec it makes only async-signal-safe calls.
// The new program gets the arguments this one was started with (read from
// /proc/self/cmdline), so a start in the background comes back in the
// background.
//
// `check_owner` is the folder test alone, so that an update is refused
// before its package is fetched.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/atomic_file.hpp"
#include "host/update/error.hpp"
#include "records/result.hpp"

namespace host::update {

struct InstallTarget {
  std::filesystem::path executable;    // absolute, links resolved
  uid_t user = 0;                      // who may replace it: our effective uid
  std::vector<std::string> arguments;  // what the program was started with, after its name
};

// The arguments of a command line as /proc/<pid>/cmdline holds it (each
// followed by a NUL), after the program's name; a last one without its NUL
// counts too. At most `max_arguments` are kept.
std::vector<std::string> arguments_after_name(std::string_view cmdline, std::size_t max_arguments = 4096);

// The running executable, our effective uid and our arguments.
records::Result<InstallTarget, UpdateError> running_program();

// Nothing when the target's folder is owned by its user; `NotOwner` naming
// the folder otherwise, or an `Install` failure when it cannot be read.
records::Result<void, UpdateError> check_owner(const InstallTarget& target);

// Replaces the target with the package in the file `package` and arms the
// restart for when this process ends. The caller then ends the program.
records::Result<void, UpdateError> install_package(const std::filesystem::path& package, const InstallTarget& target,
                                                   FileOps& ops = system_file_ops());

}  // namespace host::update
