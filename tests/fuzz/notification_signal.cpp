// The notification server's ActionInvoked signal as it arrives on the bus:
// its serialised parameters, read as the notifier reads them.
#include <gio/gio.h>

#include "shell/gio/action_signal.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // As the bus hands them over: bytes of the signal's type, and bytes of any
  // type at all (a variant), which the reader must refuse unless they are (us).
  for (const GVariantType* type : {G_VARIANT_TYPE("(us)"), G_VARIANT_TYPE_VARIANT}) {
    GVariant* value = g_variant_ref_sink(g_variant_new_from_data(type, data, size, FALSE, nullptr, nullptr));
    GVariant* inner =
        g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT) ? g_variant_get_variant(value) : g_variant_ref(value);
    if (auto signal = shell::services::read_action_signal(inner)) {
      FUZZ_CHECK(signal->argument.empty() || signal->argument == "join");
    }
    g_variant_unref(inner);
    g_variant_unref(value);
  }
  return 0;
}
