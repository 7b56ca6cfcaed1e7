// The Windows runner's verdicts file, "windows-runner.json", and a runner
// script's text: the record, the whole loader over a file holding these
// bytes, and the paths taken from a script. Verdicts it reads write back as
// a text that reads as the same verdicts; a script gives at most the cap of
// absolute paths, each once.
#include <algorithm>
#include <fstream>

#include "platform/engine/runner_verdict.hpp"
#include "tests/fakes/temp_folder.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace engine = platform::engine;
  const auto bytes = fuzz::bytes_of(data, size);
  fuzz::read_record<engine::RunnerVerdicts>(bytes);

  static const fakes::TempFolder folder;
  const auto file = folder / "windows-runner.json";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.good());
  }
  const auto loaded = engine::load_runner_verdicts(file);
  FUZZ_CHECK(loaded.problem.empty() || loaded.verdicts.verdicts.empty());
  if (loaded.problem.empty()) {
    if (auto text = records::json::write_pretty(loaded.verdicts)) {
      auto again = records::json::read_text<engine::RunnerVerdicts>(*text);
      FUZZ_CHECK(again && *again == loaded.verdicts);
    }
  }

  const auto paths = engine::script_paths(bytes);
  FUZZ_CHECK(paths.size() <= engine::max_runner_script_paths);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    FUZZ_CHECK(paths[i].size() > 1 && paths[i].front() == '/');
    FUZZ_CHECK(std::count(paths.begin(), paths.end(), paths[i]) == 1);
  }
  return 0;
}
