// The printer of a run's lines, in process: names escaped as the rules it
// was made with say, whatever platform the test runs on, and lines going
// where that printer sends them, no other's.
#include "backup/print_line.h"

#include <gtest/gtest.h>

#include <string>

#include "captured_lines.h"
#include "windows_shaped_rules.h"

namespace {

// Rules that differ only in how names print.
path_rules printing(escape_style escapes, bool utf8) {
  path_rules rules = windows_shaped_rules();
  rules.name_escapes = escapes;
  rules.names_in_utf8 = utf8;
  return rules;
}

TEST(LinePrinter, NamesAreEscapedAsTheRulesSay) {
  const path_rules backslash = printing(escape_style::backslash, true);
  const path_rules brackets = printing(escape_style::angle_brackets, true);
  const path_rules code_page = printing(escape_style::angle_brackets, false);
  struct escape_case {
    const char* what;
    std::string name;
    // As printed with backslashes, with brackets in UTF-8, and with
    // brackets in another code page.
    std::string by_backslash;
    std::string by_brackets;
    std::string in_code_page;
  };
  const escape_case cases[] = {
      {"a line break", "a\nb", "a\\nb", "a<012>b", "a<012>b"},
      {"a tab and a carriage return", "\t\r", "\\t\\r", "<011><015>",
       "<011><015>"},
      {"ESC and DEL", "\x1b[2J\x7f", "\\033[2J\\177", "<033>[2J<177>",
       "<033>[2J<177>"},
      {"a backslash, escaped only where it is no separator", "m\\n", "m\\\\n",
       "m\\n", "m\\n"},
      {"a C1 control in UTF-8",
       "u\xc2\x9b"
       "2J",
       "u\\302\\2332J", "u<302><233>2J",
       "u\xc2\x9b"
       "2J"},
      {"a C1 byte of its own, a character of a code page", "c\x9b", "c\\233",
       "c\x9b", "c\x9b"},
      {"a character beyond the C1 controls", "caf\xc3\xa9", "caf\xc3\xa9",
       "caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const escape_case& c : cases) {
    const std::pair<const path_rules*, std::string> printed[] = {
        {&backslash, c.by_backslash},
        {&brackets, c.by_brackets},
        {&code_page, c.in_code_page},
    };
    for (const auto& [rules, shown] : printed) {
      captured_lines lines(*rules);
      lines.printer().print_line("%s backed up to %i%%", c.name.c_str(), 7);
      EXPECT_EQ(lines.text(), shown + " backed up to 7%\n") << c.what;
    }
  }
}

// Two runs in one process each print through their own printer: a line
// of one never reaches the other's output, nor standard output.
TEST(LinePrinter, EachPrinterSendsItsLinesWhereItWasTold) {
  const path_rules rules = printing(escape_style::backslash, true);
  captured_lines first(rules);
  captured_lines second(rules);
  captured_lines first_errors(rules);
  first.printer().print_error_lines_through(&first_errors);
  first.printer().print_line("one %s", "a");
  second.printer().print_line("two %s", "b");
  first.printer().print_error_line("quolt: %s: why", "c");
  first.printer().print_line("three");
  EXPECT_EQ(first.text(), "one a\nthree\n");
  EXPECT_EQ(second.text(), "two b\n");
  EXPECT_EQ(first_errors.text(), "quolt: c: why\n");
}

}  // namespace
