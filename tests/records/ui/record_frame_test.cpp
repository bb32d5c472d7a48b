// The frame of the record windows: the one pair of text conversions and the
// access keys as the frame's key filter handles them, shared letters too.
#include "records/ui/record_frame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/record_io.h"
#include "core/work_scope.h"
#include "records/device.h"
#include "records/record_lists.h"
#include "support/device_records.h"
#include "support/temp_folder.h"
#include "support/test_support.h"
#include "support/widget_finders.h"

namespace orv {
namespace {

TEST(RecordFrameText, Windows1252BothWays) {
  std::string bytes = "Caf\xE9 \x80 5\x96" "6";
  QString text = FieldText(bytes);
  EXPECT_EQ(text, QString::fromUtf8("Café € 5–6"));
  EXPECT_EQ(FieldBytes(text), bytes);
  // Characters outside the code page become '?'.
  EXPECT_EQ(FieldBytes(QString::fromUtf8("Ω→x")), "??x");
  // One '?' for a character beyond 16 bits, as the other texts have it.
  EXPECT_EQ(FieldBytes(QString::fromUtf8("\U0001F600x")), "?x");
  // Every byte comes back as it was, the five the code page leaves
  // undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) too: an unchanged text is
  // written back unchanged.
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(FieldBytes(FieldText(all)), all);
  EXPECT_EQ(FieldText(std::string("\x81", 1)), QString(QChar(0x81)));
}

// A dialog laid out like the wireless trigger editor's shared letters.
class KeysDialog : public RecordEditDialog {
 public:
  KeysDialog() : RecordEditDialog(nullptr, "KeysDialog", "Keys", 1, 0, 0) {
    BuildFrame();
    code = TextBox("txtDeviceCode", 7);
    detect = new QPushButton("De&tect Device", panel());
    detect->setObjectName("cmdDetectDevice");
    supTime = DigitBox("txtSupervisionTime", 4, 1, 9999);
    elevTime = DigitBox("txtElevationTime", 4, 1, 9999);
    toHour = TextBox("dtpToHour", 8);
    grid()->addWidget(Label("&Pendant Code:", code), 0, 0);
    grid()->addWidget(code, 0, 1);
    grid()->addWidget(detect, 0, 2);
    supLabel = Label("No Activity &Timeout (minutes):", supTime, "lblSupervisionTime");
    grid()->addWidget(supLabel, 1, 0);
    grid()->addWidget(supTime, 1, 1);
    elevLabel = Label("Call Elevation &Timeout (minutes):", elevTime, "lblElevationTime");
    grid()->addWidget(elevLabel, 2, 0);
    grid()->addWidget(elevTime, 2, 1);
    toLabel = Label("To &Hour:", toHour);
    grid()->addWidget(toLabel, 3, 0);
    grid()->addWidget(toHour, 3, 1);
    QObject::connect(detect, &QPushButton::clicked, [this] { ++detected; });
    installKeyHandling();
  }
  void Save() override { ++saved; }
  QLineEdit *code, *toHour;
  NumericBox *supTime, *elevTime;
  QLabel *supLabel, *elevLabel, *toLabel;
  QPushButton* detect;
  int detected = 0, saved = 0;
};

class RecordFrameKeys : public test::RuntimeTest {};

TEST_F(RecordFrameKeys, SharedLettersPressFocusOrCycle) {
  KeysDialog d;
  d.show();
  ASSERT_TRUE(test::ActivateByUser(&d));
  // Both timeout labels disabled: De&tect Device is the sole owner of T.
  for (QWidget* w : std::initializer_list<QWidget*>{d.supLabel, d.supTime, d.elevLabel, d.elevTime})
    w->setEnabled(false);
  d.code->setFocus();
  QTest::keyClick(d.code, Qt::Key_T, Qt::AltModifier);
  EXPECT_EQ(d.detected, 1);
  // With both enabled, T has three owners: the focus moves in turn, nothing
  // is pressed.
  for (QWidget* w : std::initializer_list<QWidget*>{d.supLabel, d.supTime, d.elevLabel, d.elevTime})
    w->setEnabled(true);
  d.code->setFocus();
  QTest::keyClick(d.code, Qt::Key_T, Qt::AltModifier);
  EXPECT_TRUE(d.detect->hasFocus());
  QTest::keyClick(d.detect, Qt::Key_T, Qt::AltModifier);
  EXPECT_TRUE(d.supTime->hasFocus());
  QTest::keyClick(d.supTime, Qt::Key_T, Qt::AltModifier);
  EXPECT_TRUE(d.elevTime->hasFocus());
  EXPECT_EQ(d.detected, 1);
  // H: "&Help" and "To &Hour:", in the order of the focus chain (the frame's
  // buttons are made before the fields): the button first, then the box.
  d.code->setFocus();
  auto* help = d.findChild<QPushButton*>("cmdHelp");
  QTest::keyClick(d.code, Qt::Key_H, Qt::AltModifier);
  EXPECT_TRUE(help->hasFocus());
  QTest::keyClick(help, Qt::Key_H, Qt::AltModifier);
  EXPECT_TRUE(d.toHour->hasFocus());
  // A sole label focuses its box; a disabled control's key is inactive.
  QTest::keyClick(d.code, Qt::Key_P, Qt::AltModifier);
  EXPECT_TRUE(d.code->hasFocus());
  d.detect->setEnabled(false);
  d.supLabel->setEnabled(false);
  d.elevLabel->setEnabled(false);
  d.toHour->setFocus();
  QTest::keyClick(d.toHour, Qt::Key_T, Qt::AltModifier);
  EXPECT_TRUE(d.toHour->hasFocus());
  EXPECT_EQ(d.detected, 1);
}

TEST_F(RecordFrameKeys, SaveByKeyAppliesTheLeavingRuleFirst) {
  KeysDialog d;
  d.show();
  ASSERT_TRUE(test::ActivateByUser(&d));
  d.elevTime->setFocus();
  d.elevTime->selectAll();
  QTest::keyClicks(d.elevTime, "0");  // typed: the leaving rule applies
  QTest::keyClick(d.elevTime, Qt::Key_S, Qt::AltModifier);
  EXPECT_EQ(d.saved, 1);
  EXPECT_EQ(d.elevTime->text(), "0001");
  // Enter moves on like Tab.
  d.code->setFocus();
  QTest::keyClick(d.code, Qt::Key_Return);
  EXPECT_FALSE(d.code->hasFocus());
}

// An edit dialog of one 8-byte record, record 1 of "Rec.DBS" in the data
// folder, whose Save writes the box's text over what it showed.
class OneRecordDialog : public RecordEditDialog {
 public:
  explicit OneRecordDialog(QWidget* owner) : RecordEditDialog(owner, "OneRecordDialog", "One", 1, 0, 0) {
    BuildFrame();
    box = TextBox("txtText", 8);
    grid()->addWidget(box, 0, 0);
    installKeyHandling();
  }
  void Save() override {
    static const std::vector<RecordFieldInfo> layout = {{"Text", 0, 8, "Text"}};
    RecordBuffer shown(8), edited(8);
    shown.setText(0, 8, "as read");
    edited.setText(0, 8, box->text().toStdString());
    saved = SaveRecordChanges(writeScope(), DataRecord("Rec.DBS", 1, "ID1"), layout, shown, edited, {});
  }
  QLineEdit* box;
  bool saved = false;
};

class RecordFrameScope : public test::RuntimeTest {
 protected:
  // The active master on data, its partner's folder partner; each folder's
  // record as read.
  void Begin() {
    gIsMasterServer = true;
    gDatabasePath = data.path();
    gSecondaryPath = partner.path();
    NoteRoleAndFolders();
    for (const test::TempDir* d : {&data, &partner, &elsewhere}) test::WriteText(d->file("Rec.DBS"), "as read ");
  }
  test::TempDir data, partner, elsewhere;
};

// A Save pressed after the role or the folders changed since the window
// read is refused with nothing written into any folder, and the message
// says so; an edit dialog opened from a list after the change shows what the
// list read, and is refused the same way. Unchanged, the same Save writes.
TEST_F(RecordFrameScope, ASaveAfterTheRoleOrTheFoldersChangedWritesNothing) {
  struct Case {
    const char* what;
    std::function<void()> change;  // empty: none
    bool fromList;                 // the dialog is opened from a list window made before the change
  };
  const std::vector<Case> cases = {
      {"no change", {}, false},
      {"a Save in Configure naming another data folder", [&] { gDatabasePath = elsewhere.path(); }, false},
      {"a step-down", [] { gIsMasterServer = false; }, false},
      {"a take-over", [] { gDatabasePath = gSecondaryPath; }, false},
      {"a take-over, the dialog opened from its list after it", [] { gDatabasePath = gSecondaryPath; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Begin();
    auto list = std::make_unique<OneRecordDialog>(nullptr);
    std::unique_ptr<OneRecordDialog> dialog;
    if (!c.fromList) dialog = std::make_unique<OneRecordDialog>(nullptr);
    if (c.change) {
      c.change();
      NoteRoleAndFolders();
    }
    if (c.fromList) dialog = std::make_unique<OneRecordDialog>(list.get());
    dialog->box->setText("typed");
    sim.messages.clear();
    test::Child<QPushButton>(dialog.get(), "cmdSave")->click();
    EXPECT_EQ(dialog->saved, !c.change);
    for (const test::TempDir* d : {&data, &partner, &elsewhere})
      EXPECT_EQ(test::ReadText(d->file("Rec.DBS")), !c.change && d == &data ? "typed   " : "as read ") << d->path();
    if (c.change) {
      ASSERT_EQ(sim.messages.size(), 1u);
      EXPECT_EQ(sim.messages[0].prompt.rfind("This server's role or its folders changed since this window read what "
                                             "it shows (it began as the master, data folder " + data.path(), 0),
                0u)
          << sim.messages[0].prompt;
    } else {
      EXPECT_TRUE(sim.messages.empty());
    }
  }
}

// A window's refusal answers for the window alone: while its message stands
// after a take-over, the server's own writes made meanwhile on the same
// thread (a timer's pass inside the message's loop counting each page the
// new master sends) are made, each count written.
TEST_F(RecordFrameScope, TheServersWritesGoOnWhileAWindowsRefusalStands) {
  Begin();
  auto dialog = std::make_unique<OneRecordDialog>(nullptr);
  gDatabasePath = gSecondaryPath;  // the take-over
  NoteRoleAndFolders();
  test::WriteText(partner.file("Devices.DBS"), "");
  ASSERT_TRUE(WriteDeviceRecord(test::ActiveDevice(5, "E", "6"), 5));
  int pages = 0;
  const auto pageTimer = sim.startTimer(100, [&] {
    std::vector<DeviceRecord> found;
    if (GetDevice(found, "0005", true)) ++pages;
  });
  sim.onMessage = [&](const MessageRequest&) {
    sim.advance(std::chrono::seconds(2));
    return kMsgOk;
  };
  dialog->box->setText("typed");
  test::Child<QPushButton>(dialog.get(), "cmdSave")->click();
  sim.stopTimer(pageTimer);
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt.rfind("This server's role or its folders changed since this window read", 0), 0u)
      << sim.messages[0].prompt;
  EXPECT_FALSE(dialog->saved);
  EXPECT_EQ(test::ReadText(partner.file("Rec.DBS")), "as read ");
  ASSERT_GE(pages, 10);
  std::vector<DeviceRecord> device;
  ASSERT_TRUE(GetDevice(device, "0005"));
  EXPECT_EQ(device.at(0).ActivityCount, vb::ZeroPad(pages, 6));
  EXPECT_EQ(test::ReadText(gProgramFolder + "/" + gAppName + ".log").find("cannot be written"), std::string::npos);
}

}  // namespace
}  // namespace orv
