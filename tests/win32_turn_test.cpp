// The turn on Windows is a mutex named after the folder. A program that
// takes the name first, with an object of another kind or a mutex that
// lets nobody in, makes the copies there fail with a line that says why:
// runs without the turn would race each other.
#include <windows.h>

#include <aclapi.h>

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

  // Each test's own, as each run of the program has one: a wait one test
  // spends is not another's.
  system_disk disk;
  temp_folder folder;
  const std::string source = folder.at("castle.map");
  std::string turn;
  run_settings settings;
};

TEST_F(SquattedTurn, EventUnderTheTurnsNameFailsTheCopy) {
  HANDLE squatter = CreateEventA(nullptr, TRUE, FALSE, turn.c_str());
  ASSERT_NE(squatter, nullptr);
  EXPECT_EQ(back_up_on(disk, settings, source),
            refused_lines(source, folder.at("castle0001.map")));
  CloseHandle(squatter);
  EXPECT_FALSE(file_exists(folder.at("castle0001.map")));
  // With the name free again, the turn is had and nothing is said.
  EXPECT_EQ(back_up_on(disk, settings, source),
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
  EXPECT_EQ(back_up_on(disk, settings, source),
            refused_lines(source, folder.at("castle0001.map")));
  CloseHandle(squatter);
  EXPECT_FALSE(file_exists(folder.at("castle0001.map")));
}

// Every user who signs in may wait on the turn and let go of it: its access
// list grants Authenticated Users those two rights and no more, and the
// system all. The default list grants its maker's session alone, so a
// second user's run would be refused the turn and its copies would fail.
TEST(TurnMutex, EverySignedInUserMayWaitOnItAndNoMore) {
  const std::string name =
      "Global\\quolt-turn-test-" + std::to_string(GetCurrentProcessId());
  HANDLE turn = open_turn_mutex(name.c_str());
  ASSERT_NE(turn, nullptr) << GetLastError();
  // A second run asks for the waiter's rights alone, and gets the mutex.
  HANDLE second = open_turn_mutex(name.c_str());
  ASSERT_NE(second, nullptr) << GetLastError();
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(second));
  CloseHandle(second);
  alignas(DWORD) unsigned char users[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof users;
  ASSERT_TRUE(
      CreateWellKnownSid(WinAuthenticatedUserSid, nullptr, users, &size));
  // The run's own handle cannot read the list: it holds only what it asked.
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  EXPECT_EQ(GetSecurityInfo(turn, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Its owner may read it, as owners always may.
  HANDLE reader = OpenMutexA(READ_CONTROL, FALSE, name.c_str());
  ASSERT_NE(reader, nullptr) << GetLastError();
  ASSERT_EQ(GetSecurityInfo(reader, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(reader);
  ASSERT_NE(dacl, nullptr) << "a null list would let anyone do anything";
  DWORD granted_to_users = 0;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    auto* header = static_cast<ACE_HEADER*>(ace);
    ASSERT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE);
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (EqualSid(&allowed->SidStart, users)) {
      granted_to_users |= allowed->Mask;
    }
  }
  LocalFree(descriptor);
  CloseHandle(turn);
  EXPECT_EQ(granted_to_users,
            static_cast<DWORD>(SYNCHRONIZE | MUTEX_MODIFY_STATE));
}

// A volume that gives no serial number (Wine gives every tmpfs 0) may
// number its folders as another such volume does: taken for an identity,
// the number made two folders one, and a run in one waited on a run in
// the other.
TEST(FolderIdentity, NumbersTellNothingWithoutASerialNumber) {
  struct number_case {
    uint64_t volume;
    uint64_t index_high;
    uint64_t index;
    bool told;
  };
  const number_case cases[] = {
      {0, 0, 7, false},
      {0, 1, 0, false},
      // What marks an identity made from a path.
      {~uint64_t{0}, 0, 7, false},
      // A share that gives no file numbers.
      {0x43000000, 0, 0, false},
      {0x43000000, 0, 7, true},
      // ReFS: the number's high half alone.
      {0x43000000, 1, 0, true},
  };
  for (const number_case& c : cases) {
    folder_identity id;
    EXPECT_EQ(identity_by_number(c.volume, c.index_high, c.index, id), c.told)
        << c.volume << " " << c.index_high << " " << c.index;
    EXPECT_EQ(id.known, c.told) << c.volume << " " << c.index;
  }
}

// Without a serial number the file number alone names a folder, whatever
// its path: one folder by two ways is one, and another number is another.
TEST(FolderIdentity, WithoutASerialNumberTheNumberAloneNamesAFolder) {
  folder_identity a;
  folder_identity again;
  folder_identity other;
  folder_identity numbered;
  ASSERT_TRUE(identity_by_number_alone(0, 7, a));
  ASSERT_TRUE(identity_by_number_alone(0, 7, again));
  ASSERT_TRUE(identity_by_number_alone(0, 8, other));
  ASSERT_TRUE(identity_by_number(0x43000000, 0, 7, numbered));
  EXPECT_TRUE(same_folder(a, again));
  EXPECT_FALSE(same_folder(a, other));
  EXPECT_FALSE(same_folder(a, numbered));
  folder_identity none;
  EXPECT_FALSE(identity_by_number_alone(0, 0, none));
  EXPECT_FALSE(none.known);
}

// Where numbers tell nothing, the full path Windows gives tells folders
// apart, with the file number where there is one: two volumes' folders of
// one number differ, and so do two folders whose names differ in case
// alone on a volume that tells case apart.
TEST(FolderIdentity, FullPathAndNumberTellFoldersApart) {
  struct path_case {
    const char* a;
    uint64_t a_index;
    const char* b;
    uint64_t b_index;
    bool same;
  };
  const path_case cases[] = {
      {"Z:\\tmp\\m1", 1, "Z:\\tmp\\m2", 1, false},
      {"Z:\\tmp\\m1", 1, "Z:\\tmp\\m1", 1, true},
      {"Z:\\tmp\\m1\\Sub", 3, "Z:\\tmp\\m1\\sub", 4, false},
      {"\\\\SERVER\\Maps", 0, "\\\\server\\maps", 0, true},
      {"\\\\server\\maps\\a", 0, "\\\\server\\maps\\b", 0, false},
  };
  for (const path_case& c : cases) {
    folder_identity a;
    folder_identity b;
    ASSERT_TRUE(identity_by_path(c.a, c.a_index, a)) << c.a;
    ASSERT_TRUE(identity_by_path(c.b, c.b_index, b)) << c.b;
    EXPECT_EQ(same_folder(a, b), c.same) << c.a << " " << c.b;
  }
}

}  // namespace
