// The server's JSON reader against nlohmann's own: the same values, key order and refusals.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "chosen_names.h"
#include "http/json_names.h"
#include "http/json_text.h"

using merivane::server::JsonBounds;
using merivane::server::JsonRefusal;
using merivane::server::kJsonHoldPiece;
using merivane::server::NameIndex;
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

// An object of `n` names, every tenth one a repeat of an earlier one.
std::string many_names(int n) {
  std::string text = "{";
  for (int i = 0; i < n; ++i) {
    if (i) text += ',';
    int name = i % 10 == 9 ? i / 2 : i;
    text += "\"n" + std::to_string(name) + "\":" + std::to_string(i);
  }
  return text + "}";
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
      many_names(20),
      many_names(5000),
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

// A parse stops where it outgrows its bounds and says why; up to them it reads as before.
TEST(JsonText, StopsAtItsBounds) {
  std::string lists = "[";
  for (int i = 0; i < 100000; ++i) lists += "[],";
  lists += "[]]";
  size_t asked = 0;
  struct Case {
    std::string name, text;
    JsonBounds bounds;
    JsonRefusal refusal;
  };
  const Case cases[] = {
      {"depth at the limit", std::string(64, '[') + std::string(64, ']'), {64, 1000, {}},
       JsonRefusal::None},
      {"one deeper", std::string(65, '[') + std::string(65, ']'), {64, 1000, {}},
       JsonRefusal::TooDeep},
      {"values at the limit", "{\"a\":[1,2,3]}", {64, 5, {}}, JsonRefusal::None},
      {"one value more", "{\"a\":[1,2,3,4]}", {64, 5, {}}, JsonRefusal::TooManyValues},
      {"not JSON", "{\"a\":[1,2,3,]}", {64, 1000, {}}, JsonRefusal::NotJson},
      {"memory held as it is built", lists, {64, 1000000, [&](size_t n) { return (asked += n, true); }},
       JsonRefusal::None},
      {"no room for it", lists, {64, 1000000, [](size_t) { return false; }}, JsonRefusal::NoRoom},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JsonRefusal refusal = JsonRefusal::NotJson;
    json read = parse_json(c.text, c.bounds, &refusal);
    EXPECT_EQ(refusal, c.refusal);
    EXPECT_EQ(read.is_discarded(), c.refusal != JsonRefusal::None);
  }
  // 100,001 empty lists take some eighty bytes each, and are reckoned at no less.
  EXPECT_GE(asked, 100000u * 64 - kJsonHoldPiece);
  EXPECT_LE(asked, 100001u * 128);
}

// The library's reader grows each token byte by byte and keeps a second copy of it, and a
// refusal copies it into its message: what a long token costs is held before the library reads
// any of it, for a token read whole as for one that ends the parse.
TEST(JsonText, HoldsWhatTheReaderTakesForItsLongestToken) {
  const size_t length = 4u << 20;
  const std::string long_text(length, 'x'), long_digits(length, '1');
  struct Case {
    std::string name, text;
    JsonRefusal refusal;
  };
  const Case cases[] = {
      {"a string", "{\"a\":\"" + long_text + "\"}", JsonRefusal::None},
      {"a string with escapes", "{\"a\":\"" + long_text + "\\\"\\n\"}", JsonRefusal::None},
      {"a string left open", "{\"a\":\"" + long_text, JsonRefusal::NotJson},
      {"a number", "{\"a\":1." + long_digits + "}", JsonRefusal::None},
      {"a number too large for a double", "{\"a\":1" + long_digits + "}", JsonRefusal::NotJson},
      {"a name", "{\"" + long_text + "\":1}", JsonRefusal::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_GE(merivane::server::longest_token(c.text), length);
    size_t asked = 0;
    JsonRefusal refusal = JsonRefusal::NotJson;
    parse_json(c.text, {64, 1000, [&](size_t n) { return (asked += n, true); }}, &refusal);
    EXPECT_EQ(refusal, c.refusal);
    EXPECT_GE(asked, merivane::server::kTokenCopies * length);
    // Refused for want of room before the reader grew anything.
    size_t room = length;
    parse_json(c.text,
               {64, 1000, [&](size_t n) { return n <= room ? (room -= n, true) : false; }},
               &refusal);
    EXPECT_EQ(refusal, JsonRefusal::NoRoom);
  }
}

// Names whose std::hash falls in the lowest slots of the table their index grows to: placed by
// std::hash cut to its low bits they would all share one run of slots, and each name would walk
// past every one before it (16,384 slots for the last). Placed by a hash keyed per process, no
// name takes more than a few slots, and each is found again where it was put.
TEST(JsonText, NamesChosenAgainstAnUnkeyedHashSpreadOverTheIndex) {
  const size_t count = 16384;  // an index of 32,768 slots: 15 bits
  const std::vector<std::string> names = mt::names_in_few_slots(count, 15, 128);
  NameIndex::Object object;
  NameIndex index(object);
  for (const std::string& name : names) {
    ASSERT_EQ(index.find_or_add(name, object.size()), object.size()) << name;
    object.emplace_back(name, nullptr);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(index.find_or_add(names[i], object.size()), i) << names[i];
  }
  EXPECT_LE(index.longest_probe(), 64u);

  const std::string text = mt::object_of(names);
  EXPECT_EQ(parse_json(text), json::parse(text));
}

// Each number as the page sends it, read and printed back as the server stores a record: the
// same table of cases the page's rule book counts a record's size by.
TEST(JsonText, PrintsNumbersAsThePagesRuleBookCountsThem) {
  std::ifstream file(MERIVANE_PRINTED_NUMBERS);
  ASSERT_TRUE(file) << MERIVANE_PRINTED_NUMBERS;
  const json cases = json::parse(file);
  ASSERT_GT(cases.size(), 10u);
  for (const auto& c : cases) {
    const std::string sent = c["sent"].get<std::string>();
    SCOPED_TRACE(sent);
    const json read = parse_json("{\"n\":[" + sent + "]}");
    ASSERT_FALSE(read.is_discarded());
    EXPECT_EQ(read.dump(), "{\"n\":[" + c["printed"].get<std::string>() + "]}");
  }
}
