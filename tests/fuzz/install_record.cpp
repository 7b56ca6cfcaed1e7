// "installed-content.json" as the record reads it, and as it changes it: an
// unreadable file is moved aside, a readable one keeps every item.
#include <fstream>

#include "app/installed/record.hpp"
#include "tests/fakes/temp_folder.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = fuzz::bytes_of(data, size);
  fuzz::read_record<records::RecordFile>(bytes);

  static const fakes::TempFolder folder;
  const auto record = folder / "installed-content.json";
  {
    std::ofstream out(record, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.good());
  }
  const auto before = app::installed::load(record);
  records::InstalledItem item;
  item.filename = "z.pk3";
  item.path = "/fuzz/z.pk3";
  // Named, so that it keeps nothing of an earlier item of its path.
  item.replaced_original = "/fuzz/z.pk3.replaced-1";
  if (app::installed::add_item(record, item)) {
    const auto after = app::installed::load(record);
    FUZZ_CHECK(!after.empty() && after.back() == item);
    FUZZ_CHECK(after.size() <= before.size() + 1);
  }
  return 0;
}
