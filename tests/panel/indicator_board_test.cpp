// The board's items and the record work of its commands, bytes compared
// with files built from the layouts: placement of damaged positions, the
// position save that writes each moved record alone, a removal under the
// record lock (held by another process, a read-only file), the picture path.
#include "panel/indicator_board.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/windows1252.h"
#include "panel/panel_fixture.h"

namespace orv::test {
namespace {

// A key is "I" and the number padded to four digits, so 1000 just fills it. Placement clamps a
// finite position to the range 0 to limit: 6000 and 1e300 become 5000, and -15 becomes 0. NaN and
// both infinities go to 0, so +inf does not land at the limit as 1e300 does. A negative limit also
// gives 0.
TEST(IndicatorBoardItems, KeysIconsAndPlacement) {
  EXPECT_EQ(IndicatorKey(7), "I0007");
  EXPECT_EQ(IndicatorNumberOfKey("I0012"), 12);
  EXPECT_EQ(IndicatorNumberOfKey("I1000"), 1000);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct {
    double stored, limit, placed;
  } cases[] = {{120.5, 5000, 120.5}, {6000, 5000, 5000}, {1e300, 5000, 5000}, {-15, 5000, 0},
               {nan, 5000, 0},       {inf, 5000, 0},     {-inf, 5000, 0},    {300, -100, 0}};
  for (const auto& c : cases) EXPECT_EQ(PlaceOnBoard(c.stored, c.limit), c.placed) << c.stored;
}

TEST_F(PanelTest, DropsLandTheTopLeftCornerWithinTheBoard) {
  IndicatorBoard board;
  board.width = 10000;
  board.height = 8000;
  SetIndicator(1, 2, 1, 20);
  FillBoard(board);
  // Set again after FillBoard, so the edges checked below do not depend on the size it leaves.
  board.width = 10000;
  board.height = 8000;
  EXPECT_FALSE(board.DropSelected(10, 10)) << "nothing selected";
  board.selected = 0;
  ASSERT_TRUE(board.DropSelected(450, 600));
  EXPECT_EQ(board.items[0].x, 450);
  EXPECT_EQ(board.items[0].y, 600);
  ASSERT_TRUE(board.DropSelected(9999, 7999));
  // An item is 1200 wide and 900 high, so the furthest corner is 8800, 7100.
  EXPECT_EQ(board.items[0].x, 10000 - 1200) << "flush with the right edge";
  EXPECT_EQ(board.items[0].y, 8000 - 900);
}

// Follows five records from the file through the loader and the board and back to the file. Only
// records 2 and 3 have positions that placement changes, so only they may be written.
TEST_F(PanelTest, LoadedBoardPlacesDamagedPositionsAndTheSaveWritesOnlyMovedRecords) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<Bytes> recs;
  // Record n sits at index n - 1, both here and in gIndicators.
  for (int n = 1; n <= 1000; ++n) recs.push_back(FreeIndicatorBytes(n));
  recs[0] = IndicatorBytes(1, "Unmoved", 2, 1, "0020", Bits(1234.5678), Bits(987.125));
  recs[1] = IndicatorBytes(2, "NaN", 2, 2, "0007", Bits(nan), Bits(300));
  recs[2] = IndicatorBytes(3, "Huge", 1, 1, "0012", Bits(1e300), Bits(-50));
  recs[3] = IndicatorBytes(4, "Type seven", 7, 1, "AB12", Bits(15), Bits(15));
  recs[4] = IndicatorBytes(5, "Type zero", 0, 2, "0003", Bits(15), Bits(15));
  // Fewer than 1000 records: the loader appends the free slots.
  recs.resize(600);
  // 600 records of 99 bytes are 59400 bytes; the loader adds 400 free ones to reach 99000.
  const Bytes original = Concat(recs);
  WriteBytes(indicatorsFile(), original);
  gIndicators.clear();
  ASSERT_TRUE(LoadIndicatorDatabase(0xFFFFFF));
  ASSERT_EQ(gIndicators.size(), 1000u);
  EXPECT_EQ(gIndicators[3].IndicatorType, 2) << "type 7 is taken as Event Trigger";
  EXPECT_EQ(gIndicators[4].IndicatorType, 2) << "and so is type 0";
  Bytes grown = ReadBytes(indicatorsFile());
  ASSERT_EQ(grown.size(), 99000u);
  // The stored records keep their bytes, so taking types 7 and 0 as 2 happens in memory only.
  EXPECT_TRUE(std::equal(original.begin(), original.end(), grown.begin()));

  IndicatorBoard board;
  board.width = 20000;
  board.height = 15000;
  for (const IndicatorRecord& r : gIndicators)
    if (!r.Deleted) board.Add(BoardItemFor(r));
  board.IndexTargets();
  ASSERT_EQ(board.items.size(), 5u);
  // The result holds item indexes, not record numbers: index 4 is record 5, whose target is 0003.
  EXPECT_EQ(board.pendantWatchers(3), std::vector<int>{4}) << "the type-0 record watches its trigger";
  EXPECT_EQ(board.items[0].x, 1234.5678) << "an unmoved item keeps the stored double";
  EXPECT_EQ(board.items[1].x, 0);
  EXPECT_EQ(board.items[2].x, 20000 - 1200);
  EXPECT_EQ(board.items[2].y, 0);
  // An event trigger's icon follows its trigger type, 1 for an alarm point and 2 for a pendant;
  // record 3 is a device and gets the device icon.
  EXPECT_EQ(board.items[0].icon, IndicatorIcon::Alarm);
  EXPECT_EQ(board.items[1].icon, IndicatorIcon::PushButton);
  EXPECT_EQ(board.items[2].icon, IndicatorIcon::Device);
  EXPECT_EQ(IndicatorTarget(gIndicators[3]), 0) << "a target that is not a number";

  int written = 0;
  ASSERT_TRUE(SaveMovedIndicators(WriteScope::Server(), board, written));
  EXPECT_EQ(written, 2) << "the file keeps types 0 and 7 as stored";
  Bytes expected = grown;
  // Record n starts at byte (n - 1) * 99, so record 3 is at 198.
  auto put = [&](int n, const Bytes& rec) { std::copy(rec.begin(), rec.end(), expected.begin() + (n - 1) * 99); };
  put(2, IndicatorBytes(2, "NaN", 2, 2, "0007", Bits(0), Bits(300)));
  // Both coordinates were out of range: 1e300 becomes 20000 - 1200 = 18800, and -50 becomes 0.
  put(3, IndicatorBytes(3, "Huge", 1, 1, "0012", Bits(18800), Bits(0)));
  EXPECT_EQ(ReadBytes(indicatorsFile()), expected);
  ASSERT_TRUE(SaveMovedIndicators(WriteScope::Server(), board, written));
  // The first save must also bring the entries it compares with up to date, or the same two
  // records would count as moved again.
  EXPECT_EQ(written, 0) << "a second save writes nothing";
}

TEST_F(PanelTest, RemoveMarksOnlyTheRecordDeleted) {
  std::vector<Bytes> recs;
  for (int n = 1; n <= 1000; ++n) recs.push_back(FreeIndicatorBytes(n));
  recs[2] = IndicatorBytes(3, "Door", 2, 1, "0020", Bits(30), Bits(40));
  WriteBytes(indicatorsFile(), Concat(recs));
  SetIndicator(3, 2, 1, 20);
  RemoveIndicatorRecord(WriteScope::Server(), 3);
  // Name, target and position are the same as before: a removal keeps the old contents in the
  // freed slot.
  recs[2] = IndicatorBytes(3, "Door", 2, 1, "0020", Bits(30), Bits(40), 0xFFFFFF, true, true);
  EXPECT_EQ(ReadBytes(indicatorsFile()), Concat(recs));
  EXPECT_TRUE(gIndicators[2].Deleted);
  // The 30 was given only to the file, not to SetIndicator, so the entry in memory was replaced by
  // what the removal read.
  EXPECT_EQ(gIndicators[2].PositionX, 30) << "the entry is the record read";
  // Slot 3 has just been freed, but the lowest free number is the one returned.
  EXPECT_EQ(FirstFreeIndicator(), 1);
}

TEST_F(PanelTest, RemoveWaitsForALockHeldByAnotherProcessThenFails) {
  std::vector<Bytes> recs;
  for (int n = 1; n <= 5; ++n) recs.push_back(IndicatorBytes(n, "X", 2, 1, "0001", 0, 0));
  WriteBytes(indicatorsFile(), Concat(recs));
  const Bytes before = Concat(recs);
  // The child writes a byte once it has asked for the lock, and the parent's read blocks until
  // then, so the removal cannot run ahead of it.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    int fd = ::open(indicatorsFile().c_str(), O_RDWR);
    // The braces zero l_pid as well, which F_OFD_SETLK requires.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // Covers bytes 198 to 296, record 3 alone, which leaves record 4 free for the second removal.
    fl.l_start = 2 * 99;
    fl.l_len = 99;
    ::fcntl(fd, F_OFD_SETLK, &fl);
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char b;
  ASSERT_EQ(::read(ready[0], &b, 1), 1);
  try {
    RemoveIndicatorRecord(WriteScope::Server(), 3);
    ADD_FAILURE() << "the lock was not held";
  } catch (const vb::VbException& e) {
    // VB's error 70, Permission denied. The removal raises it to the caller and leaves record 3 as
    // it was.
    EXPECT_EQ(e.error.number, 70);
  }
  // Another record is free to change meanwhile.
  RemoveIndicatorRecord(WriteScope::Server(), 4);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // Record 4 starts at byte 297, so its deleted flag is bytes 352 and 353; a VB True is stored as
  // two 0xFF bytes. Nothing else in the file may differ.
  Bytes after = before;
  after[3 * 99 + 55] = 0xFF;
  after[3 * 99 + 56] = 0xFF;
  EXPECT_EQ(ReadBytes(indicatorsFile()), after);
}

TEST_F(PanelTest, ARecordFileThatCannotBeWrittenRaisesAnAccessError) {
  std::vector<Bytes> recs;
  for (int n = 1; n <= 1000; ++n) recs.push_back(FreeIndicatorBytes(n));
  WriteBytes(indicatorsFile(), Concat(recs));
  SetIndicator(2, 2, 1, 20);
  ImmutableGuard guard(indicatorsFile());
  if (!guard.ok()) GTEST_SKIP() << "cannot make the file read-only here";
  try {
    RemoveIndicatorRecord(WriteScope::Server(), 2);
    ADD_FAILURE() << "written";
  } catch (const vb::VbException& e) {
    // VB's error 75, Path/File access error, as distinct from the 70 a locked record gives.
    EXPECT_EQ(e.error.number, 75);
  }
  // A separate copy, because gIndicators[1] itself is handed to the save and could not then show
  // whether it had changed.
  const IndicatorRecord entry = gIndicators[1];
  IndicatorRecord edited = entry;
  edited.Description = "Moved";
  // Unlike the removal, which throws, this save reports the failure with a message box and returns
  // false.
  EXPECT_FALSE(SaveIndicatorChanges(WriteScope::Server(), 2, gIndicators[1], edited));
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Please confirm that the file " + PathInText(data.path()) +
                                        "/Global/Indicators.DBS exists and that you have the appropriate access "
                                        "permissions.");
  EXPECT_EQ(gIndicators[1].ToBytes().bytes(), entry.ToBytes().bytes()) << "the entry is unchanged";
  EXPECT_EQ(ReadBytes(indicatorsFile()), Concat(recs));
}

// A picture path is stored as the file system's bytes, and read back as
// the record holds them: a UTF-8 name (CJK letters too) and a Windows-1252
// one stored by Windows both name their own file. A path the record cannot
// hold whole is not taken.
TEST(IndicatorImagePath, OnlyPathsThatFitTheRecordAreTaken) {
  // The first two names are UTF-8 and the third holds a single Windows-1252 byte. The last is a
  // slash and 249 letters, exactly the 250 bytes the field holds.
  for (const std::string& path : {std::string("/data/pics/Plan \xC3\xA9.jpg"), std::string("/data/\xE5\x9B\xBE.jpg"),
                                  std::string("/data/Pl\xE4n.jpg"), "/" + std::string(249, 'a')}) {
    SCOPED_TRACE(path);
    std::string stored;
    EXPECT_TRUE(ImagePathToRecord(path, stored));
    EXPECT_EQ(stored, path);
    ImageRecord r;
    // The field has a fixed length and is padded with blanks, which reading the path back must
    // trim.
    r.ImagePath = stored + std::string(250 - stored.size(), ' ');
    EXPECT_EQ(ImagePathFromRecord(r), path);
  }
  std::string stored;
  EXPECT_FALSE(ImagePathToRecord("/" + std::string(250, 'a'), stored)) << "251 bytes would be cut";
  // Once padded, a blank at the end of the name could not be told from the filling, so the path
  // would read back as another file's.
  EXPECT_FALSE(ImagePathToRecord("/data/plan.jpg ", stored)) << "the blank would be trimmed";
  EXPECT_FALSE(ImagePathToRecord("", stored));
}

}  // namespace
}  // namespace orv::test
