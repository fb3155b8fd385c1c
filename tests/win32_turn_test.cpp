// The turn on Windows is a mutex named after the folder. A program that
// takes the name first, with an object of another kind or a mutex that
// lets nobody in, makes the copies there fail with a line that says why:
// runs without the turn would race each other.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "back_up_in_process.h"
#include "expected_output.h"
#include "platform/platform_disk.h"
#include "platform/win32/win32_folder_identity.h"
#include "platform/win32/win32_turn.h"
#include "temp_folder.h"

namespace {

std::string refused_lines(const std::string& source, const std::string& slot) {
  return no_turn_line(source) + failed_line(source, slot);
}

class SquattedTurn : public testing::Test {
 protected:
  void SetUp() override {
    write_file(source, "new");
    folder_identity id;
    ASSERT_TRUE(identify_folder_of(source.c_str(), id));
    char name[96];
    ASSERT_TRUE(turn_name(id, name, sizeof name));
    turn = name;
  }

  temp_folder folder;
  const std::string source = folder.at("castle.map");
  std::string turn;
  run_settings settings;
};

TEST_F(SquattedTurn, EventUnderTheTurnsNameFailsTheCopy) {
  HANDLE squatter = CreateEventA(nullptr, TRUE, FALSE, turn.c_str());
  ASSERT_NE(squatter, nullptr);
  EXPECT_EQ(back_up_on(platform_disk(), settings, source),
            refused_lines(source, folder.at("castle0001.map")));
  CloseHandle(squatter);
  EXPECT_FALSE(file_exists(folder.at("castle0001.map")));
  // With the name free again, the turn is had and nothing is said.
  EXPECT_EQ(back_up_on(platform_disk(), settings, source),
            backed_up_line(source, folder.at("castle0001.map")));
}

TEST_F(SquattedTurn, MutexThatLetsNobodyInFailsTheCopy) {
  // An empty access list grants nothing to anyone.
  ACL empty;
  ASSERT_TRUE(InitializeAcl(&empty, sizeof empty, ACL_REVISION));
  SECURITY_DESCRIPTOR denying;
  ASSERT_TRUE(
      InitializeSecurityDescriptor(&denying, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&denying, TRUE, &empty, FALSE));
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, &denying, FALSE};
  HANDLE squatter = CreateMutexA(&attributes, FALSE, turn.c_str());
  ASSERT_NE(squatter, nullptr);
  HANDLE again = CreateMutexA(nullptr, FALSE, turn.c_str());
  if (again != nullptr) {
    CloseHandle(again);
    CloseHandle(squatter);
    GTEST_SKIP() << "this system opens a mutex its access list denies";
  }
  EXPECT_EQ(back_up_on(platform_disk(), settings, source),
            refused_lines(source, folder.at("castle0001.map")));
  CloseHandle(squatter);
  EXPECT_FALSE(file_exists(folder.at("castle0001.map")));
}

}  // namespace
