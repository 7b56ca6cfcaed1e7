// Quillmar's JSON layer: the parsed value, the text and value readers, the
// compact and pretty writers, and the way a type declares its JSON form.
//
// Declaring a record: a field table next to the struct, in declaration
// order. That one table gives both readers (object or array form, with the
// exact failure texts) and both writers.
//
//   struct Card {
//     std::string event_id;
//     std::uint32_t count = 0;
//     std::optional<std::string> title;   // optional: absent or null is none
//     bool chime = false;
//   };
//   constexpr auto json_shape(json::Of<Card>) {
//     using json::field;
//     return json::record<Card>("Card",                 // name in the texts
//         field("eventId", &Card::event_id),
//         field("count", &Card::count),
//         field("title", &Card::title),
//         field("chime", &Card::chime).write_only());
//   }
//
// Field options: `.defaulted()` (absent keeps the struct's own default),
// `.write_only()`, `.flatten()` (a record or tagged enumeration written
// inline; such a record is only written), `.omit_when_none()` (an absent
// optional is left out rather than written as null), `.usize()` (an integer
// whose texts name "usize").
//
// A unit enumeration: its wire names in declaration order, aliases at their
// place among the accepted names.
//
//   constexpr auto json_shape(json::Of<ReleaseChannel>) {
//     return json::unit_enum<ReleaseChannel>("ReleaseChannel",
//         json::name("stable", ReleaseChannel::Stable),
//         json::alias("dev", ReleaseChannel::Preview),
//         json::name("preview", ReleaseChannel::Preview));
//   }
//
// An internally tagged enumeration: a std::variant of one struct per
// variant, the tag key, and per variant its wire name, its name in texts and
// its fields (none for a variant without data).
//
//   using Phase = std::variant<Verifying, Copying>;
//   constexpr auto json_shape(json::Of<Phase>) {
//     return json::tagged_enum<Phase>("Phase", "phase",
//         json::variant<Verifying>("verifying", "Verifying"),
//         json::variant<Copying>("copying", "Copying", json::field("done", &Copying::done)));
//   }
//
// The json_shape function lives in the type's own namespace. Every type
// read must be default-constructible (readers fill a default value). Members may be
// text, bool, integers, double, paths, json::Value, std::optional,
// std::vector, std::map keyed by a unit enumeration, and any shaped type. A
// type with rules of its own specializes json::Codec<T> (read and write).
//
// Reading and writing:
//
//   records::Result<Card> a = json::read_text<Card>(bytes);   // "... at line 1 column 9"
//   records::Result<Card> b = json::read_value<Card>(value);   // no position
//   records::Result<std::string> c = json::write_compact(card);
//   records::Result<std::string> d = json::write_pretty(card);
//   records::Result<json::Value> v = json::parse(bytes);
//
// Failures are texts; writing fails only for a path that is not UTF-8.
#pragma once

#include "records/json/cursor.hpp"
#include "records/json/path_text.hpp"
#include "records/json/record.hpp"
#include "records/json/tape.hpp"
#include "records/json/value.hpp"
#include "records/json/wipe.hpp"
#include "records/json/writer.hpp"
