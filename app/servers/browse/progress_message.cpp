#include "app/servers/browse/progress_message.hpp"

#include <utility>

#include "records/json/writer.hpp"
#include "records/json/record.hpp"

namespace app::servers::browse {

void ProgressMessage::registered(std::size_t registered, std::size_t inspected) {
  record_.registered = registered;
  record_.inspected = inspected;
  record_.row.reset();
}

void ProgressMessage::answered(records::BrowserServer row) {
  ++record_.probed;
  ++record_.answered;
  record_.row = std::move(row);
}

void ProgressMessage::not_answered() {
  ++record_.probed;
  ++record_.non_results;
  record_.row.reset();
}

std::optional<std::string> ProgressMessage::text() const {
  auto text = records::json::write_compact(record_);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace app::servers::browse
