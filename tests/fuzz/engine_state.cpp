// A game folder's engine state file, ".quillmar-engines/state.json": the
// record, and the whole reader with its format check. A state it reads
// writes back as a text that reads as the same state.
#include <fstream>

#include "platform/engine/state_file.hpp"
#include "tests/fakes/temp_folder.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace engine = platform::engine;
  const auto bytes = fuzz::bytes_of(data, size);
  fuzz::read_record<records::StateFile>(bytes);

  static const fakes::TempFolder game_folder;
  static const bool made = std::filesystem::create_directories(engine::engines_folder(game_folder.path()));
  (void)made;
  {
    std::ofstream out(engine::state_file_path(game_folder.path()), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.good());
  }
  auto state = engine::read_engine_state(game_folder.path());
  if (!state || !*state) return 0;
  auto text = engine::engine_state_text(**state);
  if (!text) return 0;  // text that is not UTF-8 is refused on writing
  auto again = records::json::read_text<records::StateFile>(*text);
  FUZZ_CHECK(again && *again == **state);
  return 0;
}
