/*
 * Keeps a browse's running totals and writes them as JSON on request. The probe counters add up
 * over the whole browse, while the row belongs to one event and is set or cleared by each update.
 */
#include "app/servers/browse/progress_message.hpp"

#include <algorithm>
#include <utility>

#include "records/json/record.hpp"
#include "records/json/writer.hpp"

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

std::optional<records::BrowserServer> ProgressMessage::take_row() {
  std::optional<records::BrowserServer> row(std::move(record_.row));
  // Moving out of an optional leaves it engaged; the reset empties it.
  record_.row.reset();
  return row;
}

std::optional<std::string> ProgressMessage::text() {
  records::json::Writer writer(records::json::Layout::Compact);
  // A quarter above the longest text: 800 bytes so far reserves 1000.
  writer.reserve(longest_ + longest_ / 4);
  records::json::Codec<records::BrowseProgress>::write(writer, record_);
  if (writer.failed()) return std::nullopt;
  longest_ = std::max(longest_, writer.text().size());
  return writer.take();
}

}  // namespace app::servers::browse
