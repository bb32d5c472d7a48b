// The voice messages window on ALSA's null and file devices: the
// list of every slot, the edit dialog's save and sort, the audio buttons'
// states, and a recording saved by every way out (Stop, Edit, the title bar).
#include "presets/ui/voice_message_windows.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolBar>
#include <QTest>
#include <QTreeWidget>

#include "core/files.h"
#include "core/settings.h"
#include "core/ui/form_helpers.h"
#include "core/ui/loading_message.h"
#include "core/wave_recorder.h"
#include "platform/audio.h"
#include "records/data_files.h"
#include "records/record_fixtures.h"
#include "support/widget_finders.h"

namespace orv {
namespace {

using test::Open;

using test::ReadBytes;
using test::ReadText;
using test::WriteText;

class VoiceWindowsTest : public test::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    sound = std::make_unique<test::TestSoundDevices>(programDir.path());
    test::WriteBytes(sound->captureFile(), std::vector<uint8_t>(4096, 0x60));
    files::MakeDirs(data.file("MsgVoice"));
    gSystemSettings.VoiceMaxTime = 300;
    owner = std::make_unique<QWidget>();
    owner->show();
  }
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != owner.get()) w->close();
    owner.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    sound.reset();
    DataFolderTest::TearDown();
  }
  void Settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    sim.pumpEvents();
  }
  ZT_PPM_MessagesVoice* OpenWindow() {
    auto* w = new ZT_PPM_MessagesVoice(owner.get());
    OpenOwnedWindow(w, owner.get());
    return w;
  }
  std::string Wav(int n) const { return data.file("MsgVoice/" + test::Pad(n, 3) + ".WAV"); }
  // Play and Record, button and tool bar alike.
  static std::string AudioButtons(ZT_PPM_MessagesVoice* w) {
    std::string s;
    for (const char* key : {"cmdPlay", "cmdRecord"}) {
      QPushButton* b = w->findChild<QPushButton*>(key);
      s += std::string(b && b->isEnabled() ? "1" : "0") + (w->toolAction(key)->isEnabled() ? "1" : "0");
    }
    return s;
  }
  std::unique_ptr<test::TestSoundDevices> sound;
  std::unique_ptr<QWidget> owner;
};

TEST_F(VoiceWindowsTest, MissingFileIsCreatedWithEverySlot) {
  QString shown;
  sim.setPumpStep(std::chrono::milliseconds(50));
  runtime().startTimer(10, [&] {
    if (LoadMessageWindow() && LoadMessageWindow()->isVisible()) shown = LoadMessageWindow()->text();
  });
  ZT_PPM_MessagesVoice* w = OpenWindow();
  EXPECT_EQ(shown, "Creating Voice messages file. Please wait...");
  EXPECT_EQ(ReadBytes(datafiles::DataFile(datafiles::kVoiceFile)).size(), 100u * 100u);
  EXPECT_EQ(w->windowTitle(), "Pre-Recorded Voice Messages");
  ASSERT_EQ(w->list()->topLevelItemCount(), 100);
  QTreeWidgetItem* first = w->list()->currentItem();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->text(0) + "|" + first->text(1) + "|" + first->text(2) + "|" + first->text(3),
            "001|Voice Message 001        |Source|Yes");
  // The columns share the list's width once it is shown (weights 1 and 6.5).
  EXPECT_GT(w->list()->columnWidth(1), 5 * w->list()->columnWidth(0));
  EXPECT_GT(w->list()->columnWidth(0) + w->list()->columnWidth(1) + w->list()->columnWidth(2) +
                w->list()->columnWidth(3),
            w->list()->width() * 3 / 4);
  QStringList keys;
  for (QAction* a : w->toolBar()->actions()) keys << a->objectName();
  EXPECT_EQ(keys.join(","), "cmdClose,cmdEdit,cmdPlay,cmdStop,cmdRecord,cmdHelp");
  EXPECT_EQ(AudioButtons(w), "1111");
  EXPECT_FALSE(w->actionLabel()->isVisible());
  EXPECT_FALSE(w->progress()->isVisible());
  EXPECT_FALSE(owner->isEnabled());
  w->close();
  Settle();
  EXPECT_TRUE(owner->isEnabled());
}

// The dialog edits the selected row: blanks cut, an inactive message asked
// about, the row written back and the list sorted again by number in the
// direction the header gave it.
TEST_F(VoiceWindowsTest, EditSavesTheRowAndSortsAgain) {
  ZT_PPM_MessagesVoice* w = OpenWindow();
  emit w->list()->header()->sectionClicked(1);
  EXPECT_FALSE(w->sortAscending());
  w->list()->setCurrentItem(w->list()->findItems("003", Qt::MatchExactly, 0).value(0));
  w->Edit();
  auto* d = Open<PresetMessageDialog>();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(w->isEnabled());
  EXPECT_EQ(d->windowTitle(), "Pre-Recorded Voice Messages - Message 003 - Edit");
  EXPECT_EQ(d->lineBox()->text(), "Voice Message 003");
  EXPECT_EQ(d->lineBox()->maxLength(), 25);
  EXPECT_EQ(d->priorityBox()->currentText(), "Source");
  EXPECT_EQ(d->priorityBox()->count(), 10);
  EXPECT_TRUE(d->activeBox()->isChecked());
  d->lineBox()->setText("  Fire drill  ");
  d->priorityBox()->setCurrentIndex(9);
  d->activeBox()->setChecked(false);
  sim.replies = {kMsgNo};
  d->Save();
  Settle();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt,
            "Message is not active and will not be accessible. Would you like to activate it?");
  EXPECT_EQ(sim.messages[0].defaultButton, kMsgYes);
  EXPECT_EQ(Open<PresetMessageDialog>(), nullptr);
  EXPECT_TRUE(w->isEnabled());
  QTreeWidgetItem* row = w->list()->currentItem();
  EXPECT_EQ(row->text(0) + "|" + row->text(1) + "|" + row->text(2) + "|" + row->text(3),
            "003|Fire drill               |9 - Max|No");
  EXPECT_EQ(w->list()->topLevelItem(0)->text(0), "100") << "by number, still descending";
  const std::vector<uint8_t> file = ReadBytes(datafiles::DataFile(datafiles::kVoiceFile));
  EXPECT_EQ(std::string(file.begin() + 200, file.begin() + 230), "003Fire drill               N\x09");
}

// Record (its button or Alt+R) disables Play and Record until it ends; Stop,
// Edit, the title bar and Esc each stop and save. The old file stays while
// the question is open and the new recording runs.
TEST_F(VoiceWindowsTest, EveryWayOutOfARecordingSavesIt) {
  for (int how = 0; how < 4; ++how) {
    SCOPED_TRACE(how);
    WriteText(Wav(1), "old recording");
    ZT_PPM_MessagesVoice* w = OpenWindow();
    sim.replies = {kMsgYes};
    if (how == 3) {
      QTest::keyClick(w->list(), Qt::Key_R, Qt::AltModifier);
    } else {
      w->recordButton()->click();
    }
    ASSERT_EQ(w->audio().state(), VoiceMessageAudio::State::kRecording);
    EXPECT_EQ(AudioButtons(w), "0000");
    EXPECT_TRUE(w->actionLabel()->isVisible());
    EXPECT_EQ(w->actionLabel()->text(), "Recording");
    EXPECT_EQ(w->progress()->maximum(), 300);
    EXPECT_EQ(ReadText(Wav(1)), "old recording");
    if (how == 0) {
      w->stopButton()->click();
      EXPECT_EQ(AudioButtons(w), "1111");
      EXPECT_FALSE(w->actionLabel()->isVisible());
      EXPECT_FALSE(w->progress()->isVisible());
    } else if (how == 1) {
      w->Edit();
      EXPECT_EQ(w->audio().state(), VoiceMessageAudio::State::kIdle);
      auto* d = Open<PresetMessageDialog>();
      ASSERT_NE(d, nullptr);
      d->close();
    } else if (how == 2) {
      w->close();  // as the title bar does
    } else {
      QTest::keyClick(w->list(), Qt::Key_Escape);
    }
    Settle();
    platform::PcmSound s;
    ASSERT_TRUE(platform::LoadPcmWave(Wav(1), s));
    EXPECT_EQ(s.sampleRate, 11025);
    EXPECT_EQ(ReadBytes(Wav(1)).size(), kWaveHeaderBytes + s.data.size());
    if (how < 2) w->close();
    Settle();
    EXPECT_EQ(files::ListFiles(data.file("MsgVoice")), std::vector<std::string>{"001.WAV"});
    EXPECT_TRUE(owner->isEnabled());
  }
}

// Play runs to the end of the sound and leaves the window idle; a default
// playback device that does not open gives its notice.
TEST_F(VoiceWindowsTest, PlayEndsByItselfOrGivesTheDeviceNotice) {
  WriteText(Wav(1), WaveHeader(2000) + std::string(2000, '\x80'));
  ZT_PPM_MessagesVoice* w = OpenWindow();
  w->playButton()->click();
  EXPECT_EQ(w->actionLabel()->text(), "Playing");
  EXPECT_EQ(w->progress()->maximum(), 1);
  EXPECT_EQ(AudioButtons(w), "0000");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (w->audio().state() != VoiceMessageAudio::State::kIdle && std::chrono::steady_clock::now() < limit)
    sim.waitEvents(50);
  EXPECT_EQ(AudioButtons(w), "1111");
  EXPECT_TRUE(sim.messages.empty());
  platform::SetAudioDevice("no_such_device");
  w->playButton()->click();
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt,
            "Audio playback device is not available. Please check audio hardware settings.");
  EXPECT_EQ(sim.messages[0].icon, 48);
  EXPECT_EQ(AudioButtons(w), "1111");
  w->close();
}

}  // namespace
}  // namespace orv
