// records-cli: reads a file as one of the program's record types and prints
// its compact re-write, or the reader's failure text (exit status 1).
//
//   records-cli read <Type> <file>
//
// To cover another record type, add one line to `types` below.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/content/catalogue/browse.hpp"
#include "core/content/mohdb/mohdb.hpp"
#include "records/admin.hpp"
#include "records/card.hpp"
#include "records/code_host_release.hpp"
#include "records/engine_inventory.hpp"
#include "records/engine_state.hpp"
#include "records/installation.hpp"
#include "records/installed_content.hpp"
#include "records/json/json.hpp"
#include "records/openmohaa_receipt.hpp"
#include "records/remembered_servers.hpp"
#include "records/server.hpp"
#include "records/session.hpp"
#include "records/telemetry_choice.hpp"
#include "records/ui_event.hpp"

namespace {

using Reread = records::Result<std::string> (*)(std::string_view bytes);

// Reads the bytes as T and writes the value back, so the output shows what the reader kept and not
// the input's own spacing. Every instantiation has the same signature, which lets the table below
// hold them as plain function pointers. A failure of the writer is returned just like one of the
// reader.
template <class T>
records::Result<std::string> reread(std::string_view bytes) {
  auto value = records::json::read_text<T>(bytes);
  if (!value) return records::Err{value.error()};
  return records::json::write_compact(*value);
}

// Files the program keeps in the pretty layout are re-written in it.
template <class T>
records::Result<std::string> reread_pretty(std::string_view bytes) {
  auto value = records::json::read_text<T>(bytes);
  if (!value) return records::Err{value.error()};
  return records::json::write_pretty(*value);
}

// The keys are the names accepted on the command line and need not match the C++ type: SearchPage
// reads a PageWire. They must be unique, since a map keeps one entry per key. As views of string
// literals they stay valid for the whole run.
const std::map<std::string_view, Reread> types = {
    {"Session", &reread<records::Session>},
    {"Card", &reread<records::Card>},
    {"UiEvent", &reread<records::UiEvent>},
    {"Server", &reread<records::Server>},
    {"BrowserServer", &reread<records::BrowserServer>},
    {"BrowseProgress", &reread<records::BrowseProgress>},
    {"BrowserPayload", &reread<records::BrowserPayload>},
    {"CheckResult", &reread<records::CheckResult>},
    {"WatchReading", &reread<std::optional<records::WatchReading>>},
    {"CompatibilityAssessment", &reread<records::CompatibilityAssessment>},
    {"CatalogueResolutionPass", &reread<records::CatalogueResolutionPass>},
    {"Installation", &reread<records::Installation>},
    {"EngineInventory", &reread<records::EngineInventory>},
    {"StateFile", &reread_pretty<records::StateFile>},
    {"RawRelease", &reread<records::RawRelease>},
    {"RawReleasePage", &reread<records::RawReleasePage>},
    {"RawAsset", &reread<records::RawAsset>},
    {"OpenMohaaInstallReceipt", &reread_pretty<records::OpenMohaaInstallReceipt>},
    {"RecordFile", &reread_pretty<records::RecordFile>},
    {"ActionRequest", &reread<records::ActionRequest>},
    {"ListFile", &reread_pretty<records::ListFile>},
    {"BrowseMapPage", &reread<core::content::catalogue::BrowseMapPage>},
    {"BrowseModPage", &reread<core::content::catalogue::BrowseModPage>},
    {"SearchPage", &reread<core::content::mohdb::PageWire>},
    {"RememberedFile", &reread<records::RememberedFile>},
    {"StoredChoice", &reread_pretty<records::StoredChoice>},
    {"CrashMarker", &reread<records::CrashMarker>},
    {"Value", &reread<records::json::Value>},
};

int usage() {
  std::cerr << "usage: records-cli read <Type> <file>\ntypes:";
  // Taken from the table, so a new entry is listed without a change here, in the map's sorted
  // order.
  for (const auto& [name, fn] : types) std::cerr << ' ' << name;
  std::cerr << '\n';
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The count is tested first, so argv[1] is read only when it exists. Four means the program's
  // name, read, the type and the file.
  if (argc != 4 || std::string_view(argv[1]) != "read") return usage();
  // The match is exact, case included: Session is found, session is not. An unknown type is turned
  // away before the file is opened.
  auto type = types.find(argv[2]);
  if (type == types.end()) return usage();
  std::ifstream in(argv[3], std::ios::binary);
  if (!in) {
    std::cerr << "cannot open " << argv[3] << '\n';
    return 2;
  }
  // The extra parentheses keep this from being parsed as a function declaration. An empty file
  // gives an empty string, which goes to the reader like any other input.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto out = type->second(bytes);
  if (!out) {
    // The failure text goes to standard output, where a re-write would go, so a script reads one
    // stream and tells the two apart by the exit status. Usage and open errors go to standard
    // error with status 2.
    std::cout << out.error() << '\n';
    return 1;
  }
  std::cout << *out << '\n';
  return 0;
}
