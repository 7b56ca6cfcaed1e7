// "remembered-servers.json" as the browse reads it: the file's record and
// each game's endpoints.
#include <fstream>

#include "app/servers/remembered.hpp"
#include "records/remembered_servers.hpp"
#include "tests/fakes/temp_folder.hpp"
#include "tests/fuzz/fuzz_check.hpp"

// Puts the input through the record round trip, then stores it as a file and compares the endpoint
// texts in it with the endpoints read from them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = fuzz::bytes_of(data, size);
  fuzz::read_record<records::RememberedFile>(bytes);

  static const fakes::TempFolder folder;
  const auto path = folder / app::servers::remembered_file_name;
  {
    // The folder is static and shared by later runs, so trunc drops the previous input; the block
    // closes the file before it is read.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.good());
  }
  const app::servers::RememberedServers store(path);
  const auto file = app::servers::read_remembered_file(store);
  std::size_t texts = 0;
  for (const auto& [game, endpoints] : file.games) texts += endpoints.size();
  std::size_t read = 0;
  for (auto game : records::TargetGame::all) read += app::servers::remembered_master_list(store, game).size();
  // A bound on the totals over the games: 3 texts may give 0 to 3 endpoints, never 4.
  FUZZ_CHECK(read <= texts);
  return 0;
}
