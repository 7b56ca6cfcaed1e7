// The progress record a browse keeps while it streams: the sweep's counters
// and the row of the latest event. Every event updates it, and each message
// sent is its JSON text at that moment.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "records/server.hpp"

namespace app::servers::browse {

class ProgressMessage {
 public:
  // The master's count (or the remembered list's): the counts are replaced,
  // and the record holds no row.
  void registered(std::size_t registered, std::size_t inspected);
  // A probe that gave a server: its row.
  void answered(records::BrowserServer row);
  // A probe that gave none.
  void not_answered();

  const records::BrowseProgress& record() const { return record_; }
  // The record's JSON text; none when it cannot be written.
  std::optional<std::string> text();
  // The record's row, taken out of it (the record then holds no row): a
  // row's server goes on to the live list once its text is written, with no
  // copy made of it.
  std::optional<records::BrowserServer> take_row();

 private:
  records::BrowseProgress record_;
  // The longest text so far: a message is about as long as the last ones.
  std::size_t longest_ = 0;
};

}  // namespace app::servers::browse
