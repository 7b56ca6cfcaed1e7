// The remembered master lists file: for each game, the query endpoints the
// master listed the last time it answered, as "a.b.c.d:port" texts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "records/enums.hpp"
#include "records/json/record.hpp"

namespace records {

struct RememberedFile {
  // The format version; written as 1, read but never compared.
  std::uint32_t v = 0;
  // Each game's endpoints in the master's order; texts that do not read as
  // addresses are kept as they are.
  std::map<TargetGame, std::vector<std::string>> games;
};

constexpr auto json_shape(json::Of<RememberedFile>) {
  using json::field;
  return json::record<RememberedFile>("RememberedFile", field("v", &RememberedFile::v),
                                      field("games", &RememberedFile::games));
}

}  // namespace records
