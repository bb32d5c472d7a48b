// The pager database conversion window: its opening state, every
// stop of the Ok sequence with its message and focus, and the picker.
#include "directory/ui/conversion_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>

#include "core/files.h"
#include "core/message.h"
#include "core/ui/form_helpers.h"
#include "core/windows1252.h"
#include "records/record_fixtures.h"
#include "support/widget_finders.h"

namespace orv {
namespace {

using test::ReadBytes;
using test::WriteBytes;

// A one-record old file of 375 characters (widearea capcode length 7) for
// device 0003, in use.
std::vector<uint8_t> OldFileOfOneDevice() {
  std::string r(375, ' ');
  // Bytes 1 to 4 hold the number and byte 0 stays blank; four characters replace four, so the
  // length stays 375.
  r.replace(1, 4, "0003");
  r[76] = 'Y';
  return std::vector<uint8_t>(r.begin(), r.end());
}

class ConversionWindowTest : public test::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    owner = std::make_unique<QWidget>();
    owner->show();
    WriteBytes(data.file("Pager.dbs"), OldFileOfOneDevice());
    // A single byte 9 marks the database as untouched: tests compare against it to show that a
    // refused or failed run wrote nothing.
    WriteBytes(data.file("Devices.DBS"), {9});
    // A failed ASSERT inside OpenWindow returns only from that helper; this wrapper makes the
    // caller stop too.
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
  }
  void OpenWindow() {
    // The callback stands in for loading the new database and just counts its calls.
    window = new ZT_GEN_DBConversion(owner.get(), [this] { ++loads; });
    OpenOwnedWindow(window, owner.get());
    QCoreApplication::processEvents();
    // The focus checks need the window active: on an X server that comes a
    // moment after the window shows.
    ASSERT_TRUE(test::ActivateByUser(window));
  }
  // The window goes before its owner, and both before the base class tears down the data folder. A
  // test may already have seen the window destroyed, hence the null check.
  void TearDown() override {
    if (window) window->close();
    owner.reset();
    // Deferred deletes wait for an event loop, which these tests do not run, so they are delivered
    // by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DataFolderTest::TearDown();
  }
  QLineEdit* oldBox() { return window->findChild<QLineEdit*>("txtPathOld"); }
  QLineEdit* newBox() { return window->findChild<QLineEdit*>("txtPathNew"); }
  QComboBox* lengths() { return window->findChild<QComboBox*>("cmbWACapcodeLen"); }
  // Judges by size alone: 624 * 9999 is 6,239,376 bytes, against the one byte SetUp wrote.
  bool converted() { return ReadBytes(data.file("Devices.DBS")).size() == 624u * 9999u; }

  std::unique_ptr<QWidget> owner;
  // Turns null when the window is destroyed, which is how tests tell a window that is gone from
  // one merely hidden.
  QPointer<ZT_GEN_DBConversion> window;
  int loads = 0;
};

TEST_F(ConversionWindowTest, OpensWithTheDataFolderAndNoLength) {
  EXPECT_EQ(window->windowTitle(), "Pager Database Conversion");
  EXPECT_EQ(oldBox()->text(), "");
  EXPECT_EQ(newBox()->text().toStdString(), data.path());
  EXPECT_TRUE(newBox()->isReadOnly());
  EXPECT_EQ(lengths()->count(), 3);
  EXPECT_EQ(lengths()->itemText(2), "10");
  // Nothing is preselected, so the user has to choose a length before Ok can go through.
  EXPECT_EQ(lengths()->currentIndex(), -1);
  EXPECT_FALSE(owner->isEnabled());
}

// All cases run in turn on the same window and files, so each stop must leave the window open and
// the database unconverted for the next.
TEST_F(ConversionWindowTest, StopsOfTheSequence) {
  const std::string notValid = "Path is not valid. Please confirm database location.";
  struct Case {
    const char* what;
    std::string oldPath;
    int length;  // index, -1 none
    std::deque<int> replies;
    std::vector<std::string> prompts;
    const char* focus;
  };
  const std::vector<Case> cases = {
      {"blank old file", "   ", 0, {}, {notValid}, "txtPathOld"},
      {"a folder", data.path(), 0, {}, {notValid}, "txtPathOld"},
      {"nothing there", data.file("none.dbs"), 0, {}, {notValid}, "txtPathOld"},
      {"no length, trailing separators stripped", data.file("Pager.dbs") + "\\/\\", -1, {},
       {"Please verify Widearea capcode length used in old database."}, "cmbWACapcodeLen"},
      {"No to the overwrite", data.file("Pager.dbs"), 0, {kMsgNo},
       {"The original pager database will be overwritten. Are you sure you want to continue?"}, "txtPathOld"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim.messages.clear();
    sim.replies = c.replies;
    oldBox()->setText(QString::fromStdString(c.oldPath));
    lengths()->setCurrentIndex(c.length);
    window->Ok();
    QCoreApplication::processEvents();
    // The count is asserted first so that the indexing below stays in range.
    ASSERT_EQ(sim.messages.size(), c.prompts.size());
    for (size_t i = 0; i < c.prompts.size(); ++i) EXPECT_EQ(sim.messages[i].prompt, c.prompts[i]);
    EXPECT_TRUE(window && window->isVisible());
    // The control the window's focus was put on (the window manager gives
    // the window itself the keyboard in its own time).
    EXPECT_EQ(window->focusWidget() ? window->focusWidget()->objectName().toStdString() : "", c.focus);
    EXPECT_FALSE(converted());
  }
  EXPECT_EQ(oldBox()->text().toStdString(), data.file("Pager.dbs"));
  // The overwrite question defaults to No.
  EXPECT_EQ(sim.messages.back().defaultButton, kMsgNo);
  EXPECT_EQ(sim.messages.back().icon, kIconQuestion);
}

TEST_F(ConversionWindowTest, ConvertsAndOffersTheLoad) {
  for (int answer : {kMsgNo, kMsgYes}) {
    SCOPED_TRACE(answer);
    // The first pass ends with its window destroyed, so the second needs a new one on the same
    // owner.
    if (!window) {
      ASSERT_NO_FATAL_FAILURE(OpenWindow());
    }
    sim.messages.clear();
    // The first answer is for the overwrite question, the second for the offer to load.
    sim.replies = {kMsgYes, answer};
    oldBox()->setText(QString::fromStdString(data.file("Pager.dbs")));
    lengths()->setCurrentIndex(0);
    window->Ok();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(sim.messages.size(), 2u);
    EXPECT_NE(sim.messages[1].prompt.find("Would like to load the new database now?"), std::string::npos);
    EXPECT_EQ(sim.messages[1].defaultButton, kMsgYes);
    EXPECT_TRUE(converted());
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(owner->isEnabled());
  }
  // Two conversions, answered No and then Yes, give one load: only Yes calls the callback.
  EXPECT_EQ(loads, 1);
}

TEST_F(ConversionWindowTest, AFailedConversionIsReportedAndTheWindowCloses) {
  sim.replies = {kMsgYes};
  oldBox()->setText(QString::fromStdString(data.file("Pager.dbs")));
  lengths()->setCurrentIndex(1);  // 8: 375 bytes are no whole 376-byte record
  window->Ok();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(sim.messages.size(), 2u);
  EXPECT_EQ(sim.messages[1].prompt,
            "Database conversion failed. Please verify Widearea capcode length used in old database and that you "
            "have the appropriate access permissions.");
  EXPECT_EQ(sim.messages[1].icon, kIconCritical);
  // The failed run leaves the existing database as it was.
  EXPECT_EQ(ReadBytes(data.file("Devices.DBS")), (std::vector<uint8_t>{9}));
  EXPECT_TRUE(window.isNull());
  EXPECT_EQ(loads, 0);
}

TEST_F(ConversionWindowTest, AMissingDataFolderIsCreatedOnYes) {
  // Both "new" and "data" are missing, so creating the folder has to make its parent as well.
  const std::string folder = data.file("new/data");
  // Read-only stops the user's typing, not setText. The added slash must be gone from the folder
  // named in the question.
  newBox()->setText(QString::fromStdString(folder + "/"));
  oldBox()->setText(QString::fromStdString(data.file("Pager.dbs")));
  lengths()->setCurrentIndex(0);
  sim.replies = {kMsgNo};
  window->Ok();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Folder does not exist. Do you want to create the " + PathInText(folder) + " folder ?");
  EXPECT_FALSE(files::IsDirectory(folder));
  ASSERT_NE(window->focusWidget(), nullptr);
  EXPECT_EQ(window->focusWidget()->objectName(), "txtPathNew");
  sim.replies = {kMsgYes, kMsgYes, kMsgNo};
  // No left the window open with its entries, so Ok can simply run again.
  window->Ok();
  // Checked by path because converted() looks in the original data folder.
  EXPECT_EQ(ReadBytes(folder + "/Devices.DBS").size(), 624u * 9999u);
}

TEST_F(ConversionWindowTest, BrowseTakesThePickedFileAndFindsPagerDbsInAnyCase) {
  QString filter;
  // Replacing the picker function keeps a real file dialog from opening and lets the test see the
  // title and filter it is given.
  conversionFilePicker() = [&](QWidget*, const QString& title, const QString& f, const QString&) {
    EXPECT_EQ(title, "Select Old Pager Database File");
    filter = f;
    return QString("/x/PAGER.DBS");
  };
  window->BrowseOld();
  EXPECT_EQ(oldBox()->text(), "/x/PAGER.DBS");
  EXPECT_EQ(window->focusWidget(), oldBox());
  // Takes the pattern between the brackets: "Label ([Aa]*)" would give "[Aa]*". Matching is
  // case-sensitive, so accepting any case must come from the pattern itself.
  QRegularExpression pattern = QRegularExpression::fromWildcard(filter.section('(', 1).chopped(1),
                                                                Qt::CaseSensitive);
  for (const char* name : {"Pager.dbs", "PAGER.DBS", "pager.DbS"})
    EXPECT_TRUE(pattern.match(name).hasMatch()) << name;
  EXPECT_FALSE(pattern.match("Devices.dbs").hasMatch());
}

TEST_F(ConversionWindowTest, EnterMovesToTheNextControl) {
  // Without an active window QApplication::focusWidget() is null, and the check below would pass
  // though Enter had moved nothing.
  ASSERT_TRUE(test::ActivateByUser(window));
  oldBox()->setFocus();
  QTest::keyClick(oldBox(), Qt::Key_Return);
  EXPECT_NE(QApplication::focusWidget(), oldBox());
  // The old file box is blank, so an Enter that ran Ok would have raised the path message.
  EXPECT_TRUE(sim.messages.empty());
}

// Error 52: the data folder's name is longer than a folder name may be, so
// creating it on Yes fails; the path message, the focus on the folder box,
// the error logged under ID22, and the window stays. The folder box shows
// the whole data path, however long, so that nothing is made elsewhere.
TEST_F(ConversionWindowTest, AnInvalidDataFolderNameIsError52) {
  // The window takes its folder when it opens, so the one from SetUp is destroyed and another
  // opened after gDatabasePath changes.
  window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  const std::string folder = data.path() + "/" + std::string(300, 'n');
  gDatabasePath = folder;
  ASSERT_NO_FATAL_FAILURE(OpenWindow());
  EXPECT_EQ(newBox()->text().toStdString(), folder);
  oldBox()->setText(QString::fromStdString(data.file("Pager.dbs")));
  lengths()->setCurrentIndex(0);
  sim.replies = {kMsgYes};
  window->Ok();
  ASSERT_EQ(sim.messages.size(), 2u);
  EXPECT_EQ(sim.messages[0].prompt, "Folder does not exist. Do you want to create the " + PathInText(folder) + " folder ?");
  EXPECT_EQ(sim.messages[1].prompt, "Path is not valid. Please confirm database location.");
  EXPECT_EQ(sim.messages[1].icon, kIconCritical);
  EXPECT_EQ(window->focusWidget(), newBox());
  EXPECT_NE(logText().find("Err #:52"), std::string::npos) << logText();
  EXPECT_NE(logText().find("ID22"), std::string::npos);
  // Asserted because the next checks dereference the window.
  ASSERT_FALSE(window.isNull());
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isEnabled());
  EXPECT_EQ(ReadBytes(data.file("Devices.DBS")), std::vector<uint8_t>{9}) << "nothing converted";
  // The two are the Pager.dbs and Devices.DBS that SetUp wrote.
  EXPECT_EQ(files::ListFiles(data.path()).size(), 2u) << "no folder made elsewhere";
  EXPECT_EQ(loads, 0);
}

}  // namespace
}  // namespace orv
