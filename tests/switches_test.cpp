// The switch table and the "-max" value, in process.
#include "cli/switches.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct max_case {
  const char* text;
  int32_t value;
};

TEST(ParseMaxValue, LeadingDigitsSaturatingAtThe32BitEdges) {
  // Leading blanks and one sign are accepted, then digits up to the first other character; with no
  // digit the value is 0, so "+-3" gives 0. 4294967297 is 2^32 + 1 and would wrap to 1 if cut to
  // 32 bits, and the 26 nines overflow 64 bits as well. The zeros before 12 show that size
  // decides, not the number of digits.
  const max_case cases[] = {
      {"5", 5},
      {"999999", 999999},
      {"1000000", 1000000},
      {"0", 0},
      {"", 0},
      {"abc", 0},
      {"12abc", 12},
      {" \t+7", 7},
      {"-3", -3},
      {"--3", 0},
      {"+-3", 0},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"4294967297", INT32_MAX},
      {"99999999999999999999999999", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"-99999999999", INT32_MIN},
      {"0000000000000000000000000012", 12},
  };
  for (const max_case& c : cases) {
    EXPECT_EQ(parse_max_value(c.text), c.value) << "text [" << c.text << "]";
  }
}

// The long name identifies the expected row, so "-e" and "-ext" must lead to the same one.
struct find_case {
  const char* argument;
  const char* long_name;  // null: no switch
};

TEST(FindSwitch, WholeArgumentExactCaseLongOrShort) {
  // "-ex" and "-extension" rule out prefix matches in either direction, and "-d " rules out
  // trimming.
  const find_case cases[] = {
      {"-ext", "-ext"}, {"-e", "-ext"},     {"-out", "-out"},
      {"-o", "-out"},   {"-dir", "-dir"},   {"-d", "-dir"},
      {"-max", "-max"}, {"-m", "-max"},     {"-EXT", nullptr},
      {"-E", nullptr},  {"-ex", nullptr},   {"-extension", nullptr},
      {"-", nullptr},   {"--ext", nullptr}, {"ext", nullptr},
      {"", nullptr},    {"-d ", nullptr},   {"/d", nullptr},
  };
  for (const find_case& c : cases) {
    const switch_row* row = find_switch(c.argument);
    if (c.long_name == nullptr) {
      EXPECT_EQ(row, nullptr) << "argument [" << c.argument << "]";
    } else {
      // The assertion ends the test on null, before the next line reads through row.
      ASSERT_NE(row, nullptr) << "argument [" << c.argument << "]";
      EXPECT_STREQ(row->long_name, c.long_name) << "argument " << c.argument;
    }
  }
}

}  // namespace
