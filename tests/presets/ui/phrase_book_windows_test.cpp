// The phrase book's windows: the list with its dialog and delete,
// and the picker appending to a stand-in opener.
#include "presets/ui/phrase_book_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <map>

#include "core/message.h"
#include "core/ui/form_helpers.h"
#include "records/record_fixtures.h"
#include "support/widget_finders.h"

namespace orv {
namespace {

using test::Open;

using test::ReadText;
using test::WriteText;

// Gives the content the phrase file should have: each phrase padded with blanks to 100 bytes, one
// after the other with no separator. Book({"first", "second"}) is 200 bytes long with "second" at
// offset 100, and Book({}) is empty. resize would also cut a phrase longer than 100 bytes.
std::string Book(const std::vector<std::string>& phrases) {
  std::string out;
  for (const std::string& p : phrases) {
    std::string r = p;
    r.resize(100, ' ');
    out += r;
  }
  return out;
}

class PhraseWindowsTest : public test::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    owner = std::make_unique<QWidget>();
    owner->show();
  }
  // The windows are closed while their owner still exists. topLevelWidgets() returns its own list,
  // so a window going away in the loop does not disturb the iteration.
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != owner.get()) w->close();
    owner.reset();
    // deleteLater only posts an event and no event loop runs between tests, so pending deletions
    // are carried out here, before the base class takes its part down.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DataFolderTest::TearDown();
  }
  // Brings a closed window to its end. processEvents leaves DeferredDelete events alone, so they
  // are sent separately; the simulated side is pumped last.
  void Settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    sim.pumpEvents();
  }
  std::unique_ptr<QWidget> owner;
};

TEST_F(PhraseWindowsTest, AddEditAndDelete) {
  auto* list = new ZT_GEN_PreProgText(owner.get());
  OpenOwnedWindow(list, owner.get());
  EXPECT_EQ(list->list()->count(), 0);
  // With an empty list there is no phrase to act on: neither call may open the dialog or ask
  // anything.
  list->Edit();
  list->Delete();
  EXPECT_EQ(Open<ZT_GEN_PreProgTextAdd>(), nullptr);
  EXPECT_TRUE(sim.messages.empty());

  // The leading blanks of "  first" are typed on purpose: the file is expected to hold "first"
  // without them.
  for (const char* text : {"  first", "second", "third"}) {
    list->Add();
    auto* dialog = Open<ZT_GEN_PreProgTextAdd>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Pre-Programmed Text - Add");
    EXPECT_FALSE(list->isEnabled());
    dialog->text()->setPlainText(text);
    dialog->Save();
    // The saved dialog has to be gone before the next pass, or Open could find it in place of the
    // new one.
    Settle();
  }
  EXPECT_TRUE(list->isEnabled());
  EXPECT_EQ(ReadText(data.file("Messages.DBS")), Book({"first", "second", "third"}));
  // The phrase added last becomes the current one: the third has row 2.
  EXPECT_EQ(list->list()->currentRow(), 2);

  // Blank text is refused; the dialog stays.
  list->list()->setCurrentRow(1);
  list->Edit();
  auto* dialog = Open<ZT_GEN_PreProgTextAdd>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Pre-Programmed Text - Edit");
  EXPECT_EQ(dialog->text()->toPlainText(), "second");
  dialog->text()->setPlainText("   ");
  dialog->Save();
  // ASSERT, because the next line indexes the first message.
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Please enter text.");
  // Enter neither adds a line nor moves on.
  dialog->text()->setPlainText("2nd");
  dialog->text()->setFocus();
  QTest::keyClick(dialog->text(), Qt::Key_Return);
  EXPECT_EQ(dialog->text()->toPlainText(), "2nd");
  dialog->Save();
  Settle();
  EXPECT_EQ(ReadText(data.file("Messages.DBS")), Book({"first", "2nd", "third"}));
  EXPECT_EQ(list->list()->item(1)->text(), "2nd");

  sim.messages.clear();
  // Replies are used up in order: the first Delete gets No and leaves three phrases, the second
  // gets Yes. The row is not chosen again in between, so a refused delete must keep the selection
  // on "2nd".
  sim.replies = {kMsgNo, kMsgYes};
  list->Delete();
  EXPECT_EQ(list->list()->count(), 3);
  list->Delete();
  EXPECT_EQ(ReadText(data.file("Messages.DBS")), Book({"first", "third"}));
  EXPECT_EQ(list->list()->count(), 2);
  ASSERT_EQ(sim.messages.size(), 2u);
  EXPECT_EQ(sim.messages[0].prompt, "Are you sure you want to delete the selected text ?");
  EXPECT_EQ(sim.messages[0].defaultButton, kMsgNo);
  // Nothing is selected after a delete: Delete and Edit do nothing.
  list->Delete();
  list->Edit();
  EXPECT_EQ(sim.messages.size(), 2u);
  EXPECT_EQ(Open<ZT_GEN_PreProgTextAdd>(), nullptr);
  list->close();
}

// Text outside Latin-1 typed into the phrase dialog is kept in
// Windows-1252, byte for byte; an unchanged edit writes the phrase back as
// it was and the picker hands those bytes on.
TEST_F(PhraseWindowsTest, TypedTextIsKeptInWindows1252) {
  // The same text in two forms: these are the bytes expected in the file, while kTyped1252Text is
  // what the widgets show.
  const std::string typed(test::kTyped1252Bytes);
  auto* list = new ZT_GEN_PreProgText(owner.get());
  OpenOwnedWindow(list, owner.get());
  list->Add();
  auto* dialog = Open<ZT_GEN_PreProgTextAdd>();
  ASSERT_NE(dialog, nullptr);
  dialog->text()->setFocus();
  test::TypeText(dialog->text(), test::kTyped1252Text);
  dialog->Save();
  Settle();
  EXPECT_EQ(ReadText(data.file("Messages.DBS")), Book({typed}));
  EXPECT_EQ(list->list()->item(0)->text(), test::kTyped1252Text);

  list->list()->setCurrentRow(0);
  list->Edit();
  dialog = Open<ZT_GEN_PreProgTextAdd>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->text()->toPlainText(), test::kTyped1252Text);
  dialog->Save();
  Settle();
  EXPECT_EQ(ReadText(data.file("Messages.DBS")), Book({typed}));
  list->close();
  Settle();

  std::string handed;
  auto* picker = new ZT_GEN_PreProgTextSelect(owner.get(), [&](const std::string& phrase) { handed = phrase; }, [] {});
  OpenOwnedWindow(picker, owner.get());
  // No row is chosen before Ok, so the picker has to start on the first phrase by itself.
  picker->Ok();
  Settle();
  EXPECT_EQ(handed, typed);
}

TEST_F(PhraseWindowsTest, PickerHandsThePhraseToItsOpenerAndTellsItsEnd) {
  WriteText(data.file("Messages.DBS"), Book({"Fire drill", "Evacuate"}));
  std::vector<std::string> appended;
  int closed = 0;
  // Runs one picker from opening to its end. The owner is locked while the picker is open and must
  // be free again after Settle.
  auto pick = [&](int row) {
    auto* picker = new ZT_GEN_PreProgTextSelect(
        owner.get(), [&](const std::string& p) { appended.push_back(p); }, [&] { ++closed; });
    OpenOwnedWindow(picker, owner.get());
    EXPECT_FALSE(owner->isEnabled());
    EXPECT_EQ(picker->list()->count(), 2);
    picker->list()->setCurrentRow(row);
    picker->Ok();
    Settle();
    EXPECT_TRUE(owner->isEnabled());
  };
  pick(0);
  pick(1);
  EXPECT_EQ(appended, (std::vector<std::string>{"Fire drill", "Evacuate"}));
  EXPECT_EQ(closed, 2);
  // Close hands nothing over.
  auto* picker = new ZT_GEN_PreProgTextSelect(
      owner.get(), [&](const std::string& p) { appended.push_back(p); }, [&] { ++closed; });
  OpenOwnedWindow(picker, owner.get());
  picker->close();
  Settle();
  // The two callbacks are independent: closing adds no phrase, yet the end is told a third time.
  EXPECT_EQ(appended.size(), 2u);
  EXPECT_EQ(closed, 3);
}

TEST_F(PhraseWindowsTest, ThePickerOfAnEmptyBookHandsAnEmptyPhraseAndCreatesTheFile) {
  // A starting value other than "" tells a callback that got an empty phrase from one that never
  // ran.
  std::string got = "unset";
  auto* picker = new ZT_GEN_PreProgTextSelect(owner.get(), [&](const std::string& p) { got = p; }, [] {});
  OpenOwnedWindow(picker, owner.get());
  picker->Ok();
  Settle();
  EXPECT_EQ(got, "");
  EXPECT_EQ(ReadText(data.file("Messages.DBS")), "");
}

}  // namespace
}  // namespace orv
