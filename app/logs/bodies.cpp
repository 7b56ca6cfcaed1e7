#include "app/logs/bodies.hpp"

#include <cstddef>
#include <string>
#include <string_view>

#include "app/logs/event.hpp"
#include "app/logs/setup.hpp"
#include "app/main/command_registry.hpp"

namespace app::logs {
namespace {

constexpr std::string_view page_target = "quillmar_app::page";

// At most `limit` bytes of `text`, never ending inside a UTF-8 sequence.
std::string_view cut(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

namespace bodies {

main::Answer app_log_files(shell::App& app) {
  auto files = logs::app_log_files(app);
  if (!files) return main::reject_text(files.error());
  return to_json(*files);
}

// An error a page could not handle, as its reporter sends it (the page
// sends a few a minute at most): one WARN line with the page, the message
// and the first frames, each cut to a bound so that no page makes a line of
// any size. The values are escaped as every field is.
void log_page_error(const std::string& message, const std::string& stack, const std::string& page) {
  logs::warn(page_target, "a page reported an error",
             {{"page", cut(page, 64)}, {"message", cut(message, 1024)}, {"stack", cut(stack, 2048)}});
}

}  // namespace bodies

void register_commands(main::CommandRegistry& registry) {
  registry.quick<&bodies::app_log_files>("app_log_files", {"shell", "The log files are"});
  registry.quick<&bodies::log_page_error>("log_page_error", {"shell", "The log is"},
                                          main::keys("message", "stack", "page"));
}

}  // namespace app::logs
