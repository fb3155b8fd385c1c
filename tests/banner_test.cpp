/*
 * Runs format_build_stamp on fixed dates and times and compares each whole stamp with the expected
 * text.
 */
#include "cli/banner.h"

#include <gtest/gtest.h>

namespace {

struct stamp_case {
  const char* date;
  const char* time;
  const char* stamp;
};

TEST(BuildStamp, SingleSpacesWhateverTheDayHasDigits) {
  // __DATE__ pads a day below 10 with a space, so "Dec  2" comes in with two spaces and must leave
  // with one.
  const stamp_case cases[] = {
      {"Dec  2 2026", "14:03:07", "Dec 2 2026 14:03:07"},
      {"Jan 31 1999", "00:00:00", "Jan 31 1999 00:00:00"},
      {"Feb 10 2030", "23:59:59", "Feb 10 2030 23:59:59"},
  };
  for (const stamp_case& c : cases) {
    char stamp[32];
    format_build_stamp(c.date, c.time, stamp);
    EXPECT_STREQ(stamp, c.stamp) << c.date;
  }
}

}  // namespace
