// The OpenMoHAA install receipt of a game folder: the record, and the
// reader of the installed build over a folder holding these bytes as its
// receipt. A receipt that reads writes back as a text that reads the same.
#include <fstream>

#include "app/engines/openmohaa/receipt.hpp"
#include "records/openmohaa_receipt.hpp"
#include "tests/fakes/temp_folder.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace om = app::engines::openmohaa;
  const auto bytes = fuzz::bytes_of(data, size);
  fuzz::read_record<records::OpenMohaaInstallReceipt>(bytes);
  if (auto receipt = records::json::read_text<records::OpenMohaaInstallReceipt>(bytes)) {
    if (auto pretty = records::json::write_pretty(*receipt)) {
      auto again = records::json::read_text<records::OpenMohaaInstallReceipt>(*pretty);
      FUZZ_CHECK(again && *again == *receipt);
    }
  }

  static const fakes::TempFolder game;
  static const auto client = game.write("openmohaa", "client");
  {
    std::ofstream out(game / om::receipt_name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.good());
  }
  core::platform::openmohaa::SelectedRelease offered;
  offered.tag_name = "v0.82.1";
  offered.tag = *core::platform::openmohaa::parse_release_tag("v0.82.1");
  const auto build = om::read_installed_build(game.path(), host::ReleaseTarget::LinuxAmd64, offered);
  FUZZ_CHECK(!std::holds_alternative<records::InstalledAbsent>(build));
  return 0;
}
