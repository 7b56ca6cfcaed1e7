// Reading and writing a 4 MiB document shaped like a page of the catalogue
// service: our value type against nlohmann's own DOM parse of the same
// bytes, the typed record reader, and both writers.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/json/json.hpp"

namespace json = records::json;

namespace {

struct FileWire {
  std::optional<std::string> filename;
  std::optional<std::uint64_t> size;
  std::optional<std::string> url;
};
// The tag's template argument makes this unnamed namespace an associated one, so
// argument-dependent lookup can find the overload from library code that never names it.
constexpr auto json_shape(json::Of<FileWire>) {
  using json::field;
  return json::record<FileWire>("FileWire", field("filename", &FileWire::filename), field("size", &FileWire::size),
                                field("url", &FileWire::url));
}

struct MapWire {
  std::uint64_t nid = 0;
  std::optional<std::string> vid;
  std::optional<std::string> title;
  std::optional<std::string> map_name;
  std::optional<std::string> description;
  std::vector<std::string> images;
  std::optional<double> rating;
  std::optional<std::uint64_t> downloads;
  std::optional<std::uint64_t> added;
  std::optional<FileWire> map_file;
};
constexpr auto json_shape(json::Of<MapWire>) {
  using json::field;
  // The JSON key is given apart from the member pointer: "mapName" fills map_name and "mapFile"
  // fills the nested FileWire. Renaming a member leaves the wire format alone, while changing a
  // string here must be matched in page_text().
  return json::record<MapWire>("MapWire", field("nid", &MapWire::nid), field("vid", &MapWire::vid),
                               field("title", &MapWire::title), field("mapName", &MapWire::map_name),
                               field("description", &MapWire::description), field("images", &MapWire::images),
                               field("rating", &MapWire::rating), field("downloads", &MapWire::downloads),
                               field("added", &MapWire::added), field("mapFile", &MapWire::map_file));
}

// The generated text puts totalElements and last ahead of content, so the reader meets the keys in
// another order than the shape below lists them.
struct PageWire {
  std::vector<MapWire> content;
  std::uint64_t total_elements = 0;
  bool last = false;
};
constexpr auto json_shape(json::Of<PageWire>) {
  using json::field;
  return json::record<PageWire>("PageWire", field("content", &PageWire::content),
                                field("totalElements", &PageWire::total_elements), field("last", &PageWire::last));
}

// A page of map records, about 4 MiB of compact JSON.
const std::string& page_text() {
  // Built on the first call and shared afterwards. Each benchmark calls this before its loop,
  // which keeps the generation out of the timings.
  static const std::string text = [] {
    std::string s = R"({"totalElements":123456,"last":false,"content":[)";
    // The size is tested before a record is added, so the text ends past 4 MiB by less than one
    // record plus the closing brackets.
    for (int i = 0; s.size() < 4u * 1024 * 1024; ++i) {
      if (i) s += ',';
      const std::string n = std::to_string(i);
      s += R"({"nid":)" + n + R"(,"vid":"v)" + n + R"(","title":"Stalingrad \"Red October\" )" + n +
           R"(","mapName":"obj/obj_team)" + n + R"(","description":"A long objective map with snow, tanks\nand a )" +
           R"(river crossing \u00e9 through the ruined factory district.","images":["/files/maps/)" + n +
           R"(/shot1.jpg","/files/maps/)" + n + R"(/shot2.jpg"],"rating":)" + std::to_string(3.0 + (i % 20) / 10.0) +
           R"(,"downloads":)" + std::to_string(1000 + i * 7) + R"(,"added":)" + std::to_string(1600000000000 + i) +
           R"(,"mapFile":{"filename":"obj_team)" + n + R"(.pk3","size":)" + std::to_string(2000000 + i) +
           R"(,"url":"https://example.invalid/f/)" + n + R"(.pk3"},"unused":{"tags":["a","b"],"flag":true}})";
    }
    s += "]}";
    return s;
  }();
  return text;
}

void ReadValue(benchmark::State& state) {
  const std::string& text = page_text();
  for (auto _ : state) {
    // The result lives inside the loop body, so freeing it is timed along with the parse, here and
    // in the two readers below.
    auto v = json::parse(text);
    if (!v) state.SkipWithError(v.error().c_str());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void NlohmannDom(benchmark::State& state) {
  const std::string& text = page_text();
  for (auto _ : state) {
    // Needs no error check: by default nlohmann's parse throws on malformed input.
    auto v = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void ReadRecord(benchmark::State& state) {
  const std::string& text = page_text();
  for (auto _ : state) {
    auto page = json::read_text<PageWire>(text);
    if (!page) state.SkipWithError(page.error().c_str());
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void WriteCompact(benchmark::State& state) {
  const json::Value value = json::parse(page_text()).value();
  for (auto _ : state) {
    auto text = json::write_compact(value);
    benchmark::DoNotOptimize(text);
  }
  // The rate counts the source text's bytes, not those written. WritePretty and WriteRecord do the
  // same, so the three rates compare time per document even though their outputs differ in length.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page_text().size()));
}

void WritePretty(benchmark::State& state) {
  const json::Value value = json::parse(page_text()).value();
  for (auto _ : state) {
    auto text = json::write_pretty(value);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page_text().size()));
}

void WriteRecord(benchmark::State& state) {
  // PageWire has no member for "unused", so this writer puts out less than WriteCompact does from
  // the full value.
  const PageWire page = json::read_text<PageWire>(page_text()).value();
  for (auto _ : state) {
    auto text = json::write_compact(page);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page_text().size()));
}

// SideBySide looks up "ReadValue" and "NlohmannDom" by these function names and prints their times
// as ms, so a rename or another unit here must be carried over there.
BENCHMARK(ReadValue)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannDom)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(WritePretty)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteRecord)->Unit(benchmark::kMillisecond);

// Prints the runs as usual, then our read beside nlohmann's parse.
class SideBySide : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // Plain runs have an empty aggregate name. With repetitions the mean is reported after them
      // under the same function name and replaces the last one: runs of 30 and 34 ms leave 32.
      // Median and deviation rows are passed over.
      if (r.aggregate_name.empty() || r.aggregate_name == "mean")
        times_[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto ours = times_.find("ReadValue");
    auto theirs = times_.find("NlohmannDom");
    // A benchmark filter can leave either one out, and then no comparison is printed. The last
    // test keeps the ratio from dividing by zero.
    if (ours == times_.end() || theirs == times_.end() || theirs->second <= 0) return;
    // Below 1 our read is the faster: 30 ms against 24 ms gives 1.25. The goal is only printed and
    // does not affect the exit code.
    std::printf("\n%zu bytes: our read %.2f ms, nlohmann DOM parse %.2f ms, ratio %.2f (goal <= 1.5)\n",
                page_text().size(), ours->second, theirs->second, ours->second / theirs->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // Removes the flags it knows from argv, so whatever remains is reported as unrecognized by the
  // next call.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SideBySide reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
