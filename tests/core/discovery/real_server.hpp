// The replies of a real OpenMoHAA server and a real master, as captured
// (tests/data/real-server): the three parts of a 20-player "\status\"
// reply, a one-part reply of an empty server, a 20-player getstatus reply,
// and the master's refusal of a wrong validation.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fakes/fake_game_server.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace tests {

inline std::string real_server_reply(std::string_view name) {
  return ::fakes::read_file(std::filesystem::path(QUILLMAR_SOURCE_DIR) / "tests/data/real-server" / std::string(name));
}

// "status-20-players.1.bin" to ".3.bin": queryid 5.1, 5.2 and 5.3.
inline std::vector<std::string> real_status_parts() {
  return {real_server_reply("status-20-players.1.bin"), real_server_reply("status-20-players.2.bin"),
          real_server_reply("status-20-players.3.bin")};
}

// The pairs of the captured 20-player reply in the order the server sent
// them, without "\queryid\" and "\final\"; without "hostport" too when
// `with_host_port` is false.
inline fakes::Pairs real_status_pairs(bool with_host_port = true) {
  std::string text;
  for (const auto& part : real_status_parts()) text += part.substr(0, part.rfind("\\queryid\\"));
  std::vector<std::string> pieces;
  for (std::size_t start = 1; start <= text.size();) {
    const std::size_t cut = std::min(text.find('\\', start), text.size());
    pieces.push_back(text.substr(start, cut - start));
    start = cut + 1;
  }
  fakes::Pairs pairs;
  for (std::size_t i = 0; i + 1 < pieces.size() && pieces[i] != "final"; i += 2) {
    if (with_host_port || pieces[i] != "hostport") pairs.emplace_back(pieces[i], pieces[i + 1]);
  }
  return pairs;
}

}  // namespace tests
