/*
 * Checks the registry values kept in the ini file and the administrator password stored among
 * them. The part of a path after gRegistryPath becomes part of the key, which keeps Config and
 * Email values apart. A password goes through SetAdminPassword, or comes from the file through
 * LoadAdminPassword, and CheckAdminPassword then compares entries with it. The tests read the file
 * directly to see what was really stored. A store that cannot be read, or an old value that cannot
 * be converted, must leave the login closed.
 */
#include "core/registry.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "core/installation.h"
#include "support/test_support.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature. The check is nested because a preprocessor
// without that feature could not parse the call in a joint condition. GCC's own macro is tested
// where this one is used.
#define ORV_HAS_ASAN 1
#endif
#endif
#ifndef ORV_HAS_ASAN
#define ORV_HAS_ASAN 0
#endif

namespace orv {
namespace {

class RegistryTest : public test::RuntimeTest {
 protected:
  std::string ini() const { return programDir.file("Orvanta-Server.ini"); }
  std::string config() const { return gRegistryPath + "Config"; }
  std::string stored() const { return IniFile::Load(ini()).get("Registry", "Config\\InfoSec").value_or("<none>"); }
  std::string log() const { return test::ReadText(programDir.file("Orvanta-Server.log")); }
};

TEST(PasswordEncoding, ThreeDigitCodesFromLastToFirst) {
  struct Case {
    std::string plain, encoded;
  };
  // The codes of "abc" are 97, 98 and 99, written from the last character to the first as
  // 099098097. The byte 0xE9 must come out as 233, not as a negative number.
  for (const Case& c : {Case{"abc", "099098097"}, Case{"", ""}, Case{"A1 ", "032049065"},
                        Case{std::string("\xE9\x01", 2), "001233"}}) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(EncodePassword(c.plain), c.encoded);
    EXPECT_EQ(DecodePassword(c.encoded), c.plain);
  }
  // A short last group is read as the number it holds.
  EXPECT_EQ(DecodePassword("09909"), std::string("\x09", 1) + "c");
}

TEST_F(RegistryTest, ValuesOfTheSectionsAreKeptApart) {
  EXPECT_EQ(GetRegistryValue(HKEY_LOCAL_MACHINE, config(), "Interval"), "");
  SaveRegistryValue(HKEY_LOCAL_MACHINE, config(), "Interval", REG_SZ, "30");
  SaveRegistryValue(HKEY_LOCAL_MACHINE, gRegistryPath + "Email", "Interval", REG_SZ, " 45 ");
  EXPECT_EQ(GetRegistryValue(HKEY_LOCAL_MACHINE, config(), "interval", "15"), "30");
  EXPECT_EQ(GetRegistryValue(HKEY_LOCAL_MACHINE, gRegistryPath + "Email", "Interval", "15"), " 45 ");
  EXPECT_EQ(GetRegistryValue(HKEY_LOCAL_MACHINE, config(), "Missing", "15"), "15");

  // Blank text is stored as one blank, which reads as the default.
  SaveRegistryValue(HKEY_LOCAL_MACHINE, config(), "Interval", REG_SZ, "   ");
  EXPECT_EQ(GetRegistryValue(HKEY_LOCAL_MACHINE, config(), "Interval"), " ");
  EXPECT_EQ(GetRegistryValue(HKEY_LOCAL_MACHINE, config(), "Interval", "15"), "15");

  // The first write created the installation file, private to its owner.
  std::string text = test::ReadText(ini());
  EXPECT_NE(text.find("[Installation]"), std::string::npos);
  // Without the quotes the single blank would be trimmed away when the file is read.
  EXPECT_NE(text.find("Config\\Interval=\" \""), std::string::npos) << text;
  EXPECT_NE(text.find("Email\\Interval=\" 45 \""), std::string::npos) << text;
  struct stat st;
  ASSERT_EQ(::stat(ini().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistryTest, UnwritableStoreLeavesTheValueUnwritten) {
  // With a directory under the file's name, the store can be neither read nor written.
  ASSERT_EQ(::mkdir(ini().c_str(), 0755), 0);
  SaveRegistryValue(HKEY_LOCAL_MACHINE, config(), "X", REG_SZ, "1");  // no throw
  EXPECT_EQ(GetRegistryValue(HKEY_LOCAL_MACHINE, config(), "X", "0"), "0");
}

TEST_F(RegistryTest, PasswordIsStoredAsAHashAndComparedWithoutRegardToCase) {
  ASSERT_TRUE(SetAdminPassword("  Secret7 "));
  std::string hash = stored();
  // Searching backwards from position 0 can match only at the start, so this is a test for the
  // prefix.
  EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
  // The first letter is left out so that the search finds both Secret and secret.
  EXPECT_EQ(test::ReadText(ini()).find("ecret"), std::string::npos);
  // The old encoding can be reversed, so it must not be in the file either, here in its upper-case
  // form.
  EXPECT_EQ(test::ReadText(ini()).find(EncodePassword("SECRET7")), std::string::npos);
  EXPECT_TRUE(AdminPasswordIsSet());
  EXPECT_TRUE(CheckAdminPassword("secret7"));
  EXPECT_TRUE(CheckAdminPassword(" SECRET7"));
  EXPECT_FALSE(CheckAdminPassword("secret"));
  EXPECT_FALSE(CheckAdminPassword(""));
  ASSERT_TRUE(SetAdminPassword("\xC9t\xE9"));  // accented letters compare without regard to case too
  EXPECT_TRUE(CheckAdminPassword("\xE9T\xC9"));
  ASSERT_TRUE(SetAdminPassword("  Secret7 "));
  // Setting the password replaced the stored value, so the hash has to be fetched again before the
  // comparison below.
  hash = stored();

  // The next start reads the same hash.
  gAdminPasswordHash.clear();
  LoadAdminPassword();
  EXPECT_EQ(gAdminPasswordHash, hash);
  EXPECT_TRUE(CheckAdminPassword("Secret7"));
  EXPECT_EQ(log().find("ecret"), std::string::npos);
}

TEST_F(RegistryTest, LegacyPasswordIsAcceptedOnceAndRewrittenAsAHash) {
  // Plants a value in the old encoding: Admin is 65, 100, 109, 105, 110, stored from last to
  // first.
  SaveRegistryValue(HKEY_LOCAL_MACHINE, config(), "InfoSec", REG_SZ, EncodePassword("Admin"));
  ASSERT_EQ(stored(), "110105109100065");
  LoadAdminPassword();
  std::string hash = stored();
  EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
  EXPECT_EQ(gAdminPasswordHash, hash);
  EXPECT_TRUE(CheckAdminPassword("ADMIN"));
  // The old stored text must not work as a password itself.
  EXPECT_FALSE(CheckAdminPassword("110105109100065"));

  // From now on the hash is what is read; nothing is converted again.
  LoadAdminPassword();
  EXPECT_EQ(stored(), hash);
  EXPECT_TRUE(CheckAdminPassword("admin"));
}

TEST_F(RegistryTest, BlankPasswordMeansNoPassword) {
  // A fresh installation has no value.
  LoadAdminPassword();
  EXPECT_FALSE(AdminPasswordIsSet());
  // With no password set, any entry is accepted.
  EXPECT_TRUE(CheckAdminPassword("anything"));

  ASSERT_TRUE(SetAdminPassword("x"));
  ASSERT_TRUE(SetAdminPassword("   "));
  EXPECT_EQ(stored(), " ");
  EXPECT_FALSE(AdminPasswordIsSet());
  LoadAdminPassword();
  EXPECT_FALSE(AdminPasswordIsSet());
  EXPECT_TRUE(CheckAdminPassword(""));

  // A legacy single blank reads the same way.
  SaveRegistryValue(HKEY_LOCAL_MACHINE, config(), "InfoSec", REG_SZ, EncodePassword(" "));
  // The stored text is now 032, which is not blank itself, so it has to be decoded before it can
  // count as no password.
  LoadAdminPassword();
  EXPECT_FALSE(AdminPasswordIsSet());
}

TEST_F(RegistryTest, UnreadableStoreLetsNoOneIn) {
  ASSERT_EQ(::mkdir(ini().c_str(), 0755), 0);
  LoadAdminPassword();
  // Unlike a missing value, an unreadable store counts as a password being set; otherwise any
  // entry would be accepted.
  EXPECT_TRUE(AdminPasswordIsSet());
  EXPECT_FALSE(CheckAdminPassword(""));
  EXPECT_FALSE(SetAdminPassword("Topsecret"));
  EXPECT_EQ(log().find("opsecret"), std::string::npos);
  EXPECT_EQ(log().find("OPSECRET"), std::string::npos);
}

// A legacy value that cannot be turned into a hash (here: the memory the hash
// needs is not there) must not leave the server without a password.
TEST_F(RegistryTest, LegacyPasswordThatCannotBeHashedLetsNoOneIn) {
#if defined(__SANITIZE_ADDRESS__) || ORV_HAS_ASAN
  GTEST_SKIP() << "an address-space limit does not mix with the address sanitizer";
#else
  SaveRegistryValue(HKEY_LOCAL_MACHINE, config(), "InfoSec", REG_SZ, EncodePassword("Admin"));
  // The crypto setup is done before the fork, so that it does not have to run under the memory
  // limit.
  ASSERT_TRUE(InitCrypto());
  // The limit is lowered for good, so it is set in a child process, which reports back through its
  // exit code.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Room for everything but the hash's 64 MiB.
    long pages = 0;
    // The first number in statm is the total size of the process in pages.
    std::ifstream("/proc/self/statm") >> pages;
    rlimit lim{};
    // The limit is the present size plus 16 MiB, too little for the 64 MiB of the hash but enough
    // for the small allocations around it.
    lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (16u << 20);
    if (::setrlimit(RLIMIT_AS, &lim) != 0) ::_exit(3);
    LoadAdminPassword();
    // Any one of the three would mean an open login: no password set, an empty entry accepted, or
    // the old password accepted without a hash.
    bool open = !AdminPasswordIsSet() || CheckAdminPassword("") || CheckAdminPassword("admin");
    ::_exit(open ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the administrator login was left open";
  // The child wrote this entry, and the parent can read it because both use the same log file.
  EXPECT_NE(log().find("could not be converted"), std::string::npos);
  EXPECT_EQ(stored(), "110105109100065");  // tried again at the next start
#endif
}

}  // namespace
}  // namespace orv
