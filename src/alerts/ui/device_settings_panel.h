// DeviceSettingsPanel: the device settings panel shared by the device editor,
// the batch device programmer and the alert confirmation: device type,
// service and addressing, receiver type, sequential groups and the six
// alert-default sub-panels with their editing aids (message boxes and the
// phrase picker, voice previews, number boxes, key filters). The rules live
// in alerts/device_panel.h over a plain state; the panel mirrors that state
// into its controls after every reaction. A host places the panel, reads it
// and hooks it; it adds no rules of its own.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "alerts/device_panel.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace orv {

class VoicePreview;

// Opens the phrase picker owned by owner: append gets the chosen phrase on
// OK, closed runs when the picker closes, whichever way.
using PhrasePickerOpener = std::function<void(QWidget* owner, std::function<void(const std::string& phrase)> append,
                                              std::function<void()> closed)>;

// The voice preview rows, in the order a completion stops them.
enum PreviewRow : int { kPreviewSpeaker, kPreviewAudioOut, kPreviewPager, kPreviewRowCount };

class DeviceSettingsPanel : public QWidget {
  Q_OBJECT

 public:
  explicit DeviceSettingsPanel(DevicePanelMode mode, QWidget* parent = nullptr);
  ~DeviceSettingsPanel() override;

  DevicePanelMode mode() const { return rules_.s.mode; }
  DevicePanelRules& rules() { return rules_; }
  const DevicePanelState& state() const { return rules_.s; }

  // The row of the device type, where a host puts its own first boxes (the
  // device ID) so that they take no row of their own.
  QHBoxLayout* topRow() const { return top_; }

  // The control a rule names (nullptr for a control the mode lacks).
  QWidget* control(PanelControl c) const { return controls_[c]; }
  QComboBox* combo(const char* name) const;
  QLineEdit* box(const char* name) const;
  QCheckBox* check(const char* name) const;
  QPushButton* button(const char* name) const;
  QPlainTextEdit* messageBox(const char* name) const;

  // The window's load: fills every list once (the voice table read once),
  // selecting the first device type, which applies its rules. The service
  // list keeps its first entry selected only with selectService (the
  // editor's edit mode selects none until the record is loaded). False when
  // the voice table could not be read (told).
  bool FillLists(bool selectService);

  // Selections made by code, each running its list's reaction at once.
  void SelectDeviceType(int code);
  // Selects the entry with exactly that text and runs the list's reaction;
  // false (nothing changed) when the list holds no such entry.
  bool SelectByText(QComboBox* list, const std::string& text);
  // Selects the entry that carries code and runs the list's reaction; a
  // code the list does not offer gets an entry of its own, shown with text
  // marked as not available here (SelectStoredEntry), so that what is
  // stored is shown and kept.
  void SelectStoredCode(QComboBox* list, int code, const std::string& text);
  // The service and receiver-type lists, which the rules fill: an entry
  // for a stored code the list does not offer, its text marked as not
  // available here and kindOrCode what the rules take it for (the service's
  // kind, the receiver type's code); it is selected and the list's reaction
  // runs. A refill of the list (another device type or service) drops it.
  void HoldStoredRuleEntry(const char* name, const std::string& text, int kindOrCode);
  // Whether the list shows the entry HoldStoredRuleEntry gave it.
  bool ShowsHeldRuleEntry(const char* name) const;
  // Sets a check box; a change of state runs its reaction.
  void SetChecked(PanelControl c, bool on);
  void ShowDeviceTypePanel(int deviceType);
  // A host's own change of a control's enabled state (kept by the rules).
  void EnableControl(PanelControl c, bool on);

  // What the panel shows, into the panel's part of v.
  void ReadValues(DevicePanelValues& v) const;

  // Voice previews.
  void PlayPreview(PreviewRow row);
  void StopPreview(PreviewRow row);
  // Stops every running preview, in row order (also the device-type rule's first step).
  void StopPreviews();
  bool PreviewRunning(PreviewRow row) const;
  VoicePreview* player() const { return player_.get(); }

  // The phrase picker; without one "Add Te&xt" stays disabled.
  void SetPhrasePicker(PhrasePickerOpener opener);
  // The batch programmer's "Increment Device Code by", which the service
  // rule ticks off and disables; clicked runs the host's reaction.
  void SetCapcodeIncrementBox(QCheckBox* box);

  // Mirrors the rules' state into the controls (signals blocked).
  void Apply();

 signals:
  void supervisionTestClicked();
  void queryClicked();

 private:
  // The layout, part by part: the rows the panels share, then a sub-panel
  // builder for each kind of device.
  void Build();
  // Names w after c and keeps it as the control c.
  template <class W>
  W* Register(PanelControl c, W* w);
  QLabel* BuildTypeRow();
  QGroupBox* BuildDeviceSettings();
  QGroupBox* BuildMemberGroups();
  QComboBox* ListRow(QGridLayout* l, QWidget* parent, int r, PanelControl labelId, const char* caption,
                     PanelControl listId, int col = 0);
  QComboBox* PlainRow(QGridLayout* l, QWidget* parent, int r, int col, const char* name, const char* caption);
  void VoiceRow(QGridLayout* l, QWidget* parent, int r, PanelControl labelId, PanelControl listId, PanelControl play,
                PanelControl stop, PreviewRow previewRow);
  void MessageRow(QGridLayout* l, QWidget* parent, int r, PanelControl labelId, const char* caption,
                  PanelControl boxId, bool speechOrDisplay, PanelControl dots, PanelControl addText, PanelControl clear);
  void BuildSpeakerPanel(QGridLayout* l, QWidget* p);
  void BuildContactPanel(QGridLayout* l, QWidget* p);
  void BuildMessagePanel(QGridLayout* l, QWidget* p);
  void BuildAudioOutPanel(QGridLayout* l, QWidget* p);
  void BuildDisplayPanel(QGridLayout* l, QWidget* p);
  void BuildSirenPanel(QGridLayout* l, QWidget* p);
  void BuildConfirmationRow(QVBoxLayout* outer, QLabel* deviceTypeLabel, QGroupBox* settings, QGroupBox* members,
                            QGroupBox* defaults);
  void ConnectReactions();
  void SetBoxRules();
  void KeepOneSize(QGroupBox* settings);
  // Runs a reaction: the controls' state is read, the rule runs, the
  // result is shown; the outermost reaction then focuses and yields once.
  void React(const std::function<void()>& rule);
  void ReadState();
  // Selects the entry at index of a list and runs the list's reaction.
  void SelectEntry(QComboBox* list, int index);
  void AddText(QPlainTextEdit* box);
  void AppendPhrase(const std::string& phrase);
  void PickerClosed();

  DevicePanelRules rules_;
  QHBoxLayout* top_ = nullptr;
  std::array<QWidget*, kPanelControlCount> controls_{};
  std::unique_ptr<VoicePreview> player_;
  PhrasePickerOpener picker_;
  int depth_ = 0;
  int pendingFocus_ = -1;
};

}  // namespace orv
