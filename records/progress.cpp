/*
 * Turns each progress record into a one-line JSON object. Every to_json_text makes its own compact
 * Writer, opens an object, writes the members in a fixed order, closes it and moves the text out,
 * so no state is shared between calls. Records with a variant choose the phase word from the
 * alternative held and add the members that belong to it.
 */
#include "records/progress.hpp"

#include <type_traits>

#include "records/json/writer.hpp"

namespace records {
namespace {

using json::Writer;

// The key is written even without a value, so a reader finds total as null rather than missing.
void optional_u64(Writer& w, std::string_view key, const std::optional<std::uint64_t>& value) {
  w.key(key);
  if (value) {
    w.unsigned_integer(*value);
  } else {
    w.null();
  }
}

void phase(Writer& w, std::string_view name) {
  w.key("phase");
  w.string(name);
}

}  // namespace

std::string to_json_text(const SelfUpdateProgress& progress) {
  Writer w;
  w.begin_object();
  std::visit(
      [&](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        // The choice is made at compile time for each alternative, so p.received is compiled only
        // where it exists. A download of unknown length gives
        // {"phase":"downloading","received":10,"total":null}.
        if constexpr (std::is_same_v<P, SelfUpdateProgress::Downloading>) {
          phase(w, "downloading");
          w.key("received");
          w.unsigned_integer(p.received);
          optional_u64(w, "total", p.total);
        } else if constexpr (std::is_same_v<P, SelfUpdateProgress::Verifying>) {
          phase(w, "verifying");
        } else if constexpr (std::is_same_v<P, SelfUpdateProgress::Installing>) {
          phase(w, "installing");
        } else {
          // Takes whatever alternative is not named above, now only Cancelled. A new alternative
          // would also be written as cancelled unless it gets its own branch.
          phase(w, "cancelled");
        }
      },
      progress.phase);
  w.end_object();
  // take moves the text out of the writer, so the object must be closed before it.
  return w.take();
}

std::string to_json_text(const DownloadProgress& progress) {
  Writer w;
  w.begin_object();
  w.key("received");
  w.unsigned_integer(progress.received);
  optional_u64(w, "total", progress.total);
  w.end_object();
  return w.take();
}

std::string to_json_text(const InstallProgress& progress) {
  Writer w;
  w.begin_object();
  w.key("map");
  w.string(progress.map);
  w.key("filename");
  w.string(progress.filename);
  w.key("index");
  w.unsigned_integer(progress.index);
  w.key("of");
  w.unsigned_integer(progress.of);
  std::visit(
      [&](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, InstallProgress::Downloading>) {
          phase(w, "downloading");
          w.key("received");
          w.unsigned_integer(p.received);
          optional_u64(w, "total", p.total);
        } else if constexpr (std::is_same_v<P, InstallProgress::Confirming>) {
          phase(w, "confirming");
        } else if constexpr (std::is_same_v<P, InstallProgress::Installed>) {
          phase(w, "installed");
        } else {
          // This last branch reads p.reason, so a new alternative without such a member fails to
          // compile here until it gets its own branch.
          phase(w, "failed");
          w.key("reason");
          w.string(p.reason);
        }
      },
      progress.phase);
  w.end_object();
  return w.take();
}

std::string to_json_text(const PlayerAlertOpen& event) {
  Writer w;
  w.begin_object();
  w.key("eventId");
  w.string(event.event_id);
  w.key("join");
  w.boolean(event.join);
  w.end_object();
  return w.take();
}

std::string to_json_text(const PreviewProgress& progress) {
  Writer w;
  w.begin_object();
  w.key("address");
  w.string(progress.address);
  w.key("index");
  w.unsigned_integer(progress.index);
  w.key("of");
  w.unsigned_integer(progress.of);
  w.key("map");
  w.string(progress.map);
  w.end_object();
  return w.take();
}

std::string to_json_text(const CatalogueInstallStep& step) {
  Writer w;
  w.begin_object();
  // get_if gives null when another alternative is held, which here can only be Confirming. The
  // total is a plain number in this record, so it does not go through optional_u64.
  if (const auto* d = std::get_if<CatalogueInstallStep::Downloading>(&step.phase)) {
    phase(w, "downloading");
    w.key("received");
    w.unsigned_integer(d->received);
    w.key("total");
    w.unsigned_integer(d->total);
  } else {
    phase(w, "confirming");
  }
  w.end_object();
  return w.take();
}

}  // namespace records
