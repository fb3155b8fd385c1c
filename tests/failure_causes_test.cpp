// Why a copy failed: each failure's line on standard output is followed by
// the path it concerns and the system's words for it on standard error,
// and standard output stays as it always was.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "expected_output.h"
#include "fault_fixture.h"
#include "fault_runner.h"

namespace fs = std::filesystem;

namespace {

std::string why(const std::string& path, const std::string& words) {
  return "quolt: " + path + ": " + words + "\n";
}

class FailureCauses : public FaultInjection {};

// The causes users meet, each on its own. The full disk, the failed
// flushes and the busy folder are with the other tests of those faults.
TEST_F(FailureCauses, EachFailedCopySaysWhyAfterItsLine) {
  const std::string long_name(252, 'n');
  struct cause_case {
    const char* what;
    std::function<void(const fs::path&)> prepare;
    std::vector<std::string> args;
    std::string printed;
    bool unprivileged;
  };
  const cause_case cases[] = {
      {"missing source",
       [](const fs::path&) {},
       {"nothere.map"},
       failed_line("nothere.map", "nothere0001.map") +
           why("nothere.map", "No such file or directory"),
       false},
      {"folder as the source",
       [](const fs::path& d) { fs::create_directory(d / "d.map"); },
       {"d.map"},
       failed_line("d.map", "d0001.map") + why("d.map", "Is a directory"),
       false},
      {"source nobody may read",
       [](const fs::path& d) {
         write_file((d / "a.map").string(), "a");
         fs::permissions(d / "a.map", fs::perms::none);
       },
       {"a.map"},
       failed_line("a.map", "a0001.map") + why("a.map", "Permission denied"),
       true},
      {"folder the user may not write into",
       [](const fs::path& d) {
         write_file((d / "a.map").string(), "a");
         fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec |
                                fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read |
                                fs::perms::others_exec);
       },
       {"a.map"},
       failed_line("a.map", "a0001.map") +
           why("a0001.map", "Permission denied"),
       true},
      // The -dir folder's parent is the source's folder: the source is
      // what is missing, and no folder is made for it.
      {"missing parent of the -dir folder",
       [](const fs::path&) {},
       {"-dir", "nodir/a.map"},
       failed_line("nodir/a.map", "nodir/a/a0001.map") +
           why("nodir/a.map", "No such file or directory"),
       false},
      {"slot path too long",
       [](const fs::path&) {},
       {long_name + ".map"},
       too_long_line(long_name + "0001.map") +
           why(long_name + "0001.map", "File name too long"),
       false},
      // The copy is made; the slot after it stays, and that is said.
      {"slot after it a folder",
       [](const fs::path& d) {
         write_file((d / "a.map").string(), "a");
         fs::create_directory(d / "a0002.map");
         write_file((d / "a0002.map/inside").string(), "x");
       },
       {"a.map"},
       backed_up_line("a.map", "a0001.map") +
           "Error: could not delete a0002.map\n" +
           why("a0002.map", "Is a directory"),
       false},
  };
  fault_setup saying_why;
  saying_why.error_into_output = true;
  const bool can_drop_privileges = unprivileged_can_run();
  for (const cause_case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    empty_folder();
    c.prepare(dir);
    if (c.unprivileged && !can_drop_privileges) {
      continue;
    }
    fault_setup setup = saying_why;
    setup.unprivileged = c.unprivileged;
    run(c.args, c.printed + COMPLETE, setup);
  }
  fs::permissions(dir, fs::perms::owner_all);
  if (!can_drop_privileges) {
    GTEST_SKIP() << "the cases of a refused permission need user "
                 << runner_uid() << " to start " << program;
  }
}

}  // namespace
