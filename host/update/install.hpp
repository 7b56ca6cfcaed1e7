// Installing a verified package: the package is the new version's single
// executable, written over the running one, which then starts again.
//
// Only where the running executable (/proc/self/exe, links resolved) lives
// in a folder whose owner is our effective uid: elsewhere the program was
// installed by someone else (a package manager, an administrator) and is
// left to them. The package goes to a temporary file in that folder (mode
// 0755, synced) that is renamed over the executable (host/atomic_file); a
// failure leaves the old program as it was and no temporary file.
//
// The restart: before the replacement a relauncher is forked. It leaves our
// session (setsid) and blocks reading a pipe whose write end only this
// process holds; when this process ends, the read sees the end of the pipe,
// the relauncher waits until it is no longer our child (every file of ours
// is then closed, the second-start guard's lock among them) and runs the
// new executable with no arguments. A failed replacement tells it to give
// up instead. Between fork and exec it makes only async-signal-safe calls.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "host/atomic_file.hpp"
#include "host/update/error.hpp"
#include "records/result.hpp"

namespace host::update {

struct InstallTarget {
  std::filesystem::path executable;  // absolute, links resolved
  uid_t user = 0;                    // who may replace it: our effective uid
};

// The running executable and our effective uid.
records::Result<InstallTarget, UpdateError> running_program();

// Replaces the target with the package and arms the restart for when this
// process ends. The caller then ends the program.
records::Result<void, UpdateError> install_package(std::string_view package, const InstallTarget& target,
                                                   FileOps& ops = system_file_ops());

}  // namespace host::update
