// content-cli: one operation of the content sources, the package gate or the
// install record, run from outside as later checks run it.
//
//   content-cli [--setting NAME=VALUE]... OP ARGS
//
// Prints {"ok":VALUE} (exit 0) or {"error":TEXT,"code":CODE} (exit 1), CODE
// being the failure's reason code or null; bad usage exits 2.
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "app/installed/record.hpp"
#include "app/installed/removal.hpp"
#include "app/join/content/archive.hpp"
#include "app/join/content/failure_reasons.hpp"
#include "app/join/preview/look_up_wanted_map.hpp"
#include "app/main/build_settings.hpp"
#include "app/startup/leftovers.hpp"
#include "config/build_configuration.hpp"
#include "core/content/trovanex/scan.hpp"
#include "core/mapindex/map_key.hpp"
#include "host/display_path.hpp"
#include "host/local_time.hpp"
#include "host/small_file.hpp"
#include "records/json/json.hpp"
#include "shell/folders.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = records::json;
namespace content = app::join::content;
using Args = std::vector<std::string>;

// The limit handed to the file reader in trovanex_parse: 16 * 1024 * 1024 = 16777216 bytes.
constexpr std::size_t max_list_bytes = 16 * 1024 * 1024;

// Returns the exit code 2, so an operation can hand a wrong argument count straight back with
// "return usage()". The text goes to stderr, which leaves stdout to the JSON answers.
int usage() {
  std::cerr << "usage: content-cli [--setting NAME=VALUE]... OP ARGS\n"
               "  trovanex-parse FILE\n"
               "  scan URL MD5HEX FOLDER...\n"
               "  mohdb-lookup NAME\n"
               "  verify ARCHIVE\n"
               "  install ARCHIVE NAME FOLDER\n"
               "  install-server ARCHIVE NAME FOLDER\n"
               "  record-join ID TITLE PATH\n"
               "  record-list FOLDER...\n"
               "  remove-if-unchanged PATH\n"
               "  finish-removals\n";
  return 2;
}

// The value goes into the output as it stands, without quoting or escaping, so it must already be
// valid JSON: "null" prints {"ok":null}, while a bare path would break the line and has to pass
// through path_json first.
int ok(const std::string& value) {
  std::cout << "{\"ok\":" << value << "}\n";
  return 0;
}

// Unlike ok, this takes plain text: the writer escapes it, so messages may hold quotes or user
// input. The "code" key is written in both cases, with null when there is no reason code, so a
// reader can count on it.
int failed(const std::string& text, std::optional<content::MapDownloadError> code) {
  json::Writer w;
  w.begin_object();
  w.key("error");
  w.string(text);
  w.key("code");
  if (code)
    w.string(content::wire_name(*code));
  else
    w.null();
  w.end_object();
  std::cout << w.take() << "\n";
  return 1;
}

std::string path_json(const fs::path& path) {
  json::Writer w;
  w.string(host::display_path(path));
  return w.take();
}

// Serialising can fail too, and then the answer turns into an error with exit 1 instead of a
// broken "ok" line.
template <class T>
int ok_record(const T& value) {
  auto text = json::write_compact(value);
  if (!text) return failed(text.error(), std::nullopt);
  return ok(*text);
}

// Empty when the application folders cannot be resolved. The callers differ on that: record_list
// shows an empty record, the two removal operations fail, and record_join passes the optional on
// as it is.
std::optional<fs::path> record_path() {
  auto folders = shell::resolve_folders(config::identity().identifier, shell::process_environment());
  if (!folders) return std::nullopt;
  return app::installed::record_path_in(folders->data);
}

int trovanex_parse(const Args& a) {
  if (a.size() != 1) return usage();
  auto bytes = host::read_small_file(a[0], max_list_bytes);
  if (!bytes) return failed(bytes.error().text(), std::nullopt);
  // Invalid UTF-8 is replaced before parsing, so the strings that reach the JSON writer come from
  // cleaned text and not from the raw bytes.
  auto entries = core::content::trovanex::parse_list(host::replace_invalid_utf8(*bytes));
  if (!entries) return failed(entries.error().text(), content::trovanex_failure_reason(entries.error()));
  json::Writer w;
  w.begin_array();
  for (const auto& entry : *entries) {
    w.begin_object();
    w.key("alias");
    w.string(entry.alias);
    w.key("md5");
    w.begin_array();
    // The digest comes out as an array of byte values, not as hex: a byte ff is written as 255.
    for (auto b : entry.md5) w.unsigned_integer(b);
    w.end_array();
    w.key("url");
    w.string(entry.url);
    w.end_object();
  }
  w.end_array();
  return ok(w.take());
}

int scan(const Args& a) {
  namespace trovanex = core::content::trovanex;
  if (a.size() < 2) return usage();
  auto digest = trovanex::parse_md5(a[1]);
  if (!digest) return failed(digest.error().text(), content::trovanex_failure_reason(digest.error()));
  // The size check above keeps a.begin() + 2 within the list. With exactly URL and MD5HEX given,
  // the folder list is empty and the scan still runs.
  std::vector<fs::path> folders(a.begin() + 2, a.end());
  auto found = trovanex::scan_local_packages(folders, trovanex::TrovanexEntry{"", *digest, a[0]});
  if (!found) return failed(found.error().text(), content::trovanex_failure_reason(found.error()));
  switch (found->state) {
    case trovanex::LocalPackage::State::Missing: return ok("{\"state\":\"missing\"}");
    case trovanex::LocalPackage::State::Matching:
      return ok("{\"state\":\"matching\",\"path\":" + path_json(found->path) + "}");
    case trovanex::LocalPackage::State::Differing:
      return ok("{\"state\":\"differing\",\"path\":" + path_json(found->path) + "}");
  }
  // The three cases above all return, so only a state value outside them would get here.
  return 1;
}

// Runs the asynchronous lookup to its end on this thread, with one pool thread as the executor for
// blocking work. The name is checked first, so a name without a valid key never gets as far as
// creating a client.
int mohdb_lookup(const Args& a, const app::main::BuildSettings& settings) {
  namespace mohdb = core::content::mohdb;
  if (a.size() != 1) return usage();
  const auto key = core::mapindex::normalize_map_key(a[0]);
  if (!key) return failed("invalid wanted map name", std::nullopt);
  const records::WantedMap wanted{a[0], *key};
  auto client = mohdb::http_client(std::chrono::seconds(15), settings.hosts_mohdb_api, settings.tls_ca_file);
  // A client that cannot be made is reported as a catalogue record under "ok", with exit 0, and
  // not through failed: the lookup's own outcome is the answer here, even when it is no result.
  if (!client) return ok_record(records::CatalogueNonResult{wanted, mohdb::lookup_error(client.error())});
  asio::io_context io;
  asio::thread_pool blocking(1);
  // This only queues the coroutine; nothing runs until io.run() below. It uses the client and the
  // pool's executor, so both must stay alive until the future is ready.
  auto future = asio::co_spawn(io, app::join::preview::look_up_wanted_map(*client, blocking.get_executor(), wanted),
                               asio::use_future);
  // Has to come before future.get(): no other thread runs this context, so waiting on the future
  // first would block forever. run() returns once the context has no work left.
  io.run();
  blocking.join();
  const auto result = future.get();
  // The result is a variant, and each alternative is written as its own record through the same
  // template.
  return std::visit([](const auto& r) { return ok_record(r); }, result);
}

int verify(const Args& a) {
  if (a.size() != 1) return usage();
  // The archive's name is taken from its path, so "/tmp/a.pk3" is verified under the name "a.pk3".
  // The install operations take the name as a separate argument instead.
  auto maps = content::verify_archive({a[0], fs::path(a[0]).filename().string()});
  if (!maps) return failed(maps.error().text(), content::download_failure_reason(maps.error()));
  json::Writer w;
  w.begin_array();
  for (const auto& map : *maps) {
    w.begin_object();
    w.key("entry");
    w.string(map.entry);
    w.key("key");
    w.string(map.key.value);
    w.key("checksum");
    w.integer(map.checksum);
    w.end_object();
  }
  w.end_array();
  return ok(w.take());
}

int install(const Args& a, bool server) {
  if (a.size() != 3) return usage();
  const content::StagedArchive staged{a[0], a[1]};
  // Both installers take the same staged archive and target folder and give the same kind of
  // result, so the flag from main is the only difference between "install" and "install-server".
  auto installed = server ? content::install_server_archive(staged, a[2]) : content::install_archive(staged, a[2]);
  if (!installed) return failed(installed.error().text(), content::download_failure_reason(installed.error()));
  return ok(path_json(*installed));
}

int record_join(const Args& a) {
  if (a.size() != 3) return usage();
  char* end = nullptr;
  const auto id = std::strtoull(a[0].c_str(), &end, 10);
  // strtoull stops at the first character it cannot use, so "12a" leaves end at "a" and is
  // refused. The empty text needs its own check: there end already points at the terminator, and
  // it would pass as ID 0.
  if (a[0].empty() || *end != '\0') return usage();
  app::installed::record_join_install_at(record_path(), id, a[1], a[2]);
  return ok("null");
}

int record_list(const Args& a) {
  const auto record = record_path();
  std::vector<fs::path> folders(a.begin(), a.end());
  // An unknown record path counts as a record without items, so the listing still runs over the
  // given folders.
  const auto items = record ? app::installed::load(*record) : std::vector<records::InstalledItem>{};
  return ok_record(app::installed::sorted_listing(items, folders));
}

int remove_if_unchanged(const Args& a) {
  if (a.size() != 1) return usage();
  const auto record = record_path();
  if (!record) return failed("the application data folder is unknown", std::nullopt);
  for (const auto& item : app::installed::load(*record)) {
    // Only the first item with the same path is handled, since both outcomes below return. The
    // loop runs out only when no item matches, which leads to the error after it.
    if (!app::installed::same_path(item.path, a[0])) continue;
    auto removed = app::installed::remove_recorded(*record, item);
    if (!removed) return failed(removed.error().text, std::nullopt);
    return ok(removed->restored ? "{\"restored\":true}" : "{\"restored\":false}");
  }
  return failed("the install record holds no item for " + a[0], std::nullopt);
}

// What the start does for the record: the removals a kill left halfway
// taken to their end.
int finish_removals(const Args& a) {
  if (!a.empty()) return usage();
  const auto record = record_path();
  if (!record) return failed("the application data folder is unknown", std::nullopt);
  // The count is inserted without quotes as a JSON number: two finished removals print
  // {"ok":{"finished":2}}.
  return ok("{\"finished\":" + std::to_string(app::startup::finish_left_removals(*record)) + "}");
}

}  // namespace

// An exception that escapes (no memory left) ends the tool as std::terminate does.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  host::settle_local_time_zone();
  auto settings = app::main::BuildSettings::from_build();
  int i = 1;
  // Each round takes a pair of arguments. For "--setting A=B scan", i goes from 1 to 3 and stops
  // at "scan". A last "--setting" with no value fails the i + 1 test, is then read as the
  // operation and ends in the usage text.
  for (; i + 1 < argc && std::string_view(argv[i]) == "--setting"; i += 2) {
    auto setting = app::main::BuildSettings::read_argument(argv[i + 1]);
    if (!setting) {
      std::cerr << setting.error() << "\n";
      return 2;
    }
    if (auto set = settings.set(setting->first, setting->second); !set) {
      std::cerr << set.error() << "\n";
      return 2;
    }
  }
  if (i >= argc) return usage();
  const std::string op = argv[i];
  // Since i < argc holds here, the start is at most argv + argc, and an operation without
  // arguments gets an empty list.
  const Args args(argv + i + 1, argv + argc);
  if (op == "trovanex-parse") return trovanex_parse(args);
  if (op == "scan") return scan(args);
  if (op == "mohdb-lookup") return mohdb_lookup(args, settings);
  if (op == "verify") return verify(args);
  if (op == "install") return install(args, false);
  if (op == "install-server") return install(args, true);
  if (op == "record-join") return record_join(args);
  if (op == "record-list") return record_list(args);
  if (op == "remove-if-unchanged") return remove_if_unchanged(args);
  if (op == "finish-removals") return finish_removals(args);
  return usage();
}
