// The opener through GIO's default handlers (the desktop's mimeapps lists
// and .desktop files).
#pragma once

#include "shell/services/opener.hpp"

namespace shell::services {

class GioOpener final : public Opener {
 public:
  records::Result<void, OpenerError> open_url(const std::string& url) override;
  records::Result<void, OpenerError> open_path(const std::string& path) override;
};

}  // namespace shell::services
