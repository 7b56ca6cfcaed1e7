/*
 * Converts one JSON value into a std::any holding the C++ type that an argument kind calls for,
 * and finds registered states by type name. The kind picks the reader; enumerations and records
 * make a second choice by the type's name before they reach the same generic readers. A value that
 * does not fit carries the reader's text, while a type with no reader here sets the unavailable
 * flag instead. An any can only be taken out as exactly the type put in, so the types chosen here
 * must match what the command bodies ask for.
 */
#include "app/main/typed_arguments.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include "records/admin.hpp"
#include "records/card.hpp"
#include "records/enums.hpp"
#include "records/json/json.hpp"
#include "records/session.hpp"
#include "records/ui_event.hpp"
#include "app/engines/install_gate.hpp"
#include "app/engines/openmohaa/offers.hpp"
#include "app/engines/reborn/cancel.hpp"
#include "app/installation/copy.hpp"
#include "app/join/cache.hpp"
#include "app/presence/state.hpp"
#include "app/admin/state.hpp"
#include "app/catalogue/state.hpp"
#include "app/servers/remembered.hpp"
#include "app/self_update/state.hpp"
#include "app/servers/server_list.hpp"
#include "app/telemetry/service.hpp"
#include "shell/app.hpp"

namespace app::main {

namespace json = records::json;

namespace {

using Read = records::Result<std::any, TypedFailure>;

template <class T>
Read plain(const json::Value& value) {
  auto read = json::read_value<T>(value);
  if (!read) return records::Err{TypedFailure{std::move(read).error()}};
  return std::any(std::move(*read));
}

// Only a null pointer counts as absent and gives an empty std::optional<T>. A value that is
// present but does not read as T fails the argument; it is not turned into an empty optional. The
// any holds std::optional<T> in both cases, never a bare T.
template <class T>
Read optional(const json::Value* value) {
  if (value == nullptr) return std::any(std::optional<T>{});
  auto read = json::read_value<T>(*value);
  if (!read) return records::Err{TypedFailure{std::move(read).error()}};
  return std::any(std::optional<T>(std::move(*read)));
}

// An unsigned count of the platform's word size, named "usize" in texts.
Read usize(const json::Value& value) {
  // Goes through the tokenizer by hand, not through read_value, so that the type name "usize" can
  // be passed for the error text. The result is stored as std::uint64_t.
  json::Tape tape;
  json::tokenize(value, tape);
  json::Cursor c(tape, json::Source::Value);
  std::uint64_t out = 0;
  if (!json::read_integer(c, out, "usize")) return records::Err{TypedFailure{c.take_error()}};
  return std::any(out);
}

// The empty text is deliberate: the flag alone tells the caller that no reader exists for the
// type, as opposed to a value that failed to read.
Read unavailable() { return records::Err{TypedFailure{{}, true}}; }

Read enumeration(std::string_view type, const json::Value* value, bool is_optional) {
  // `value` is dereferenced only for the required form, so it may be null only when is_optional is
  // true. T appears in no parameter and cannot be deduced, hence the explicit operator() calls
  // below.
  auto pick = [&]<class T>() -> Read { return is_optional ? optional<T>(value) : plain<T>(*value); };
  if (type == "EngineChoice") return pick.template operator()<records::EngineChoice>();
  if (type == "TargetGame") return pick.template operator()<records::TargetGame>();
  if (type == "ReleaseChannel") return pick.template operator()<records::ReleaseChannel>();
  if (type == "CatalogueKind") return pick.template operator()<records::CatalogueKind>();
  if (type == "CatalogueSort") return pick.template operator()<records::CatalogueSort>();
  if (type == "MapMode") return pick.template operator()<records::MapMode>();
  if (type == "JoinSource") return pick.template operator()<records::JoinSource>();
  return unavailable();
}

Read record(std::string_view type, const json::Value& value) {
  if (type == "Session") return plain<records::Session>(value);
  if (type == "Card") return plain<records::Card>(value);
  if (type == "UiEvent") return plain<records::UiEvent>(value);
  if (type == "ActionRequest") return plain<records::ActionRequest>(value);
  return unavailable();
}

}  // namespace

// For the kinds that are not optional, `value` must not be null, since it is dereferenced without
// a check; the optional kinds accept null as absent.
Read read_typed(const ArgSpec& arg, const json::Value* value) {
  switch (arg.kind) {
    case ArgKind::text: return plain<std::string>(*value);
    case ArgKind::optional_text: return optional<std::string>(value);
    case ArgKind::boolean: return plain<bool>(*value);
    case ArgKind::optional_boolean: return optional<bool>(value);
    case ArgKind::number: return plain<double>(*value);
    case ArgKind::u16: return plain<std::uint16_t>(*value);
    case ArgKind::u32: return plain<std::uint32_t>(*value);
    case ArgKind::u64: return plain<std::uint64_t>(*value);
    case ArgKind::usize: return usize(*value);
    case ArgKind::text_list: return plain<std::vector<std::string>>(*value);
    case ArgKind::u64_list: return plain<std::vector<std::uint64_t>>(*value);
    case ArgKind::enumeration: return enumeration(arg.type, value, false);
    case ArgKind::optional_enumeration: return enumeration(arg.type, value, true);
    case ArgKind::record: return record(arg.type, *value);
    // These kinds are not read from a JSON value, so they leave the switch and are reported as
    // unavailable. With no default label, a compiler that warns about switches can point out a
    // kind added to ArgKind but not handled here.
    case ArgKind::app:
    case ArgKind::channel:
    case ArgKind::state: break;
  }
  return unavailable();
}

// The result shares ownership of the state and must be taken out as std::shared_ptr<T>. A name
// outside the list gives unknown_type without asking the app; a listed name whose state was not
// registered gives missing. A new state type needs its own line here before commands can name it.
records::Result<std::any, StateLookupFailure> lookup_state(std::string_view type, shell::App& app) {
  auto found = [&app]<class T>() -> records::Result<std::any, StateLookupFailure> {
    std::shared_ptr<T> state = app.state<T>();
    if (!state) return records::Err{StateLookupFailure::missing};
    return std::any(std::move(state));
  };
  // The registered states of this build, by the name of their type.
  if (type == "Telemetry") return found.template operator()<app::telemetry::Telemetry>();
  if (type == "SelfUpdateState") return found.template operator()<app::self_update::SelfUpdateState>();
  if (type == "ServerListState") return found.template operator()<app::servers::ServerListState>();
  if (type == "RememberedServers") return found.template operator()<app::servers::RememberedServers>();
  if (type == "CopyState") return found.template operator()<app::installation::CopyState>();
  if (type == "OfferBook") return found.template operator()<app::engines::openmohaa::OfferBook>();
  if (type == "EngineInstallGate") return found.template operator()<app::engines::EngineInstallGate>();
  if (type == "RebornCancel") return found.template operator()<app::engines::reborn::RebornCancel>();
  if (type == "JoinCache") return found.template operator()<app::join::JoinCache>();
  if (type == "CatalogueState") return found.template operator()<app::catalogue::CatalogueState>();
  if (type == "AdminState") return found.template operator()<app::admin::AdminState>();
  if (type == "Presence") return found.template operator()<app::presence::Presence>();
  return records::Err{StateLookupFailure::unknown_type};
}

}  // namespace app::main
