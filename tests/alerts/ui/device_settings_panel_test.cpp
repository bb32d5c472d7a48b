// The device settings panel as widgets: the voice previews'
// states over a stand-in player, and the batch programmer's mode of the
// panel (what it lacks, its captions, the host's increment box, the Clear
// buttons' focus and the phrase picker).
#include "alerts/ui/device_settings_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <filesystem>
#include <memory>

#include "../voice_fixture.h"
#include "core/message.h"
#include "core/voice_preview.h"
#include "support/widget_finders.h"

namespace orv {
namespace {

// What the stand-in players were asked to do, in order.
struct PlayerLog {
  std::vector<std::string> calls;
  bool openWorks = true;
  bool playWorks = true;
};

class FakePlayer : public VoicePreview {
 public:
  explicit FakePlayer(PlayerLog& log) : log_(log) {}
  bool Open(const std::string& path) override {
    Close();
    log_.calls.push_back("Open " + std::filesystem::path(path).filename().string());
    open_ = log_.openWorks;
    return open_;
  }
  long Length() const override { return open_ ? 1500 : 0; }
  long Position() const override { return 0; }
  bool Play(long fromMs, long toMs) override {
    log_.calls.push_back("Play " + std::to_string(fromMs) + "-" + std::to_string(toMs));
    playing_ = open_ && log_.playWorks;
    return playing_;
  }
  void Stop() override { playing_ = false; }
  void Close() override {
    if (open_) log_.calls.push_back("Close");
    playing_ = open_ = false;
  }
  bool Playing() const override { return playing_; }
  // The sound played to its end: reported through the message loop.
  void Finish() {
    playing_ = false;
    if (onDone) runtime().post(onDone);
  }

 private:
  PlayerLog& log_;
  bool open_ = false;
  bool playing_ = false;
};

class DeviceSettingsPanelTest : public test::VoiceFileTest {
 protected:
  void SetUp() override {
    VoiceFileTest::SetUp();
    StoreMessage(1, "Evacuate", "Y");
    StoreMessage(2, "Lockdown", "Y");
    Record("MsgVoice/001.WAV");
    Record("MsgVoice/002.WAV");
    SetVoicePreviewFactory([this] {
      auto p = std::make_unique<FakePlayer>(log);
      player = p.get();
      return p;
    });
  }
  void TearDown() override {
    host.reset();
    SetVoicePreviewFactory(nullptr);
    VoiceFileTest::TearDown();
  }
  // A panel in a shown, active window of its own, its lists filled.
  DeviceSettingsPanel* Open(DevicePanelMode mode) {
    host = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(host.get());
    if (mode == DevicePanelMode::Batch) {
      increment = new QCheckBox("Increment Device Code by", host.get());
      incrementBox = new QLineEdit("001", host.get());
      layout->addWidget(increment);
      layout->addWidget(incrementBox);
      // The host's own reaction: the increment is typed only while ticked.
      QObject::connect(increment, &QCheckBox::toggled, incrementBox, &QWidget::setEnabled);
    }
    auto* panel = new DeviceSettingsPanel(mode, host.get());
    layout->addWidget(panel);
    if (mode == DevicePanelMode::Batch) panel->SetCapcodeIncrementBox(increment);
    panel->FillLists(true);
    if (mode == DevicePanelMode::Batch) increment->setChecked(true);
    host->show();
    EXPECT_TRUE(test::ActivateByUser(host.get()));
    sim.messages.clear();
    return panel;
  }
  bool Focused(QWidget* w) const { return QApplication::focusWidget() == w; }
  // The user picks the receiver type with that code.
  void PickReceiver(DeviceSettingsPanel* p, int code) {
    QComboBox* c = p->combo("cmbReceiverType");
    const int index = c->findData(code);
    ASSERT_GE(index, 0) << code;
    c->setCurrentIndex(index);
  }

  PlayerLog log;
  FakePlayer* player = nullptr;
  std::unique_ptr<QWidget> host;
  QCheckBox* increment = nullptr;
  QLineEdit* incrementBox = nullptr;
};

using Calls = std::vector<std::string>;

TEST_F(DeviceSettingsPanelTest, PreviewPlaysStopsAndEndsOnItsOwn) {
  DeviceSettingsPanel* p = Open(DevicePanelMode::Editor);
  ASSERT_NE(player, nullptr);
  PickReceiver(p, 2);  // a speaker playing a recorded message
  QComboBox* list = p->combo("cmbVoiceMessage");
  QPushButton* play = p->button("cmdPlaySpeakerVoice");
  QPushButton* stop = p->button("cmdStopSpeakerVoice");
  ASSERT_EQ(list->count(), 2);
  EXPECT_TRUE(play->isEnabled());
  EXPECT_FALSE(stop->isEnabled());

  // Nothing selected: only the focus moves to the list.
  p->combo("cmbDeviceType")->setFocus();
  play->click();
  EXPECT_TRUE(log.calls.empty());
  EXPECT_TRUE(Focused(list));

  // Play: the message's file from 0 to its length; Play off, Stop on.
  list->setCurrentIndex(1);
  play->click();
  EXPECT_EQ(log.calls, (Calls{"Open 002.WAV", "Play 0-1500"}));
  EXPECT_FALSE(play->isEnabled());
  EXPECT_TRUE(stop->isEnabled());
  EXPECT_TRUE(p->PreviewRunning(kPreviewSpeaker));

  // The sound ends on its own: the row is stopped as by its Stop button.
  log.calls.clear();
  player->Finish();
  EXPECT_TRUE(stop->isEnabled()) << "the end comes through the message loop";
  sim.pumpEvents();
  EXPECT_EQ(log.calls, (Calls{"Close"}));
  EXPECT_TRUE(play->isEnabled());
  EXPECT_FALSE(stop->isEnabled());

  // Stop: the sound closed, the buttons back, the focus on the list.
  log.calls.clear();
  play->click();
  p->combo("cmbDeviceType")->setFocus();
  stop->click();
  EXPECT_EQ(log.calls, (Calls{"Open 002.WAV", "Play 0-1500", "Close"}));
  EXPECT_TRUE(play->isEnabled());
  EXPECT_FALSE(stop->isEnabled());
  EXPECT_TRUE(Focused(list));
  // An end reported after the stop changes nothing.
  player->Finish();
  sim.pumpEvents();
  EXPECT_FALSE(stop->isEnabled());
  EXPECT_TRUE(sim.messages.empty());

  // A device-type change stops a running preview first.
  log.calls.clear();
  play->click();
  p->SelectDeviceType(4);
  EXPECT_EQ(log.calls, (Calls{"Open 002.WAV", "Play 0-1500", "Close"}));
  EXPECT_FALSE(p->PreviewRunning(kPreviewSpeaker));
  EXPECT_FALSE(stop->isEnabled());
}

TEST_F(DeviceSettingsPanelTest, PreviewRefusals) {
  DeviceSettingsPanel* p = Open(DevicePanelMode::Editor);
  PickReceiver(p, 2);
  QComboBox* list = p->combo("cmbVoiceMessage");
  QPushButton* play = p->button("cmdPlaySpeakerVoice");
  QPushButton* stop = p->button("cmdStopSpeakerVoice");

  // A player that cannot open or cannot play the file: the device message, no state change.
  for (bool openWorks : {false, true}) {
    SCOPED_TRACE(openWorks ? "play fails" : "open fails");
    log.openWorks = openWorks;
    log.playWorks = false;
    sim.messages.clear();
    list->setCurrentIndex(0);
    play->click();
    ASSERT_EQ(sim.messages.size(), 1u);
    EXPECT_EQ(sim.messages[0].prompt, "Audio playback device is not available. Please check audio hardware settings.");
    EXPECT_TRUE(play->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_EQ(list->currentIndex(), 0);
  }

  // A recording removed, or a message made inactive, after the list filled.
  log = PlayerLog{};
  std::filesystem::remove(dataDir.file("MsgVoice/001.WAV"));
  gVoiceMessages[1].Active = "N";
  for (int index : {0, 1}) {
    SCOPED_TRACE(index);
    sim.messages.clear();
    list->setCurrentIndex(index);
    play->click();
    ASSERT_EQ(sim.messages.size(), 1u);
    EXPECT_EQ(sim.messages[0].prompt, "Voice message does not exist. Please record a new voice message.");
    EXPECT_EQ(sim.messages[0].icon, kIconInformation);
    EXPECT_EQ(list->currentIndex(), -1) << "the list loses its selection";
    EXPECT_TRUE(Focused(list));
  }
  EXPECT_TRUE(log.calls.empty()) << "nothing was opened";
}

TEST_F(DeviceSettingsPanelTest, BatchModeLacksTheEditorsControlsAndCaptionsItsOwn) {
  DeviceSettingsPanel* p = Open(DevicePanelMode::Batch);
  for (PanelControl c : {kCmdSupervisionTest, kCmdQuery}) {
    EXPECT_EQ(p->control(c), nullptr) << PanelControlName(c);
    EXPECT_EQ(p->findChild<QWidget*>(QString::fromLatin1(PanelControlName(c))), nullptr) << PanelControlName(c);
  }
  // The group box and number are never shown, whatever the rules do.
  auto hidden = [p] {
    for (const char* name : {"chkDeviceIsGroup", "cmbGroup"}) {
      QWidget* w = p->findChild<QWidget*>(name);
      if (w && w->isVisible()) ADD_FAILURE() << name << " is shown";
    }
  };
  hidden();
  p->SelectDeviceType(4);
  hidden();
  p->SelectDeviceType(1);
  EXPECT_EQ(p->findChild<QLabel*>("lblAlertRepeat")->text().toStdString(), "Alert &Repeats:");
  EXPECT_EQ(p->combo("cmbService")->currentIndex(), 0) << "the first service is selected";
  EXPECT_TRUE(p->check("chkIsSupervised")->isEnabled()) << "a wireless speaker may be supervised";

  // Email: only the address is enabled among the addressing boxes.
  p->SelectDeviceType(6);
  ASSERT_TRUE(p->SelectByText(p->combo("cmbService"), "Email Messaging"));
  EXPECT_TRUE(p->box("txtEmailAddress")->isEnabled());
  EXPECT_TRUE(p->control(kLblEmailAddress)->isEnabled());
  for (const char* name : {"txtCapcode", "txtExtDialout", "txtExtSubscriberID", "txtExtPassword"})
    EXPECT_FALSE(p->box(name)->isEnabled()) << name;
}

// The host's "Increment Device Code by" follows the boxes a run can advance,
// and the host's own reaction to it runs whenever the rule changes it.
TEST_F(DeviceSettingsPanelTest, BatchIncrementBoxFollowsTheServiceWithTheHostsReaction) {
  DeviceSettingsPanel* p = Open(DevicePanelMode::Batch);
  ASSERT_TRUE(increment->isChecked());
  ASSERT_TRUE(incrementBox->isEnabled());
  struct Case {
    int type;
    const char* service;
    bool enabled;
  } cases[] = {
      {4, "Serial Port Output", false}, {4, "Local TX", true},     {7, "PC Audio Output", false},
      {4, "Widearea", true},            {6, "Email Messaging", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    increment->setEnabled(true);
    increment->setChecked(true);
    p->SelectDeviceType(c.type);
    QComboBox* service = p->combo("cmbService");
    const int index = service->findText(QString::fromLatin1(c.service));
    ASSERT_GE(index, 0);
    service->setCurrentIndex(index);  // as the user picks it
    EXPECT_EQ(increment->isEnabled(), c.enabled);
    EXPECT_EQ(increment->isChecked(), c.enabled);
    EXPECT_EQ(incrementBox->isEnabled(), increment->isChecked()) << "the host's reaction ran";
  }
}

TEST_F(DeviceSettingsPanelTest, ClearButtonsFocusPerMode) {
  struct Case {
    DevicePanelMode mode;
    int type;
    int receiver;  // 0: the type's first
    PanelControl clear, box;
    bool focusMoves;
  } cases[] = {
      {DevicePanelMode::Editor, 1, 4, kCmdSpeakerTTSClear, kTxtSpeakerTTSDeviceMessage, true},
      {DevicePanelMode::Editor, 7, 3, kCmdAudioOutTTSClear, kTxtAudioOutTTSDeviceMessage, true},
      {DevicePanelMode::Batch, 1, 4, kCmdSpeakerTTSClear, kTxtSpeakerTTSDeviceMessage, false},
      {DevicePanelMode::Batch, 7, 3, kCmdAudioOutTTSClear, kTxtAudioOutTTSDeviceMessage, false},
      {DevicePanelMode::Batch, 4, 0, kCmdClear, kTxtDeviceMessage, true},
      {DevicePanelMode::Batch, 5, 0, kCmdDisplayClear, kTxtDisplayDeviceMessage, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(PanelControlName(c.clear)) + (c.mode == DevicePanelMode::Batch ? " batch" : " editor"));
    DeviceSettingsPanel* p = Open(c.mode);
    p->SelectDeviceType(c.type);
    if (c.receiver) PickReceiver(p, c.receiver);
    auto* box = qobject_cast<QPlainTextEdit*>(p->control(c.box));
    ASSERT_NE(box, nullptr);
    box->setPlainText("Old text");
    QWidget* elsewhere = p->combo("cmbDeviceType");
    elsewhere->setFocus();
    ASSERT_TRUE(Focused(elsewhere));
    qobject_cast<QPushButton*>(p->control(c.clear))->click();
    EXPECT_EQ(box->toPlainText(), "");
    EXPECT_EQ(Focused(box), c.focusMoves);
    EXPECT_EQ(Focused(elsewhere), !c.focusMoves);
  }
}

TEST_F(DeviceSettingsPanelTest, BatchPhrasePickerAppendsAndGivesTheWindowBack) {
  DeviceSettingsPanel* p = Open(DevicePanelMode::Batch);
  p->SelectDeviceType(4);
  QPushButton* add = qobject_cast<QPushButton*>(p->control(kCmdMessages));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->text().toStdString(), "Add Te&xt");
  EXPECT_FALSE(add->isEnabled()) << "no picker registered";

  QWidget* opener = nullptr;
  std::function<void(const std::string&)> append;
  std::function<void()> closed;
  p->SetPhrasePicker([&](QWidget* owner, std::function<void(const std::string&)> a, std::function<void()> c) {
    opener = owner;
    append = std::move(a);
    closed = std::move(c);
  });
  ASSERT_TRUE(add->isEnabled());
  auto* box = p->messageBox("txtDeviceMessage");
  box->setPlainText("Call");
  add->click();
  ASSERT_EQ(opener, host.get()) << "the picker belongs to the panel's window";
  EXPECT_FALSE(host->isEnabled()) << "the window waits for the picker";
  append("the desk");
  EXPECT_EQ(box->toPlainText().toStdString(), "Callthe desk ");
  // A phrase longer than the typing limit is kept whole.
  append(std::string(160, 'p'));
  EXPECT_EQ(box->toPlainText().size(), 13 + 161);
  closed();
  EXPECT_TRUE(host->isEnabled());
  EXPECT_TRUE(Focused(box));
}

}  // namespace
}  // namespace orv
