// The opener: hands an address or a folder to the user's default program.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "records/result.hpp"

namespace shell::services {

enum class OpenerError { InvalidAddress, NotFound, NoHandler, LaunchFailed, HandlerEnded };

std::string_view message(OpenerError error);

class Opener {
 public:
  using Opened = std::function<void(records::Result<void, OpenerError>)>;

  virtual ~Opener() = default;
  // Answers `done` once, on the main loop: at once when the address cannot
  // be handed over, otherwise once it is clear the program took it.
  virtual void open_url(const std::string& url, Opened done) = 0;
  // An absolute path of a folder (or a file) on this machine.
  virtual records::Result<void, OpenerError> open_path(const std::string& path) = 0;
};

}  // namespace shell::services
