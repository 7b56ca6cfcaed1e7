// The opener through GIO's default handlers (the desktop's mimeapps lists
// and .desktop files).
//
// A handler that starts is not yet an address opened: a browser that cannot
// run here (no display it can use, a sandbox it is refused) ends at once
// with a failure and shows nothing. So the handler of an address is started
// as our own child and watched for a while: ending with a failure within
// `settle` is the opener's failure; still running then, or ended well (a
// browser that handed the address to its running copy), is success.
#pragma once

#include <chrono>

#include "shell/services/opener.hpp"

namespace shell::services {

class GioOpener final : public Opener {
 public:
  explicit GioOpener(std::chrono::milliseconds settle = std::chrono::seconds(3)) : settle_(settle) {}

  void open_url(const std::string& url, Opened done) override;
  records::Result<void, OpenerError> open_path(const std::string& path) override;

 private:
  std::chrono::milliseconds settle_;
};

}  // namespace shell::services
