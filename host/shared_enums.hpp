// The two shared enumerations the host profile and the launch layer name,
// taken from records/ (which also gives their wire forms).
#pragma once

#include "records/enums.hpp"

namespace host {

// The game being started, in its fixed order (also its number on the
// open-source engine's command line).
using TargetGame = records::TargetGame;

// The engine that runs the game.
using EngineChoice = records::EngineChoice;

}  // namespace host
