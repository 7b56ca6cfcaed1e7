// The code host's release answers: the records alone, and the whole choice
// of release and archive on both channels. A choice never offers an archive
// it cannot verify or that is too large.
#include "core/platform/openmohaa/lookup.hpp"
#include "core/platform/openmohaa/release.hpp"
#include "records/code_host_release.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace om = core::platform::openmohaa;
  const auto bytes = fuzz::bytes_of(data, size);
  fuzz::read_record<records::RawRelease>(bytes);
  fuzz::read_record<records::RawReleasePage>(bytes);
  fuzz::read_record<records::RawAsset>(bytes);

  auto check = [](const records::Result<om::SelectedRelease, om::OpenMohaaError>& chosen,
                  records::ReleaseChannel channel) {
    if (!chosen) {
      FUZZ_CHECK(!chosen.error().message().empty());
      return;
    }
    FUZZ_CHECK(chosen->size <= om::max_asset_bytes);
    FUZZ_CHECK(chosen->asset_name.ends_with(om::asset_suffix(host::ReleaseTarget::LinuxAmd64)));
    FUZZ_CHECK(chosen->channel == channel);
    FUZZ_CHECK(channel == records::ReleaseChannel::Preview || chosen->tag.version.pre_release.empty());
  };
  for (const auto channel : {records::ReleaseChannel::Stable, records::ReleaseChannel::Preview})
    check(om::select_latest_release(bytes, channel, host::ReleaseTarget::LinuxAmd64), channel);
  if (auto page = om::read_release_page(bytes))
    check(om::select_engine_release(*page, records::ReleaseChannel::Preview, host::ReleaseTarget::LinuxAmd64),
          records::ReleaseChannel::Preview);
  return 0;
}
