// The opener: hands an address or a folder to the user's default program.
#pragma once

#include <string>
#include <string_view>

#include "records/result.hpp"

namespace shell::services {

enum class OpenerError { InvalidAddress, NotFound, NoHandler, LaunchFailed };

std::string_view message(OpenerError error);

class Opener {
 public:
  virtual ~Opener() = default;
  virtual records::Result<void, OpenerError> open_url(const std::string& url) = 0;
  // An absolute path of a folder (or a file) on this machine.
  virtual records::Result<void, OpenerError> open_path(const std::string& path) = 0;
};

}  // namespace shell::services
