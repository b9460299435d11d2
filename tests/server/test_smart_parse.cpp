// The assistant's date and time parser reads Chinese text exactly as the page's quick entry.
#include <gtest/gtest.h>

#include "assistant/assistant.h"
#include "assistant/smart_parse.h"

using namespace merivane::server;

namespace {
// Passed as today in every call below, so the expected dates don't depend on the day the tests
// run: 3天后 is 12 + 3, the 15th, and a date without a year falls in 2025.
const Ymd kWednesday{2025, 3, 12};  // Wednesday 12 March 2025
}

TEST(SmartParse, ExampleTable) {
  // An empty date or time means none was found. The remainder is the text left once the recognised
  // parts are cut out.
  struct Case {
    std::string input, date, time, remainder, label;
  };
  // A bare weekday is the nearest one from today on, today included: 周三 is the 12th itself, 周五 the
  // 14th, and 周一, already past this week, the 17th. 下周三 is a week after this Wednesday, the 19th.
  // A month and day without a year is not moved forward in this way: 1月5日 stays in January 2025.
  const std::vector<Case> cases = {
      {"2025年3月15日开会", "2025-03-15", "", "开会", "3月15日"},
      {"2025/03/15开会", "2025-03-15", "", "开会", "3月15日"},
      {"2026.1.1 上午9点", "2026-01-01", "09:00", "", "1月1日 09:00"},
      {"3月15号开会", "2025-03-15", "", "开会", "3月15日"},
      {"1月5日体检", "2025-01-05", "", "体检", "1月5日"},
      {"3天后交报告", "2025-03-15", "", "交报告", "3月15日"},
      {"十天后", "2025-03-22", "", "", "3月22日"},
      {"大后天去医院", "2025-03-15", "", "去医院", "3月15日"},
      {"明天下午3点开会", "2025-03-13", "15:00", "开会", "3月13日 15:00"},
      {"周五开会", "2025-03-14", "", "开会", "3月14日"},
      {"周一开会", "2025-03-17", "", "开会", "3月17日"},
      {"周三", "2025-03-12", "", "", "3月12日"},
      {"下周三", "2025-03-19", "", "", "3月19日"},
      {"礼拜天", "2025-03-16", "", "", "3月16日"},
      {"每周三开会", "2025-03-12", "", "每开会", "3月12日"},
      {"买菜0315", "2025-03-15", "", "买菜", "3月15日"},
      {"1030开会", "2025-10-30", "", "开会", "10月30日"},
      {"9:05晨会", "", "09:05", "晨会", "09:05"},
      {"晚上12点", "", "00:00", "", "00:00"},
      {"中午1点", "", "13:00", "", "13:00"},
      {"下午三点半", "", "15:30", "", "15:30"},
      {"上午10点15分", "", "10:15", "", "10:15"},
      {"3月5日 晚上7点半 聚餐", "2025-03-05", "19:30", "聚餐", "3月5日 19:30"},
      // Further edges: a past day stays in the past; a full date in another year shows no year.
      {"2024年12月31日跨年", "2024-12-31", "", "跨年", "12月31日"},
      {"星期六　 去爬山", "2025-03-15", "", "去爬山", "3月15日"},
      {"3点60分", "", "", "3点60分", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    SmartParseResult r = parse_smart_date_time(c.input, kWednesday);
    // value_or makes a missing value equal to the table's empty string; the next test checks that
    // the value is really absent.
    EXPECT_EQ(r.date.value_or(""), c.date);
    EXPECT_EQ(r.time.value_or(""), c.time);
    EXPECT_EQ(r.remainder, c.remainder);
    EXPECT_EQ(r.label, c.label);
  }
}

TEST(SmartParse, NothingRecognisedLeavesTheInputUnchanged) {
  // Near misses of forms the table above accepts: a day February lacks, day counts of 0 and 366,
  // hours past the clock, a full-width colon where 9:05 has an ASCII one, and a month in Chinese
  // numerals.
  for (const std::string input : {"2025年2月30日", "0天后", "366天后", "2025 0315", "二十四点",
                                  "25点", "7：30", "三月五日", "   ", "", "普通的一句话"}) {
    SCOPED_TRACE(input);
    SmartParseResult r = parse_smart_date_time(input, kWednesday);
    EXPECT_FALSE(r.date);
    EXPECT_FALSE(r.time);
    // Not even trimmed: three blanks come back as three blanks, while blanks beside a recognised
    // part are dropped.
    EXPECT_EQ(r.remainder, input);
    EXPECT_EQ(r.label, "");
  }
}

TEST(SmartParse, ChineseNumbers) {
  struct Case {
    std::u32string text;
    long long value;  // -1: no number
  };
  // 零 is a real 0, so a missing number needs -1. Two digits side by side are read in place, 二五 as
  // 25, but three are refused.
  for (const auto& c : std::vector<Case>{{U"十", 10},
                                         {U"十五", 15},
                                         {U"二十", 20},
                                         {U"二十三", 23},
                                         {U"两", 2},
                                         {U"二五", 25},
                                         {U"42", 42},
                                         {U"零", 0},
                                         {U"三百", -1},
                                         {U"十十", -1},
                                         {U"一二三", -1},
                                         {U"", -1}}) {
    auto n = parse_chinese_number(c.text);
    EXPECT_EQ(n.value_or(-1), c.value) << u32_to_utf8(c.text);
  }
}

TEST(SmartParse, AssistantSplitsClausesIntoTasks) {
  // 之前 is dropped along with 周五, so only the task itself is left as content.
  json tasks = parse_tasks("明天下午3点开会，周五之前交报告", kWednesday);
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0]["content"], "开会");
  EXPECT_EQ(tasks[0]["date"], "2025-03-13");
  EXPECT_EQ(tasks[0]["time"], "15:00");
  EXPECT_EQ(tasks[1]["content"], "交报告");
  EXPECT_EQ(tasks[1]["date"], "2025-03-14");
  EXPECT_EQ(tasks[1]["time"], "");

  // Tags come out of the content, urgency marks a high priority, empty clauses are skipped,
  // a clause without a date is for today.
  json more = parse_tasks("紧急 修复登录 #工作 #后端；；\n买牛奶。", kWednesday);
  // The run of two semicolons and a line break, and the closing full stop, add no tasks of their
  // own.
  ASSERT_EQ(more.size(), 2u);
  // The urgent word stays in the content, while the tags are cut out of it.
  EXPECT_EQ(more[0]["content"], "紧急 修复登录");
  EXPECT_EQ(more[0]["priority"], "high");
  EXPECT_EQ(more[0]["tags"], json::array({"工作", "后端"}));
  EXPECT_EQ(more[1]["content"], "买牛奶");
  EXPECT_EQ(more[1]["date"], "2025-03-12");
  EXPECT_EQ(more[1]["priority"], "");
  EXPECT_TRUE(parse_tasks(" ，。；", kWednesday).empty());
}
