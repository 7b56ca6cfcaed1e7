// Kinds of file-system failure that callers tell apart.
#pragma once

#include <cerrno>
#include <system_error>

namespace host {

// The system refused the change: no permission, or a read-only file system.
// Only these make a folder "protected"; a missing folder, a full disk or an
// input/output error is something else.
inline bool is_permission_refusal(const std::error_code& error) {
  if (error.category() != std::generic_category() && error.category() != std::system_category()) return false;
  const int value = error.value();
  return value == EACCES || value == EPERM || value == EROFS;
}

}  // namespace host
