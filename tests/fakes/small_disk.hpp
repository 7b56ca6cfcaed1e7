// A small disk for the tests of a full disk: a file system of 64 KiB
// (tmpfs) over a folder, seen by a child process alone. The child has a
// user and a mount namespace of its own, so no privilege is needed; where
// this machine makes no namespaces the test skips.
//
//   auto said = fakes::on_small_disk(folder, [&] { return what_the_code_said(); });
//   if (!said && said.error() == fakes::SmallDiskError::NoNamespaces) GTEST_SKIP() << message(said.error());
//   ASSERT_TRUE(said) << message(said.error());
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "records/result.hpp"

namespace fakes {

enum class SmallDiskError {
  NoNamespaces,  // the machine refuses the namespaces or the mount
  ChildFailed,   // the child ended otherwise than with its answer
};

std::string_view message(SmallDiskError error);

// Runs `work` in a child that sees the small disk mounted at `mount` (a
// folder that exists) and gives what `work` returned. The child lives two
// minutes at the most; the folder keeps what it held for everyone else.
records::Result<std::string, SmallDiskError> on_small_disk(const std::filesystem::path& mount,
                                                           const std::function<std::string()>& work);

}  // namespace fakes
