// The session that every server-facing command takes: the game folder as
// the page holds it, the engine and the game in force.
#pragma once

#include <string>

#include "records/enums.hpp"
#include "records/json/record.hpp"

namespace records {

struct Session {
  std::string path;  // any text, the empty text included
  EngineChoice engine;
  TargetGame game;

  friend bool operator==(const Session& a, const Session& b) {
    return a.path == b.path && a.engine == b.engine && a.game == b.game;
  }
};

constexpr auto json_shape(json::Of<Session>) {
  using json::field;
  return json::record<Session>("Session", field("path", &Session::path), field("engine", &Session::engine),
                               field("game", &Session::game));
}

}  // namespace records
