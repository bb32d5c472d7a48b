// ZT_GEN_VisualControlPanelIndicatorAdd: adds an indicator at the panel's
// right-click point or edits the board's selected one: description, type,
// trigger type, target, text colour and the three flags.
#pragma once

#include <QColor>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>

#include "records/panel_records.h"

#include "core/ui/setup_widgets.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace orv {

class ZT_GEN_VisualControlPanel;

// The indicator as the editor's controls show it.
struct IndicatorEdit {
  std::string description, target;
  int type = 0, triggerType = 0;
  uint32_t colour = 0;
  bool autoStatus = false, details = false, active = false;

  bool operator==(const IndicatorEdit&) const = default;
};

constexpr int kIndicatorEditorHelpTopic = 72;

class ZT_GEN_VisualControlPanelIndicatorAdd : public SetupWindow {
  Q_OBJECT

 public:
  explicit ZT_GEN_VisualControlPanelIndicatorAdd(ZT_GEN_VisualControlPanel* panel);
  // Fills the dialog for the panel's mMode (1 add, 2 edit).
  void Load();

  void Save();
  bool SaveIndicator();
  void ChooseColour();
  // Applies the type rule (after loading and on every change of the type).
  void ApplyTypeRule();

  int indicatorNo() const { return mIndicatorNo; }
  QLineEdit* description() const { return txtDesc_; }
  QComboBox* type() const { return cmbType_; }
  QComboBox* triggerType() const { return cmbSubType_; }
  NumericBox* target() const { return txtTargetID_; }
  QLabel* targetLabel() const { return lblTragetID_; }
  QLineEdit* preview() const { return txtForecolor_; }
  QCheckBox* autoStatus() const { return chkAutoStatusUpdate_; }
  QCheckBox* detailsOnDoubleClick() const { return chkDisplayDetailsDBLClick_; }
  QCheckBox* active() const { return chkIsActive_; }
  QPushButton* saveButton() const { return cmdSave_; }
  QColor colour() const { return colour_; }

  // The colour dialog; tests replace it. Returns an invalid colour when cancelled.
  std::function<QColor(const QColor& current)> chooseColour;

 private:
  void LoadIndicator();
  void ShowPreview();
  IndicatorEdit Edit() const;
  // The record built from e over the table's entry r.
  IndicatorRecord IndicatorFrom(IndicatorRecord r, const IndicatorEdit& e) const;

  QPointer<ZT_GEN_VisualControlPanel> panel_;
  int mIndicatorNo = 0;
  // The edited indicator as the window showed it right after loading, the
  // baseline of Save (none when adding: the new record is written whole).
  std::optional<IndicatorEdit> shown_;
  // While a stored indicator loads, the type rule shows the stored state of
  // the automatic status box instead of clearing it.
  bool loading_ = false;
  QColor colour_;
  QColor back_;
  QLineEdit* txtDesc_ = nullptr;
  QComboBox* cmbType_ = nullptr;
  QComboBox* cmbSubType_ = nullptr;
  QLabel* lblSubType_ = nullptr;
  NumericBox* txtTargetID_ = nullptr;
  QLabel* lblTragetID_ = nullptr;
  QLineEdit* txtForecolor_ = nullptr;
  QPushButton* cmdForecolor_ = nullptr;
  QCheckBox* chkAutoStatusUpdate_ = nullptr;
  QCheckBox* chkDisplayDetailsDBLClick_ = nullptr;
  QCheckBox* chkIsActive_ = nullptr;
  QPushButton* cmdSave_ = nullptr;
  QPushButton* cmdCancel_ = nullptr;
  QPushButton* cmdHelp_ = nullptr;
};

}  // namespace orv
