// track_event's strict reading of the interface's events, and what each
// accepted one becomes.
#include <gtest/gtest.h>

#include "records/json/json.hpp"
#include "records/telemetry_event.hpp"
#include "records/ui_event.hpp"

namespace {

namespace json = records::json;

TEST(TrackEvent, AcceptsAndRejectsPerTheTable) {
  struct Case {
    const char* event;
    const char* becomes;  // the event object, or nullptr when rejected
    const char* reason;   // a part of the rejection's reason
  };
  // The number 256 fails while being read as a u8, whereas 0 and 3 fit the type and fail the
  // threshold rule. Unknown fields are ignored and do not reach the output. An array is read by
  // position, with the event name first and its fields after it, so
  // ["first_run_completed","spearhead"] is one field short of two. An enum value may also be
  // written as an object with a null, as in {"spearhead":null}.
  const Case cases[] = {
      {R"({"event":"alert_watch_added","threshold":4})", R"({"event":"alert_watch_added","threshold":4})", ""},
      {R"({"event":"alert_watch_added","threshold":3})", nullptr, "3 is not an alert threshold"},
      {R"({"event":"alert_watch_added","threshold":0})", nullptr, "0 is not an alert threshold"},
      {R"({"event":"alert_watch_added","threshold":256})", nullptr, "u8"},
      {R"({"event":"alert_watch_removed","extra":1})", R"({"event":"alert_watch_removed"})", ""},
      {R"({"event":"server_selected"})", nullptr, "missing field `ready`"},
      {R"({"event":"app_started"})", nullptr, "first_run_completed"},
      {R"({"event":"Section_opened","section":"admin"})", nullptr, "unknown variant"},
      {R"({"section":"content"})", nullptr, "missing field `event`"},
      {R"([])", nullptr, "missing field `event`"},
      {R"("section_opened")", nullptr, "internally tagged enum UiEvent"},
      {R"(["setup_folder_rejected","typed","unreadable"])",
       R"({"event":"setup_folder_rejected","method":"typed","reason":"unreadable"})", ""},
      {R"(["first_run_completed","spearhead"])", nullptr, "struct variant UiEvent::FirstRunCompleted with 2 elements"},
      {R"({"event":"first_run_completed","game":{"spearhead":null},"engine":"reborn"})",
       R"({"engine":"reborn","event":"first_run_completed","game":"spearhead"})", ""},
      {R"({"event":"setup_folder_found","method":"dragged"})", nullptr, "unknown variant `dragged`"},
      {R"({"event":"server_selected","ready":"yes"})", nullptr, "invalid type"},
  };
  for (const auto& c : cases) {
    // The text has to be valid JSON, as the parse is dereferenced unchecked; the rejections under
    // test come from the typed reading after it.
    auto read = json::read_value<records::UiEvent>(*json::parse(c.event));
    ASSERT_EQ(bool(read), c.becomes != nullptr) << c.event << " " << (read ? "" : read.error());
    // A rejected case has no value to convert, so it ends here once its reason is found.
    if (!read) {
      EXPECT_NE(read.error().find(c.reason), std::string::npos) << c.event << ": " << read.error();
      continue;
    }
    json::Writer w;
    // Goes through the telemetry event, so the expected text is what would be reported and not an
    // echo of the input. Keys come out sorted, with "engine" ahead of "event".
    w.value(*records::event_properties(records::from_ui_event(*read)));
    EXPECT_EQ(w.take(), c.becomes) << c.event;
  }
}

}  // namespace
