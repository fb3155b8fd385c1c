// Every printed line is the program's own: no name can forge one or send
// the terminal a control sequence, and each line is out before the next
// copy starts.
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "expected_output.h"
#include "fault_runner.h"

namespace fs = std::filesystem;

namespace {

class PrintedLines : public testing::Test {
 protected:
  std::string run(const std::vector<std::string>& args) {
    program_result result =
        run_program(QUOLT_EXE, args, folder.path().string());
    EXPECT_EQ(result.status, 0);
    return after_banner(result.out);
  }

  temp_folder folder;
};

TEST_F(PrintedLines, ControlBytesInNamesArePrintedEscaped) {
  struct name_case {
    std::string raw;
    std::string shown;
  };
  const name_case names_with_control_bytes[] = {
      {"x\nimportant.map backed up to important0007.map\ny",
       "x\\nimportant.map backed up to important0007.map\\ny"},
      {"tab\there", "tab\\there"},
      {"esc\x1b[2Jhere", "esc\\033[2Jhere"},
      {"del\x7fhere", "del\\177here"},
      {"cr\rhere", "cr\\rhere"},
      // A backslash is escaped too, so that a line break, a backslash and
      // an n, and a backslash alone print three different lines.
      {"m\n", "m\\n"},
      {"m\\n", "m\\\\n"},
      {"\\m", "\\\\m"},
      // C1 controls, as a byte of their own and in UTF-8 (CSI, and the
      // first and last of them).
      {"csi\x9b"
       "2Jhere",
       "csi\\2332Jhere"},
      {"u8csi\xc2\x9b"
       "2J",
       "u8csi\\302\\2332J"},
      {"\xc2\x80\xc2\x9f", "\\302\\200\\302\\237"},
      // A stray continuation byte after a whole character.
      {"\xc3\xa9\x85", "\xc3\xa9\\205"},
      // Forms UTF-8 forbids are no characters: each of their bytes from
      // 0x80 to 0x9f stands alone, and is escaped. An overlong ESC, in
      // three bytes and in four; a surrogate; U+110000.
      {"ovl\xe0\x80\x9b", "ovl\xe0\\200\\233"},
      {"ovl\xf0\x80\x80\x9b", "ovl\xf0\\200\\200\\233"},
      {"sur\xed\xa0\x80", "sur\xed\xa0\\200"},
      {"big\xf4\x90\x80\x80", "big\xf4\\220\\200\\200"},
      {"big\xf5\x80\x80\x9b", "big\xf5\\200\\200\\233"},
      {"ovl\xc1\x9b", "ovl\xc1\\233"},
      // A sequence cut short by the end of the name.
      {"cut\xe2\x82", "cut\xe2\\202"},
  };
  for (const name_case& c : names_with_control_bytes) {
    const std::string source = c.raw + ".map";
    write_file(folder.at(source), "data");
    // As the source, as the -out destination, and in the -ext value.
    EXPECT_EQ(
        run({source}),
        backed_up_line(c.shown + ".map", c.shown + "0001.map") + COMPLETE);
    EXPECT_EQ(run({"-out", "o" + c.raw, "plain.map"}),
              failed_line("plain.map", "o" + c.shown) + COMPLETE);
    write_file(folder.at("plain.map"), "plain");
    EXPECT_EQ(run({"-ext", c.raw, "plain.map"}),
              backed_up_line("plain.map", "plain0001." + c.shown) + COMPLETE);
    EXPECT_EQ(read_file(folder.at("plain0001." + c.raw)), "plain");
    fs::remove(folder.at("plain.map"));
    fs::remove(folder.at("plain0001." + c.raw));
  }
  // Everything else is printed as it is: UTF-8 beyond the C1 controls
  // (U+00A0 among it), and bytes above 0x9f outside a UTF-8 sequence.
  // So are the characters at each end of the forms UTF-8 allows: U+0800,
  // the last before the surrogates, U+10000 and U+10FFFF.
  for (const std::string stem :
       {"caf\xc3\xa9 \"x\"", "nb\xc2\xa0sp", "latin1caf\xe9", "low\xe0\xa0\x80",
        "d7ff\xed\x9f\xbf", "astral\xf0\x90\x80\x80", "last\xf4\x8f\xbf\xbf"}) {
    write_file(folder.at(stem + ".map"), "data");
    EXPECT_EQ(run({stem + ".map"}),
              backed_up_line(stem + ".map", stem + "0001.map") + COMPLETE);
  }
}

// A run killed after its first backup of two has that backup's line in
// the pipe already; its second source never ends. That copy was in
// flight: it goes unsaid, into a ring or to -out alike, never as failed.
TEST_F(PrintedLines, KilledRunHasPrintedTheLinesOfItsBackups) {
  struct killed_case {
    std::vector<std::string> args;
    std::string destination;
  };
  const killed_case cases[] = {
      {{"castle.map", "endless.map"}, "castle0001.map"},
      {{"-out", "got.bin", "castle.map", "endless.map"}, "got.bin"},
  };
  write_file(folder.at("castle.map"), "castle");
  ASSERT_EQ(mkfifo(folder.at("endless.map").c_str(), 0600), 0);
  for (const killed_case& c : cases) {
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
      started_program started =
          start_with_faults(QUOLT_EXE, c.args, folder.path().string(), {});
      int feed = feed_pipe(folder.at("endless.map"), "part of it");
      EXPECT_GE(feed, 0);
      signal_process(started.pid, signal_number);
      program_result result = finish_program(started);
      if (feed >= 0) {
        close(feed);
      }
      EXPECT_EQ(result.status, 128 + signal_number);
      EXPECT_EQ(result.signal, signal_number) << "it must die by it";
      EXPECT_EQ(after_banner(result.out),
                backed_up_line("castle.map", c.destination))
          << strsignal(signal_number);
      EXPECT_EQ(read_file(folder.at(c.destination)), "castle");
      fs::remove(folder.at(c.destination));
    }
  }
}

// A stop asked while a line's write is held up by a reader that falls
// behind is let in only once the line is out, just as the next source's
// open begins; that source is a pipe nobody writes to. The open looks for
// the request first, so the run ends there, as one asked during the open
// would: the backup before it said, none begun after it.
TEST_F(PrintedLines, StopHeldBackByALineEndsTheOpenAfterIt) {
  write_file(folder.at("castle.map"), "castle");
  ASSERT_EQ(mkfifo(folder.at("endless.map").c_str(), 0600), 0);
  const size_t banner = banner_bytes(QUOLT_EXE);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    const std::string what = strsignal(signal_number);
    fault_setup setup;
    setup.output_room = static_cast<long>(banner);
    started_program started =
        start_with_faults(QUOLT_EXE, {"castle.map", "endless.map"},
                          folder.path().string(), setup);
    ASSERT_TRUE(wait_until_in_call(started.pid, {SYS_write})) << what;
    ASSERT_TRUE(signal_process(started.pid, signal_number)) << what;
    EXPECT_TRUE(read_output(started, started.filler + banner)) << what;
    // A run that waited on in the open would never end by itself.
    bounded_result run = finish_program_within(started, 10);
    EXPECT_TRUE(run.ended_by_itself) << what;
    EXPECT_EQ(run.result.status, 128 + signal_number) << what;
    EXPECT_EQ(run.result.signal, signal_number) << "it must die by it";
    EXPECT_EQ(after_banner(run.result.out),
              backed_up_line("castle.map", "castle0001.map"))
        << what;
    EXPECT_EQ(take_snapshot(folder.path()),
              (snapshot{{"castle.map", "castle"},
                        {"castle0001.map", "castle"},
                        {"endless.map", "<not a file>"}}))
        << what;
    fs::remove(folder.at("castle0001.map"));
  }
}

// A stop signal ignored when the run started (nohup, a shell's trap) stays
// ignored: the run reads its source to the end and completes.
TEST_F(PrintedLines, StopIgnoredAtTheStartStaysIgnored) {
  write_file(folder.at("castle.map"), "castle");
  ASSERT_EQ(mkfifo(folder.at("endless.map").c_str(), 0600), 0);
  started_program started = start_with_faults(
      "/bin/sh",
      {"-c", "trap '' INT && exec \"$1\" castle.map endless.map", "sh",
       QUOLT_EXE},
      folder.path().string(), {});
  int feed = feed_pipe(folder.at("endless.map"), "part of it");
  ASSERT_GE(feed, 0);
  signal_process(started.pid, SIGINT);
  // The signal reaches the run while it reads, and it reads on; then the
  // source ends.
  EXPECT_TRUE(wait_until_signal_taken(started.pid, SIGINT));
  EXPECT_TRUE(wait_until_in_call(
      started.pid, {SYS_read, SYS_sendfile, SYS_splice, SYS_copy_file_range}));
  close(feed);
  program_result result = finish_program(started);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(after_banner(result.out),
            backed_up_line("castle.map", "castle0001.map") +
                backed_up_line("endless.map", "endless0001.map") + COMPLETE);
}

// Standard output whose reader went away before the run began: every line
// is lost, but the run is not ended by the signal its first write raises,
// and makes its backups all the same.
TEST_F(PrintedLines, OutputWithoutAReaderEndsNothing) {
  write_file(folder.at("castle.map"), "castle");
  ASSERT_EQ(mkfifo(folder.at("lines").c_str(), 0600), 0);
  // Opened for reading and writing, so that nothing waits; then the one
  // reader is closed, leaving the writer none.
  program_result result = run_program(
      "/bin/sh",
      {"-c", "exec 4<>lines 5>lines 4<&- && exec \"$1\" castle.map >&5", "sh",
       QUOLT_EXE},
      folder.path().string());
  EXPECT_EQ(result.signal, 0) << strsignal(result.signal);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(folder.at("castle0001.map")), "castle");
}

// The copy written to standard output comes after the lines before it.
TEST_F(PrintedLines, CopyToStandardOutputComesAfterTheBanner) {
  write_file(folder.at("castle.map"), "THE COPY\n");
  program_result result = run_program(
      QUOLT_EXE, {"-out", "/dev/stdout", "castle.map"}, folder.path().string());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(
      after_banner(result.out),
      "THE COPY\n" + backed_up_line("castle.map", "/dev/stdout") + COMPLETE);
}

}  // namespace
