// The server's JSON reader against nlohmann's own: the same values, key order and refusals.
#include <gtest/gtest.h>

#include <string>

#include "http/json_text.h"

using merivane::server::parse_json;
using json = nlohmann::ordered_json;

namespace {

// A push-like body: lists of objects growing past every capacity, names after a long list.
std::string large_body() {
  std::string tasks, bases;
  for (int i = 0; i < 300; ++i) {
    std::string id = "\"t-" + std::to_string(i) + "\"";
    if (i) tasks += ',', bases += ',';
    tasks += "{\"id\":" + id + ",\"n\":" + std::to_string(i) +
             ",\"sub\":[{\"a\":1,\"b\":[true,null]}],\"c\":2,\"d\":3,\"e\":4,\"f\":5}";
    bases += id + ":" + std::to_string(i * 7);
  }
  return "{\"tasks\":[" + tasks + "],\"a\":[],\"b\":[],\"c\":[],\"d\":[],\"e\":[],\"f\":[],"
         "\"bases\":{\"tasks\":{" + bases + "}},\"touched\":{}}";
}

}  // namespace

TEST(JsonText, ReadsWhatTheLibraryReads) {
  const std::string cases[] = {
      "{}",
      "[]",
      "null",
      "  {\"z\":1,\"a\":null,\"m\":[1,-2,3.5,1e3,-0,18446744073709551615,-9223372036854775808]} ",
      R"({"s":"中文 \"引号\" \\ \/ \u0001 \ud83d\ude00","t":true,"f":false})",
      R"({"k":1,"x":2,"k":3})",  // a repeated name: first place, last value
      R"({"k":{"a":1},"x":2,"k":[1,2]})",
      R"({"a":{"b":{"c":{"d":[[[{}]]]}}},"e":[{"f":[]},{"g":{}}]})",
      large_body(),
      // Not JSON: each is refused by both.
      "",
      "{",
      "{\"a\":1,}",
      "{\"a\":1} trailing",
      "{\"a\":01}",
      "{\"a\":NaN}",
      "{\"a\":1e999}",
      "[1,2",
      "{\"a\" 1}",
      "\"\\ud800\"",
  };
  for (const auto& text : cases) {
    json expected = json::parse(text, nullptr, false);
    json read = parse_json(text);
    ASSERT_EQ(read.is_discarded(), expected.is_discarded()) << text.substr(0, 80);
    if (expected.is_discarded()) continue;
    EXPECT_EQ(read.dump(), expected.dump()) << text.substr(0, 80);
    EXPECT_EQ(read, expected) << text.substr(0, 80);
  }
}
