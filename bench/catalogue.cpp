// The catalogue's two costs that grow with outside input:
//
// 1. `clean_text` beside libxml2's HTML parser (htmlReadMemory, then the
//    root's text) on the same bytes in the same run: 4 MiB of
//    description-like markup, its first 1 MiB (to see how the time grows with
//    the input), and three adversarial inputs: an unclosed "<" before 1 MiB
//    of text, 1 MiB of "&amp;amp;...", and a million short lines. Best of 9.
//    Goals: >= 2x libxml2 on every input; 4x the input within 4.4x the time.
//
// 2. Twenty 48-map pages browsed from a loopback TLS fake against a game
//    folder of 500 packages: per page the transfer's own time (the same
//    request through the one HTTP client, i.e. libcurl), the map index's
//    time inside the browse, and the rest: the same body decoded, turned
//    into entries (text cleaning, addresses), given their states against the
//    browse's context and written as the page's JSON, timed on its own. The
//    whole browse's time is printed beside them. Goal: the rest <= 5 ms.
//
//   build/bench/bench_catalogue
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <zip.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/catalogue/browse.hpp"
#include "app/installed/record.hpp"
#include "app/session/index_installed_packages.hpp"
#include "app/session/program_context.hpp"
#include "core/content/catalogue/clean_text.hpp"
#include "host/http/async.hpp"
#include "tests/fakes/https_fake.hpp"
#include "tests/fakes/temp_folder.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double best_of(int rounds, const std::function<void()>& run) {
  double best = 1e18;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    run();
    best = std::min(best, ms_since(start));
  }
  return best;
}

std::size_t sink = 0;

void clean_once(const std::string& text) {
  const auto cleaned = core::content::catalogue::clean_text(text);
  sink += cleaned ? cleaned->size() : 0;
}

void libxml_once(const std::string& text) {
  htmlDocPtr doc = htmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                  HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  if (doc == nullptr) return;
  if (xmlNodePtr root = xmlDocGetRootElement(doc)) {
    xmlChar* content = xmlNodeGetContent(root);
    if (content != nullptr) {
      sink += xmlStrlen(content);
      xmlFree(content);
    }
  }
  xmlFreeDoc(doc);
}

// Markup as the catalogue's descriptions are written: paragraphs, bold and
// italic runs, links, line breaks, entities and some white space.
std::string description_like(std::size_t size) {
  static const char* const pieces[] = {
      "<p>Storm the <b>harbour</b> at dawn &amp; hold the docks.</p>\n",
      "<p>Two &lt;objectives&gt;: the <i>radar</i> and the bridge.<br/>Spawn   points fixed.</p>\n",
      "<div class=\"note\">Made by <a href=\"https://example.invalid/u/7\">Ann</a> &quot;Bo&quot; &#169; 2004</div>\n",
      "<ul><li>Allies: 16</li><li>Axis: 16</li></ul>\r\n",
      "Plain text line with no tags, only words and numbers 12345 &nbsp; here.\n",
  };
  std::string out;
  out.reserve(size + 200);
  for (std::size_t i = 0; out.size() < size; ++i) out += pieces[(i * 7 + i / 3) % 5];
  out.resize(size);
  return out;
}

void compare(const char* name, const std::string& text, double* ours_out = nullptr) {
  // One untimed run each first, so that neither pays for the allocator's
  // first pages.
  clean_once(text);
  libxml_once(text);
  const double ours = best_of(9, [&] { clean_once(text); });
  const double theirs = best_of(9, [&] { libxml_once(text); });
  std::printf("%-34s %8.2f MiB  clean_text %8.2f ms  libxml2 %8.2f ms  ratio %5.2fx\n", name,
              static_cast<double>(text.size()) / (1024.0 * 1024.0), ours, theirs, theirs / ours);
  if (ours_out) *ours_out = ours;
}

// ---- the browse ----

std::string map_record(std::size_t page, std::size_t i) {
  const std::string n = std::to_string(page * 48 + i);
  return R"({"nid":)" + n + R"(,"vid":1)" + n + R"(,"title":"Map <b>number</b> )" + n + R"(","mapName":"obj/bench_)" +
         n + R"(","mapCreator":"Author &amp; co )" + n + R"(","mapDescription":")" + description_like(1200) +
         R"(","mapsTheme":"Normandy","featureModes":"Objective","mapSize":"Large","mapFileTested":"yes",)"
         R"("downloads":)" +
         n + R"(,"images":["shots/)" + n + R"(-1.jpg","shots/)" + n + R"(-2.jpg","/shots/)" + n +
         R"(-3.jpg"],"added":1700000000000,"rating":4.5,"mapFile":{"filename":"bench_)" + n +
         R"(.pk3","filesize":123456,"downloadLink":"https://files.invalid/)" + n + R"(.pk3"}})";
}

std::string json_escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (c == '\r') {
      out += "\\r";
      continue;
    }
    out += c;
  }
  return out;
}

std::string page_body(std::size_t page) {
  std::string body = R"({"content":[)";
  for (std::size_t i = 0; i < 48; ++i) {
    std::string record = map_record(page, i);
    // The description is markup with quotes and line breaks: escape it.
    const auto start = record.find(R"("mapDescription":")") + 18;
    const auto end = record.find(R"(","mapsTheme")");
    record = record.substr(0, start) + json_escaped(record.substr(start, end - start)) + record.substr(end);
    body += (i ? "," : "") + record;
  }
  return body + R"(],"totalElements":960,"last":)" + (page == 19 ? "true" : "false") + "}";
}

// 500 small packages of one map each, in the game's main folder.
void write_packages(const fs::path& main) {
  for (int i = 0; i < 500; ++i) {
    const auto path = main / ("pak_" + std::to_string(i) + ".pk3");
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    const std::string bsp = "2015" + std::string(64, 'x');
    zip_source_t* source = zip_source_buffer(zip, bsp.data(), bsp.size(), 0);
    zip_file_add(zip, ("maps/dm/bench_" + std::to_string(i) + ".bsp").c_str(), source, ZIP_FL_OVERWRITE);
    zip_close(zip);
  }
}

}  // namespace

int main() {
  std::printf("-- clean_text beside libxml2 (best of 9)\n");
  const std::string four = description_like(4 * 1024 * 1024);
  const std::string one = four.substr(0, 1024 * 1024);
  double t_one = 0, t_four = 0;
  compare("description-like, 1 MiB", one, &t_one);
  compare("description-like, 4 MiB", four, &t_four);
  std::printf("growth: 4x the input took %.2fx the time (goal <= 4.4x)\n", t_four / t_one);
  compare("unclosed \"<\" then 1 MiB of text", "<" + std::string(1024 * 1024, 'a'));
  std::string amps = "&";
  while (amps.size() < 1024 * 1024) amps += "amp;";
  compare("1 MiB of \"&amp;amp;...\"", amps);
  std::string lines;
  lines.reserve(4 * 1000000);
  for (int i = 0; i < 1000000; ++i) lines += "ab\n";
  compare("a million short lines", lines);

  std::printf("-- twenty 48-map pages over loopback TLS, 500 packages in the folder\n");
  fakes::HttpsFake fake([](fakes::HttpsFake::Exchange& exchange) {
    const auto& path = exchange.request().path;
    const auto at = path.find("page=");
    const std::size_t page = at == std::string::npos ? 0 : std::stoul(path.substr(at + 5));
    exchange.send(fakes::HttpsFake::answer(200, page_body(page), {{"Content-Type", "application/json"}}));
  });
  fakes::TempFolder folder;
  const auto ca = folder.write("ca.pem", fake.ca_pem());
  const auto game = folder / "game";
  fs::create_directories(game / "main");
  std::ofstream(game / "MOHAA.exe") << "not a known build";
  std::ofstream(game / "openmohaa") << "engine";
  write_packages(game / "main");

  asio::thread_pool blocking(2);
  const app::session::ProgramContext program;
  records::Session session{game.string(), records::EngineChoice::Openmohaa, records::TargetGame::AlliedAssault};
  double index_ms = 0;
  app::installed::BrowseContext last_context;
  app::catalogue::BrowseServices services;
  services.blocking = blocking.get_executor();
  services.mohdb_api = fake.base_address();
  services.ca_file = ca.string();
  services.sites = {"site.invalid", fake.base_address(), "127.0.0.1"};
  services.context = [&](const records::Session& s, records::CatalogueKind) {
    app::installed::BrowseContext context;
    const auto start = Clock::now();
    auto index = app::session::index_installed_packages(s, program.context());
    index_ms = ms_since(start);
    if (!index) return records::Result<app::installed::BrowseContext, std::string>(records::Err{std::string("index")});
    context.index = std::move(*index);
    context.folders = {game / "main"};
    for (const auto& item : fs::directory_iterator(game / "main"))
      if (auto name = app::installed::collect_package_name(item.path().filename().string()))
        context.package_names.push_back(*name);
    std::sort(context.package_names.begin(), context.package_names.end());
    last_context = context;
    return records::Result<app::installed::BrowseContext, std::string>(std::move(context));
  };
  auto http = host::http::Client::create({"bench", ca.string()});
  if (!http) return 1;

  std::vector<double> transfers, indexes, rests, totals;
  app::catalogue::CatalogueState state;
  for (std::size_t page = 0; page < 20; ++page) {
    // The transfer alone, through the same client.
    host::http::Request request;
    request.url = fake.base_address() + "/api/external/v1/maps?size=48&page=" + std::to_string(page);
    request.max_body = 16 * 1024 * 1024;
    auto start = Clock::now();
    std::string body;
    {
      asio::io_context io;
      auto future =
          asio::co_spawn(io, host::http::fetch_text_on(blocking.get_executor(), *http, request), asio::use_future);
      io.run();
      auto answer = future.get();
      if (!answer) return 1;
      body = std::move(answer->body);
    }
    const double transfer = ms_since(start);

    app::catalogue::BrowseRequest ask{
        session, records::CatalogueKind::Map, "", records::CatalogueSort::Popular, std::nullopt, page};
    start = Clock::now();
    std::string json;
    {
      asio::io_context io;
      auto future = asio::co_spawn(io, app::catalogue::browse_catalogue(services, ask, state), asio::use_future);
      io.run();
      auto result = future.get();
      if (!result || result->entries.size() != 48) {
        std::fprintf(stderr, "the browse failed: %s\n", result ? "short page" : result.error().c_str());
        return 1;
      }
      json = app::catalogue::write_page(*result).value_or("");
    }
    const double total = ms_since(start);

    // The rest, on its own: the same body through the browse's other steps.
    start = Clock::now();
    auto decoded = core::content::catalogue::read_browse_map_page(body);
    if (!decoded) return 1;
    std::vector<core::content::catalogue::CatalogueEntry> entries;
    for (auto& record : decoded->content)
      if (auto entry = core::content::catalogue::entry_from_map(std::move(record), services.sites))
        entries.push_back(std::move(*entry));
    app::catalogue::CataloguePage again;
    again.entries = app::catalogue::items_with_state(entries, last_context);
    sink += app::catalogue::write_page(again).value_or("").size();
    const double rest = ms_since(start);

    transfers.push_back(transfer);
    indexes.push_back(index_ms);
    rests.push_back(rest);
    totals.push_back(total);
    std::printf(
        "page %2zu: transfer %6.2f ms  map index %6.2f ms  rest %5.2f ms  whole browse %6.2f ms  (%zu bytes out)\n",
        page, transfer, index_ms, rest, total, json.size());
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  std::printf(
      "median: transfer %.2f ms, map index %.2f ms, rest %.2f ms (goal <= 5 ms), whole browse %.2f ms; "
      "worst rest %.2f ms\n",
      median(transfers), median(indexes), median(rests), median(totals), *std::max_element(rests.begin(), rests.end()));
  blocking.join();
  return sink == 42 ? 3 : 0;
}
