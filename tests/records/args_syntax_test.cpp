/*
 * Checks which command argument gets the blame when the argument text is not valid JSON. Each row
 * hands a raw text to key_holding_syntax_fault and compares the key it returns, which is set only
 * when the fault lies inside the value of a top-level argument. A last check pins the sentence
 * that not_json_text builds from the command name and the parser's message.
 */
#include "records/args.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace records {
namespace {

TEST(ArgsSyntax, NamesTheKeyWhoseValueHoldsTheFault) {
  struct Case {
    const char* text;
    // Empty both for a fault that no argument holds and for a text without a fault, so an empty
    // result does not prove the text valid.
    std::optional<std::string> key;
  };
  // A character that touches the end of a value counts as part of it: "open"mohaa" blames engine,
  // while "openmohaa" x, with a space between, blames none.
  const Case cases[] = {
      // In a later argument's value, whatever comes first.
      {R"({"path":"/g","engine":"openmohaa" x)", std::nullopt},
      {R"({"path":"/g","engine":tru})", "engine"},
      {R"({"path":"/g","engine":"open\q"})", "engine"},
      {R"({"path":"/g","engine":})", "engine"},
      {R"({"path":"/g","engine":)", "engine"},
      {R"({"session":["/g","original",],"address":"a"})", "session"},
      {R"({"session":{"path":"/g","game":{"a":[1,}}},"address":"a"})", "session"},
      {R"({"session":{"path":"/g"},"address":"a","queryPort":01})", "queryPort"},
      {R"({"session":{"path":"/g"},"address":"a","queryPort":1.2.3,"x":1})", "queryPort"},
      {R"({"path":"/g","engine":"open"mohaa"})", "engine"},
      {R"({"path":"/g","engine":{"a":1}x})", "engine"},
      {R"({"session":{"path":"/g"},"address":"a","queryPort":1)", std::nullopt},
      // Between members or in a key: no argument holds it.
      {R"({"path":"/g","engine":"openmohaa", })", std::nullopt},
      {R"({"path":"/g" "engine":"openmohaa"})", std::nullopt},
      {R"({"path":"/g",engine:"openmohaa"})", std::nullopt},
      {R"({"path":"/g","en\qgine":"openmohaa"})", std::nullopt},
      {R"({"path":"/g"} x)", std::nullopt},
      {R"([1,2,)", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
      // No fault at all.
      {R"({"path":"/g"})", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key_holding_syntax_fault(c.text), c.key) << c.text;
  }
  EXPECT_EQ(not_json_text("select_engine", "trailing comma at line 1 column 36"),
            "the arguments of command select_engine are not JSON: trailing comma at line 1 column 36");
}

}  // namespace
}  // namespace records
