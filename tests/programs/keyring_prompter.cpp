// A stand-in for the desktop's keyring prompt, for the locked-keyring
// check: GCR's own mock prompter (from the libgcr-base-3 that GNOME Keyring
// brings, loaded at run time) answers each prompt after a delay.
//
//   keyring-prompter DELAY_MS ANSWER...    ANSWER: ok:PASSWORD | cancel
//
// Prints the prompter's bus name on one line (for GNOME_KEYRING_TEST_PROMPTER
// of the daemon), then answers the prompts in order until standard input
// closes. Exits 77 where the library is missing.
#include <dlfcn.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

using Start = const char* (*)();
using Stop = void (*)();
using SetDelay = void (*)(unsigned);
using ExpectOk = void (*)(const char*, const char*, ...);
using ExpectCancel = void (*)();

}  // namespace

int main(int argc, char** argv) {
  unsigned delay = 0;
  const std::string_view first = argc > 1 ? argv[1] : "";
  const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), delay);
  if (argc < 3 || error != std::errc{} || end != first.data() + first.size()) {
    std::fprintf(stderr, "usage: keyring-prompter DELAY_MS ok:PASSWORD|cancel...\n");
    return 2;
  }
  void* gcr = dlopen("libgcr-base-3.so.1", RTLD_NOW);
  if (gcr == nullptr) {
    std::fprintf(stderr, "no libgcr-base-3: %s\n", dlerror());
    return 77;
  }
  auto start = reinterpret_cast<Start>(dlsym(gcr, "gcr_mock_prompter_start"));
  auto stop = reinterpret_cast<Stop>(dlsym(gcr, "gcr_mock_prompter_stop"));
  auto set_delay = reinterpret_cast<SetDelay>(dlsym(gcr, "gcr_mock_prompter_set_delay_msec"));
  auto expect_ok = reinterpret_cast<ExpectOk>(dlsym(gcr, "gcr_mock_prompter_expect_password_ok"));
  auto expect_cancel = reinterpret_cast<ExpectCancel>(dlsym(gcr, "gcr_mock_prompter_expect_password_cancel"));
  if (!start || !stop || !set_delay || !expect_ok || !expect_cancel) {
    std::fprintf(stderr, "libgcr-base-3 has no mock prompter\n");
    return 77;
  }
  const char* name = start();
  if (name == nullptr) return 1;
  set_delay(delay);
  for (int i = 2; i < argc; ++i) {
    const std::string answer = argv[i];
    if (answer.rfind("ok:", 0) == 0) {
      expect_ok(answer.c_str() + 3, nullptr);
    } else if (answer == "cancel") {
      expect_cancel();
    } else {
      std::fprintf(stderr, "unknown answer: %s\n", answer.c_str());
      return 2;
    }
  }
  std::printf("%s\n", name);
  std::fflush(stdout);
  // Serves until standard input closes (a test's end); bounded by the test's own time-out.
  while (std::getchar() != EOF) {
  }
  stop();
  return 0;
}
