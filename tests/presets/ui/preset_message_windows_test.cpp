// The Dukane and alpha-by-phone message windows: the rows of a new
// and an existing file, the edit dialog's save (what reaches the file, the
// table and the row), a failed write, the copy row, and the commands.
#include "presets/ui/preset_message_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>

#include "console/menus.h"
#include "core/installation.h"
#include "core/message.h"
#include "core/ui/form_helpers.h"
#include "core/ui/loading_message.h"
#include "core/windows1252.h"
#include "records/data_files.h"
#include "records/record_fixtures.h"
#include "records/tables.h"
#include "support/widget_finders.h"

namespace orv {
namespace {

using test::Open;

// A message file of n records as the loader would leave it, texts given for
// the first ones, each spare filled with its own byte pattern.
template <class Record>
std::vector<uint8_t> MessageFile(int n, const std::vector<std::string>& texts) {
  std::vector<uint8_t> out;
  for (int i = 0; i < n; ++i) {
    Record r;
    // Message numbers start at 1 while the index starts at 0, so i = 0 gives "001".
    r.MessageNo = vb::ZeroPad(i + 1, 3);
    // Records past the given texts get 200 blanks. The text is brought to its full width here
    // because the tests compare whole records byte by byte.
    r.Message = vb::FixedWidth(i < static_cast<int>(texts.size()) ? texts[static_cast<size_t>(i)] : "", 200);
    r.Active = "N";
    r.Priority = 0;
    // The pattern follows the record index: message 004 (i = 3) is filled with 'd', message 005
    // with 'e', and after 'z' it starts again at 'a'. A record written with another's spare, or
    // with blanks, therefore shows. The length comes from the record type, so the template serves
    // both kinds of file.
    r.Spare = std::string(r.Spare.size(), static_cast<char>('a' + i % 26));
    auto b = r.ToBytes().bytes();
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// Opens the message windows over a visible owner widget. The two capacities are globals which the
// windows read, so a test that needs other values sets them before it opens a list.
class PresetMessageWindowsTest : public test::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    owner = std::make_unique<QWidget>();
    owner->show();
    // The two limits differ, so a list that took the other one's limit would show the wrong number
    // of rows.
    gMaxDukaneMessages = 10;
    gMaxAlphaPhoneMessages = 20;
  }
  void TearDown() override {
    // Hidden windows are skipped; only those still visible are closed before the owner goes.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != owner.get() && w->isVisible()) w->close();
    owner.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DataFolderTest::TearDown();
  }
  // Takes the factory function as a parameter, so both kinds of list are opened the same way.
  PresetMessageList* OpenList(PresetMessageList* (*make)(QWidget*)) {
    PresetMessageList* l = make(owner.get());
    OpenOwnedWindow(l, owner.get());
    return l;
  }
  // The row is a position in the list as it is sorted now, not a message number: with ten messages
  // row 3 is 004 in ascending order but 007 in descending order. The result is null if no dialog
  // opened.
  PresetMessageDialog* Edit(PresetMessageList* l, int row) {
    l->list()->setCurrentItem(l->list()->topLevelItem(row));
    l->Edit();
    return Open<PresetMessageDialog>();
  }
  // Joins the number, text, priority and active columns, so one comparison covers the whole row,
  // as in "008||Source|No" for an empty message.
  static QString Row(QTreeWidget* list, int i) {
    QStringList t;
    for (int c = 0; c < 4; ++c) t << list->topLevelItem(i)->text(c);
    return t.join("|");
  }
  // Cuts message n, counted from 1, out of the file: with 254 bytes per record message 4 starts at
  // byte 762. A file too short to hold it gives an empty string, so the comparison fails and
  // substr does not throw.
  std::string Record(std::string_view file, size_t size, int n) {
    std::string all = test::ReadText(datafiles::DataFile(file));
    return all.size() >= n * size ? all.substr((n - 1) * size, size) : std::string();
  }
  // Holds what was asked since sim.messages was last cleared, in order. Tests clear it before a
  // step to see that step's prompts alone.
  std::vector<std::string> Prompts() const {
    std::vector<std::string> out;
    for (const MessageRequest& m : sim.messages) out.push_back(m.prompt);
    return out;
  }
  std::unique_ptr<QWidget> owner;
};

TEST_F(PresetMessageWindowsTest, NewFilesAreCreatedWithTheirTexts) {
  QString shown;
  sim.setPumpStep(std::chrono::milliseconds(50));
  // The loading notice is up only while the window is being made, which happens inside OpenList.
  // The timer looks at it from within that call and keeps the last text seen.
  runtime().startTimer(10, [&] {
    if (LoadMessageWindow() && LoadMessageWindow()->isVisible()) shown = LoadMessageWindow()->text();
  });
  PresetMessageList* d = OpenList(NewDukaneMessageList);
  EXPECT_EQ(shown, "Creating Dukane messages file. Please wait...");
  EXPECT_EQ(d->windowTitle(), "Dukane Messages");
  EXPECT_EQ(d->list()->toolTip(), "Double click on a message to Edit ");
  // The file is created at full capacity, ten records of 254 bytes, although only seven messages
  // have a text.
  EXPECT_EQ(test::ReadBytes(datafiles::DataFile(datafiles::kDukaneFile)).size(), 10u * 254);
  ASSERT_EQ(d->list()->topLevelItemCount(), 10);
  const char* expected[] = {"001|Code Blue|Source|No",         "002|Staff Emergency|Source|No",
                            "003|Lavatory Emergency|Source|No", "004|Patient Emergency|Source|No",
                            "005|Patient Emergency|Source|No", "006|Patient Emergency|Source|No",
                            "007|Staff Emergency|Source|No",   "008||Source|No"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Row(d->list(), i), expected[i]);
  EXPECT_EQ(d->list()->currentItem()->text(0), "001");
  EXPECT_EQ(d->list()->headerItem()->text(1), "Message");
  EXPECT_FALSE(owner->isEnabled());
  d->close();
  // The closed window is really deleted here, before the owner is expected to accept input again.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(owner->isEnabled());

  // Cleared so that the Dukane notice can't pass for the second window's.
  shown.clear();
  PresetMessageList* a = OpenList(NewAlphaPhoneMessageList);
  EXPECT_EQ(shown, "Creating Alpha by Phone messages file. Please wait...");
  EXPECT_EQ(a->windowTitle(), "Alpha by Phone Messages");
  EXPECT_EQ(a->list()->toolTip(), "Double click on a message to edit ");
  EXPECT_EQ(a->pos(), QPoint(TwipsToPixels(2600), TwipsToPixels(2200)));
  ASSERT_EQ(a->list()->topLevelItemCount(), 20);
  EXPECT_EQ(Row(a->list(), 0), "001||Source|No");
  EXPECT_EQ(Row(a->list(), 19), "020||Source|No");
  // The copy row starts at "000" and keeps what is typed: a row click
  // proposes nothing.
  EXPECT_EQ(a->fromBox()->text(), "000");
  EXPECT_EQ(a->toBox()->text(), "000");
  QTest::mouseClick(a->list()->viewport(), Qt::LeftButton, {},
                    a->list()->visualItemRect(a->list()->topLevelItem(3)).center());
  EXPECT_EQ(a->fromBox()->text(), "000");
}

TEST_F(PresetMessageWindowsTest, SaveWritesTheRecordTheTableAndTheRow) {
  // Written before the window opens, so the file is loaded and not created. Message 004, the one
  // edited below, starts empty with a spare of 'd' bytes.
  test::WriteBytes(datafiles::DataFile(datafiles::kDukaneFile), MessageFile<DukaneMessageRecord>(10, {"one"}));
  PresetMessageList* l = OpenList(NewDukaneMessageList);
  // One pass through the dialog: what is entered, the replies to its questions and what must come
  // out. stored is the text before padding and code the priority as a number: "Source" is 0, "9 -
  // Max" is 9 and "5" is 5. Line breaks vanish without a blank in their place, so "Room 12", a
  // break and "bed 3" become "Room 12bed 3".
  struct Case {
    const char* what;
    QString typed;
    const char* priority;
    bool active;
    std::vector<int> replies;
    std::string stored;
    uint8_t code;
    const char* activeFlag;
    QString row;
  } cases[] = {
      {"outer blanks", "  Nurse call  ", "Source", true, {}, "Nurse call", 0, "Y", "004|Nurse call|Source|Yes"},
      {"line breaks joined", "Room 12\r\nbed 3\n", "9 - Max", true, {}, "Room 12bed 3", 9, "Y",
       "004|Room 12bed 3|9 - Max|Yes"},
      {"inactive, No", "Quiet", "1 - Min", false, {kMsgNo}, "Quiet", 1, "N", "004|Quiet|1 - Min|No"},
      {"inactive, Yes", "Loud", "5", false, {kMsgYes}, "Loud", 5, "Y", "004|Loud|5|Yes"},
      {"200 characters", QString(200, 'x'), "Source", true, {}, std::string(200, 'x'), 0, "Y",
       "004|" + QString(200, 'x') + "|Source|Yes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case edits message 004 again and so starts from what the case before stored. Text,
    // priority and flag are therefore all set anew below.
    PresetMessageDialog* d = Edit(l, 3);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Dukane Messages - Message 004 - Edit");
    EXPECT_FALSE(l->isEnabled());
    d->messageBox()->setPlainText(c.typed);
    d->priorityBox()->setCurrentIndex(d->priorityBox()->findText(c.priority));
    d->activeBox()->setChecked(c.active);
    sim.messages.clear();
    // Replaces the whole queue, so a reply left over from the case before can't answer this one's
    // question.
    sim.replies.assign(c.replies.begin(), c.replies.end());
    // Save may delete the dialog or just hide it until its deletion is processed. The QPointer
    // turns null in the first case, so the check below never touches a deleted widget.
    QPointer<QWidget> guard(d);
    d->Save();
    EXPECT_TRUE(guard.isNull() || !guard->isVisible());
    // For an inactive message the reply decides what is stored: kMsgYes gives the flag "Y"
    // although the box is not checked, kMsgNo keeps "N".
    if (!c.active) {
      EXPECT_EQ(Prompts(), std::vector<std::string>{
                               "Message is not active and will not be accessible. Would you like to activate it?"});
    }
    // The checks below walk through the record: number in bytes 0 to 2, text in 3 to 202, flag at
    // 203, priority as a single byte at 204 and the spare in 205 to 253, which makes 254 bytes.
    const std::string rec = Record(datafiles::kDukaneFile, 254, 4);
    EXPECT_EQ(rec.substr(0, 3), "004");
    EXPECT_EQ(rec.substr(3, 200), vb::FixedWidth(c.stored, 200));
    EXPECT_EQ(rec.substr(203, 1), c.activeFlag);
    EXPECT_EQ(static_cast<uint8_t>(rec[204]), c.code);
    EXPECT_EQ(rec.substr(205), std::string(49, 'd'));  // the spare as it was
    // The table is indexed from 0, so message 004 is entry 3. It holds the padded text just as the
    // file does.
    EXPECT_EQ(gDukaneMessages[3].Message, vb::FixedWidth(c.stored, 200));
    EXPECT_EQ(gDukaneMessages[3].Priority, c.code);
    EXPECT_EQ(Row(l->list(), 3), c.row);
    // The list takes input again once the dialog is gone, so the deletion is carried out before
    // that check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(l->isEnabled());
  }
  // The text has the focus first; Enter moves on like Tab and never enters
  // a line break.
  PresetMessageDialog* d = Edit(l, 0);
  EXPECT_EQ(d->focusWidget(), d->messageBox());
  d->messageBox()->setPlainText("one");
  QTest::keyClick(d->messageBox(), Qt::Key_Return);
  EXPECT_EQ(d->messageBox()->toPlainText(), "one");
  EXPECT_EQ(d->focusWidget(), d->priorityBox());
  // The box takes no 201st character, typed or pasted.
  d->messageBox()->setPlainText(QString(199, 'y'));
  d->messageBox()->moveCursor(QTextCursor::End);
  // Two characters for one free place: 199 + 1 makes 200, so the paste is cut to its first
  // character and not refused as a whole.
  QApplication::clipboard()->setText("zz");
  QTest::keyClick(d->messageBox(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(d->messageBox()->toPlainText(), QString(199, 'y') + "z");
  // The box is full now, and a typed character is dropped.
  QTest::keyClick(d->messageBox(), Qt::Key_Z);
  EXPECT_EQ(d->messageBox()->toPlainText(), QString(199, 'y') + "z");
  // Esc leaves file, table and row as they were.
  const std::string before = Record(datafiles::kDukaneFile, 254, 1);
  QTest::keyClick(d, Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Open<PresetMessageDialog>(), nullptr);
  EXPECT_EQ(Record(datafiles::kDukaneFile, 254, 1), before);
  EXPECT_EQ(vb::Trim(gDukaneMessages[0].Message), "one");
  EXPECT_EQ(Row(l->list(), 0), "001|one|Source|No");
}

TEST_F(PresetMessageWindowsTest, HeaderClickFlipsTheSortAndASaveKeepsIt) {
  PresetMessageList* l = OpenList(NewDukaneMessageList);
  // The mouse event goes to the header's viewport, five pixels into the text column, because
  // sectionViewportPosition counts in that viewport's coordinates.
  QTest::mouseClick(l->list()->header()->viewport(), Qt::LeftButton, {},
                    QPoint(l->list()->header()->sectionViewportPosition(1) + 5, 5));
  // A click on a column the list was not sorted by still flips the direction; it does not start
  // again with ascending.
  EXPECT_FALSE(l->sortAscending());
  // Sorted by the message text, descending.
  EXPECT_EQ(l->list()->topLevelItem(0)->text(1), "Staff Emergency");
  // Messages 002 and 007 both read "Staff Emergency", so row 0 may be either of them. The checks
  // below hold for both.
  PresetMessageDialog* d = Edit(l, 0);
  ASSERT_NE(d, nullptr);
  d->activeBox()->setChecked(true);
  d->Save();
  // After the save: by number, still descending.
  EXPECT_EQ(l->list()->topLevelItem(0)->text(0), "010");
  EXPECT_EQ(l->list()->topLevelItem(9)->text(0), "001");
}

TEST_F(PresetMessageWindowsTest, ReadOnlyFileChangesNothing) {
  const std::string path = datafiles::DataFile(datafiles::kAlphaPhoneFile);
  test::WriteBytes(path, MessageFile<AlphaPhoneMessageRecord>(20, {"first", "second"}));
  PresetMessageList* l = OpenList(NewAlphaPhoneMessageList);
  const auto before = test::ReadBytes(path);
  // A copy and not a reference, or a change to the table would change the expected value with it.
  const AlphaPhoneMessageRecord entry = gAlphaPhoneMessages[1];
  // Set after the list has loaded the file, so only the save meets the write protection. It is a
  // local and ends before TearDown runs.
  test::ImmutableGuard guard(path);
  // If the file stayed writable the save would succeed and the checks below would mean nothing, so
  // the test stops here.
  ASSERT_TRUE(guard.ok()) << "the record file could not be made read-only";
  PresetMessageDialog* d = Edit(l, 1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->windowTitle(), "Alpha by Phone Messages - Message 002 - Edit");
  d->messageBox()->setPlainText("changed");
  d->activeBox()->setChecked(true);
  d->Save();
  EXPECT_EQ(Prompts(), std::vector<std::string>{"Please confirm that the file " + PathInText(path) +
                                                " exists and that you have the appropriate access permissions."});
  EXPECT_NE(logText().find("ID46"), std::string::npos);
  // The dialog stays open with what was typed; file, table and row as before.
  EXPECT_TRUE(d->isVisible());
  EXPECT_TRUE(d->isEnabled());
  EXPECT_EQ(d->messageBox()->toPlainText(), "changed");
  EXPECT_EQ(test::ReadBytes(path), before);
  // Comparing the bytes covers every stored field at once, the spare included.
  EXPECT_EQ(gAlphaPhoneMessages[1].ToBytes().bytes(), entry.ToBytes().bytes());
  EXPECT_EQ(Row(l->list(), 1), "002|second|Source|No");
}

TEST_F(PresetMessageWindowsTest, AlphaCopyRow) {
  test::WriteBytes(datafiles::DataFile(datafiles::kAlphaPhoneFile),
                   MessageFile<AlphaPhoneMessageRecord>(20, {"a", "b", "c", "d", "Fire drill"}));
  PresetMessageList* l = OpenList(NewAlphaPhoneMessageList);
  // The selected row is the source of the copy: row 4 is message 005, "Fire drill".
  l->list()->setCurrentItem(l->list()->topLevelItem(4));
  // Ranges that must be refused, with the prompt and the box that gets the focus. "000" counts as
  // no number. 003 to 007 contains the source 005, and so does the one-message range 005 to 005.
  // 009 to 007 lies clear of the source but runs backwards.
  struct Check {
    const char* from;
    const char* to;
    const char* prompt;
    const char* focus;
  } checks[] = {
      {"000", "012", "Please enter message number.", "txtMessageFromID"},
      {"010", "000", "Please enter message number.", "txtMessageToID"},
      {"003", "007", "Copied message can not be within the target messages range (message can not be copied in to "
                     "itself).", "txtMessageToID"},
      {"005", "005", "Copied message can not be within the target messages range (message can not be copied in to "
                     "itself).", "txtMessageToID"},
      {"009", "007", "Invalid target messages range. Lower end can not be higher than upper end.", "txtMessageToID"},
  };
  // Taken before the refused ranges and compared only after the answer No, so it covers all of
  // these attempts together.
  const auto before = test::ReadBytes(datafiles::DataFile(datafiles::kAlphaPhoneFile));
  for (const Check& c : checks) {
    SCOPED_TRACE(std::string(c.from) + ".." + c.to);
    sim.messages.clear();
    l->fromBox()->setText(c.from);
    l->toBox()->setText(c.to);
    l->Copy();
    EXPECT_EQ(Prompts(), std::vector<std::string>{c.prompt});
    EXPECT_EQ(l->focusWidget() ? l->focusWidget()->objectName() : QString(), c.focus);
  }
  // Leaving the boxes: From above the capacity becomes 1, To the capacity.
  l->fromBox()->setText("999");
  // correct() is called directly in place of moving the focus away. The same 999 ends differently
  // in the two boxes: 001 in From and 020, the capacity, in To.
  l->fromBox()->correct();
  l->toBox()->setText("999");
  l->toBox()->correct();
  EXPECT_EQ(l->fromBox()->text(), "001");
  EXPECT_EQ(l->toBox()->text(), "020");
  // No writes nothing; the source row is selected again.
  l->fromBox()->setText("010");
  l->toBox()->setText("012");
  sim.messages.clear();
  sim.replies = {kMsgNo};
  l->Copy();
  EXPECT_EQ(Prompts(), std::vector<std::string>{
                           "Are you sure you want to copy the selected message to messages 010 through 012 ?"});
  EXPECT_EQ(test::ReadBytes(datafiles::DataFile(datafiles::kAlphaPhoneFile)), before);
  EXPECT_EQ(l->list()->currentItem()->text(0), "005");
  // Yes copies text, flag, priority and spare under the target numbers.
  sim.replies = {kMsgYes};
  l->Copy();
  // Both ends belong to the range: 010 to 012 is three messages.
  for (int n : {10, 11, 12}) {
    const std::string rec = Record(datafiles::kAlphaPhoneFile, 304, n);
    EXPECT_EQ(rec.substr(0, 3), vb::ZeroPad(n, 3));
    // Everything behind the three digits of the number must equal message 005. The targets began
    // with spares of 'j', 'k' and 'l', so finding its 'e' bytes there shows that the spare was
    // copied too.
    EXPECT_EQ(rec.substr(3), Record(datafiles::kAlphaPhoneFile, 304, 5).substr(3));
    EXPECT_EQ(l->list()->topLevelItem(n - 1)->text(1), "Fire drill");
    EXPECT_EQ(vb::Trim(gAlphaPhoneMessages[static_cast<size_t>(n - 1)].Message), "Fire drill");
  }
  // The first message behind the range is still empty, so the copy stopped at its upper end.
  EXPECT_EQ(Row(l->list(), 12), "013||Source|No");
  EXPECT_EQ(l->list()->currentItem()->text(0), "005");
  // The window and its Close button must be usable again once the copy is done.
  EXPECT_TRUE(l->isEnabled());
  EXPECT_TRUE(l->closeButton()->isEnabled());
  // In a list sorted the other way, message 5 is selected again too.
  QTest::mouseClick(l->list()->header()->viewport(), Qt::LeftButton, {},
                    QPoint(l->list()->header()->sectionViewportPosition(0) + 5, 5));
  ASSERT_FALSE(l->sortAscending());
  // Looked up by its number, because in descending order row 4 of the twenty is message 016.
  l->list()->setCurrentItem(l->list()->findItems("005", Qt::MatchExactly).value(0));
  l->fromBox()->setText("019");
  l->toBox()->setText("020");
  sim.replies = {kMsgYes};
  l->Copy();
  // Putting the selection back by row position would be wrong in one of the two sort directions;
  // the number has to decide.
  EXPECT_EQ(l->list()->currentItem()->text(0), "005");
  // Entry 19 is message 020: the last supported message is still a valid target.
  EXPECT_EQ(vb::Trim(gAlphaPhoneMessages[19].Message), "Fire drill");
  // Above the capacity.
  sim.messages.clear();
  // 021 is just one above the capacity of 20. setText alone does not run correct(), which would
  // have turned it into 020, so Copy has to check the limit itself.
  l->fromBox()->setText("015");
  l->toBox()->setText("021");
  l->Copy();
  EXPECT_EQ(Prompts(), std::vector<std::string>{"Invalid target messages range. Upper end can not be higher than "
                                                "number of supported messages."});
}

TEST_F(PresetMessageWindowsTest, CapacityZeroListsNothingAndOpensNothing) {
  // Set before the windows open, replacing the capacities from SetUp.
  gMaxDukaneMessages = 0;
  gMaxAlphaPhoneMessages = 0;
  for (auto make : {NewDukaneMessageList, NewAlphaPhoneMessageList}) {
    PresetMessageList* l = OpenList(make);
    EXPECT_EQ(l->list()->topLevelItemCount(), 0);
    // The button stays enabled on an empty list, so Edit itself has to cope with having no
    // message.
    EXPECT_TRUE(l->editButton()->isEnabled());
    l->Edit();
    EXPECT_EQ(Open<PresetMessageDialog>(), nullptr);
    // The copy row is optional: a list without one returns null here and has no From and To boxes
    // to fill.
    if (l->copyButton()) {
      l->fromBox()->setText("001");
      l->toBox()->setText("002");
      l->Copy();
    }
    // Copy is silent as well, although 002 lies above the capacity of 0: with no source message
    // the range is not even questioned.
    EXPECT_TRUE(sim.messages.empty());
    l->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(PresetMessageWindowsTest, CommandsOpenTheWindows) {
  // The registered commands are shared by the whole process, so the test starts from an empty set
  // and clears its own at the end, before the owner they were given is destroyed.
  ClearRegisteredCommands();
  RegisterPresetListWindows(owner.get());
  EXPECT_TRUE(RunRegisteredCommand(Command::DukaneMessages));
  // Both commands open the same class, so Open can't tell the two windows apart; the object name
  // does.
  auto* l = Open<PresetMessageList>();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->objectName(), "ZT_PPM_MessagesDukane");
  EXPECT_FALSE(owner->isEnabled());
  l->close();
  // The Dukane list has to be gone before the second command, or Open could return it again.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(RunRegisteredCommand(Command::AlphaPhoneMessages));
  l = Open<PresetMessageList>();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->objectName(), "ZT_PPM_MessagesPABX");
  l->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Only the presence of this command is checked; its window is not opened here.
  EXPECT_TRUE(CommandAvailable(Command::ScheduledEvents));
  ClearRegisteredCommands();
}

}  // namespace
}  // namespace orv
