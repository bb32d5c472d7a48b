/*
 * Checks the storage layer at byte level: fields inside a RecordBuffer, records placed in a file
 * by number, names found without regard to case, and whole files replaced in one step. The field
 * test looks at raw bytes as well as at the getters, because a setter and getter that were wrong
 * in the same way would still agree. The file tests each work in a temporary directory of their
 * own, and failures are expected as VbException.
 */
#include "core/record_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "core/files.h"
#include "core/vb.h"
#include "support/test_support.h"

namespace orv {
namespace {

TEST(RecordBuffer, FieldsAreLittleEndianAndBlankPadded) {
  // The fields lie end to end: text at 0 to 4, a 16-bit number at 5, a 32-bit number at 7, a flag
  // at 11 and a double at 13 to 20. Bytes 21 to 23 are left alone.
  RecordBuffer r(24);
  r.setText(0, 5, "ab");
  r.setI16(5, -2);
  r.setI32(7, 0x01020304);
  r.setBool16(11, true);
  r.setF64(13, 2.5);
  const auto& b = r.bytes();
  EXPECT_EQ(std::string(b.begin(), b.begin() + 5), "ab   ");
  // -2 is 0xFFFE in 16 bits, and the low byte comes first.
  EXPECT_EQ(b[5], 0xFE);
  EXPECT_EQ(b[6], 0xFF);
  EXPECT_EQ(b[7], 0x04);
  EXPECT_EQ(b[10], 0x01);
  // True is stored as -1 in 16 bits, the Visual Basic form, not as 1.
  EXPECT_EQ(r.i16(11), -1);
  EXPECT_EQ(b[13 + 6], 0x04);  // 2.5 = 0x4004000000000000
  EXPECT_EQ(b[13 + 7], 0x40);
  EXPECT_DOUBLE_EQ(r.f64(13), 2.5);
  EXPECT_EQ(b[23], 0);  // never written
  // Five characters from offset 20 would end at 25, past the 24 bytes of the buffer.
  EXPECT_THROW(r.setText(20, 5, "x"), vb::VbException);
}

TEST(RecordFile, PositionedReadAndWrite) {
  test::TempDir dir;
  std::string path = dir.file("T.DBS");
  RecordBuffer rec(4);
  rec.setText(0, 4, "WXYZ");
  // Records count from 1, so record 3 of 4 bytes starts at byte 8 and the file ends at 12.
  recfile::Write(path, 3, rec);
  EXPECT_EQ(recfile::Length(path), 12);
  auto bytes = test::ReadBytes(path);
  EXPECT_EQ(bytes[0], 0);  // the gap before record 3 reads as zero bytes
  EXPECT_EQ(recfile::Read(path, 3, 4).text(0, 4), "WXYZ");
  // Record 5 would start at byte 16, past the end. That is no error and gives zero bytes.
  EXPECT_EQ(recfile::Read(path, 5, 4).text(0, 4), std::string(4, '\0'));
  try {
    // Here the folder itself is missing, which does raise an error.
    recfile::Read(dir.file("missing/T.DBS"), 1, 4);
    FAIL();
  } catch (const vb::VbException& e) {
    EXPECT_EQ(e.error.number, 76);
  }
}

TEST(Files, NamesCompareWithoutCase) {
  test::TempDir dir;
  test::WriteText(dir.file("devices.dbs"), "x");
  EXPECT_EQ(files::FindNoCase(dir.path(), "Devices.DBS"), "devices.dbs");
  // When no name matches, the spelling asked for is kept, so the result can serve to create the
  // file.
  EXPECT_EQ(files::ResolveNoCase(dir.path(), "Other.DBS"), dir.file("Other.DBS"));
  files::MakeDirs(dir.file("system"));
  test::WriteText(dir.file("system/CFGCOM.dbs"), "x");
  // Each part of the path is matched by itself: System finds system, and then the file name is
  // looked up inside it.
  EXPECT_EQ(files::ResolvePathNoCase(dir.path(), "System/CfgCOM.DBS"), dir.file("system/CFGCOM.dbs"));
  EXPECT_EQ(files::ResolvePathNoCase(dir.path(), "System/New.DBS"), dir.file("system/New.DBS"));
  EXPECT_TRUE(files::MatchPattern("0001123_PN000.NP5", "*.np*"));
  EXPECT_FALSE(files::MatchPattern("0001123_PN000.WA5", "*.NP?x"));
}

TEST(Files, WritesReplaceTheWholeFileOrNothing) {
  test::TempDir dir;
  files::WriteFileAtomic(dir.file("a.txt"), std::string("first contents"));
  // A reader that opened the file before the replacement goes on reading the
  // whole old contents: the new file takes the name, the old one is never
  // rewritten in place.
  std::ifstream reader(dir.file("a.txt"), std::ios::binary);
  ASSERT_TRUE(reader.is_open());
  files::WriteFileAtomic(dir.file("a.txt"), std::string("two"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "first contents");
  EXPECT_EQ(test::ReadText(dir.file("a.txt")), "two");

  // A replacement that cannot take the name throws and leaves no temporary file.
  files::MakeDirs(dir.file("taken"));
  // The name belongs to a directory, which a plain file cannot replace.
  EXPECT_THROW(files::WriteFileAtomic(dir.file("taken"), std::string("x")), vb::VbException);

  EXPECT_EQ(files::WriteFileExclusive(dir.file("b.txt"), "1", 1).naming(), files::Naming::kMade);
  // The second call finds the name in use and must leave the first contents alone.
  EXPECT_EQ(files::WriteFileExclusive(dir.file("b.txt"), "2", 1).naming(), files::Naming::kNotMade);
  EXPECT_EQ(test::ReadText(dir.file("b.txt")), "1");
  // The exact list also proves that no temporary file is left behind; the folder is not listed.
  EXPECT_EQ(files::ListFiles(dir.path()), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// Files that hold passwords are created without world read; others as usual.
TEST(Files, PasswordFilesAreCreatedWithoutWorldRead) {
  test::TempDir dir;
  files::MakeDirs(dir.file("System"));
  // The usual mode of a new file depends on the umask, so it is fixed here for the 0644 rows to
  // hold for any user.
  const mode_t old = ::umask(022);
  // The atomic flag chooses which of the two writers creates the file, since both must follow the
  // rule. The lower-case and .BAK rows show that neither case nor that extension gets round it.
  struct Case {
    std::string path;
    bool atomic;
    unsigned mode;
  } cases[] = {{dir.file("Devices.DBS"), false, 0640},        {dir.file("System/CfgPABX.DBS"), false, 0640},
               {dir.file("System/cfgpabx.dbs"), true, 0640},  {dir.file("Devices.BAK"), true, 0640},
               {dir.file("System/CfgCOM.DBS"), false, 0644},  {dir.file("Status.dat"), true, 0644}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    RecordBuffer r(8);
    if (c.atomic)
      files::WriteFileAtomic(c.path, r.data(), r.size());
    else
      recfile::Write(c.path, 1, r);
    struct stat st{};
    ASSERT_EQ(::stat(c.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode);
  }
  ::umask(old);
}

}  // namespace
}  // namespace orv
