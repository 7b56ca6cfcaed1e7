// A moh-db browse reply, read as a page of maps and as a page of mods; every
// text that is shown goes through the description cleaning.
#include "core/content/catalogue/browse.hpp"
#include "core/content/catalogue/clean_text.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace {

void check_clean(const std::optional<std::string>& text) {
  if (!text) return;
  const auto cleaned = core::content::catalogue::clean_text(*text);
  if (!cleaned) return;
  FUZZ_CHECK(!cleaned->empty());
  FUZZ_CHECK(cleaned->find("\n\n") == std::string::npos);
  FUZZ_CHECK(cleaned->find("  ") == std::string::npos);
  FUZZ_CHECK(cleaned->front() != ' ' && cleaned->back() != ' ' && cleaned->front() != '\n');
  FUZZ_CHECK(cleaned->find(" \n") == std::string::npos && cleaned->find("\n ") == std::string::npos);
  // Cleaning its own output changes nothing but entities it decodes again.
  if (cleaned->find_first_of("<&") == std::string::npos)
    FUZZ_CHECK(core::content::catalogue::clean_text(*cleaned) == cleaned);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace catalogue = core::content::catalogue;
  const auto bytes = fuzz::bytes_of(data, size);
  fuzz::read_record<catalogue::BrowseMapPage>(bytes);
  fuzz::read_record<catalogue::BrowseModPage>(bytes);
  if (auto maps = catalogue::read_browse_map_page(bytes)) {
    for (const auto& map : maps->content) {
      check_clean(map.title);
      check_clean(map.map_description);
      check_clean(map.map_creator);
    }
  }
  if (auto mods = catalogue::read_browse_mod_page(bytes)) {
    for (const auto& mod : mods->content) {
      check_clean(mod.title);
      check_clean(mod.short_description);
      check_clean(mod.mod_install);
    }
  }
  check_clean(std::string(bytes));
  return 0;
}
