// What a join says when the session's game program is not in its folder:
// which program is missing, and where the player sets it up.
#pragma once

#include <string>

#include "records/enums.hpp"

namespace app::join {

std::string missing_program_text(records::EngineChoice engine);

}  // namespace app::join
