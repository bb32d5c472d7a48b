/*
 * Runs the dialog that adds one indicator to the panel's board or edits the selected one. The
 * constructor only builds and connects the controls; Load must follow, as it fills the lists,
 * takes add or edit mode from the panel and settles mIndicatorNo, by which Save finds the table
 * entry. Edit reads the controls into a plain IndicatorEdit, and IndicatorFrom lays that over a
 * stored record. SaveIndicator passes a before and an after record to SaveIndicatorChanges and, on
 * success, brings the board in line. Comparing two Edit results also tells whether something is
 * unsaved.
 */
#include "panel/ui/indicator_editor.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include "alerts/ui/option_lists_ui.h"
#include "core/globals.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/message.h"
#include "core/settings.h"
#include "core/ui/box_text.h"
#include "core/ui/edit_tracking.h"
#include "core/ui/form_helpers.h"
#include "core/windows1252.h"
#include "panel/indicator_board.h"
#include "panel/ui/control_panel_window.h"
#include "records/data_files.h"
#include "records/tables.h"
#include "records/ui/record_frame.h"

namespace orv {

namespace {

// The lowest byte is red, the next green, the third blue: 255 is pure red and 0xFF0000 pure blue.
// The top byte is ignored, and the unsigned cast keeps the shifts plain for a negative value.
QColor ColourFromValue(int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  return QColor(static_cast<int>(u & 0xFF), static_cast<int>((u >> 8) & 0xFF), static_cast<int>((u >> 16) & 0xFF));
}

// The inverse of ColourFromValue, with the alpha dropped, so the result lies between 0 and
// 0xFFFFFF. Red 255, green 128, blue 0 gives 255 + 128 * 256 = 33023.
int32_t ToColourValue(const QColor& c) {
  return static_cast<int32_t>(static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
                             (static_cast<uint32_t>(c.blue()) << 16));
}

// No selection reads as 0, which IndicatorFrom turns into type 2 or trigger type 1.
int ComboCode(const QComboBox* box) {
  return box->currentIndex() < 0 ? 0 : box->currentData().toInt();
}

// findData answers -1 for a code the list lacks, and index -1 clears the selection, so an unknown
// code leaves the box blank instead of showing the entry chosen before.
void SelectByCode(QComboBox* box, int code) {
  const int i = box->findData(code);
  box->setCurrentIndex(i);
}

}  // namespace

ZT_GEN_VisualControlPanelIndicatorAdd::ZT_GEN_VisualControlPanelIndicatorAdd(ZT_GEN_VisualControlPanel* panel)
    : SetupWindow(panel, "ZT_GEN_VisualControlPanelIndicatorAdd", kIndicatorEditorHelpTopic), panel_(panel) {
  setWindowTitle("Visual Control Panel");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  addToolButton("cmdSave", "&Save     ", "Save Changes", "Save", [this] { Save(); });
  addToolButton("cmdCancel", "&Cancel   ", "Exit Without Saving", "Cancel", [this] { close(); });
  addToolButton("cmdHelp", "&Help   ", "Help and Instructions ", "Help", [this] { Help(); });

  auto* grid = new QGridLayout;
  auto label = [this](const QString& text, QWidget* buddy) {
    auto* l = new QLabel(text, this);
    l->setBuddy(buddy);
    return l;
  };
  txtDesc_ = new QLineEdit(this);
  txtDesc_->setObjectName("txtDesc");
  txtDesc_->setMaxLength(25);
  HoldFieldText(txtDesc_);
  SelectAllOnFocus(txtDesc_);
  // editingFinished comes when the field is left or Enter is pressed, so the preview does not
  // follow each keystroke.
  connect(txtDesc_, &QLineEdit::editingFinished, this, [this] { ShowPreview(); });
  cmbType_ = new QComboBox(this);
  cmbType_->setObjectName("cmbType");
  cmbSubType_ = new QComboBox(this);
  cmbSubType_->setObjectName("cmbSubType");
  txtTargetID_ = new NumericBox(4, this);
  txtTargetID_->setObjectName("txtTargetID");
  // Limits the target to 0 to 9999 and pads it to four digits: 12 becomes 0012, and a value below
  // 1 becomes 0000, which Save refuses. The limits are tested on the double, before the cast, so a
  // number too large for a long is never converted.
  txtTargetID_->setCorrection([](const QString& t) {
    const double v = vb::Val(t.toStdString());
    const long n = v > 9999 ? 9999 : (v < 1 ? 0 : static_cast<long>(v));
    return QString::fromStdString(vb::ZeroPad(n, 4));
  });
  txtForecolor_ = new QLineEdit(this);
  txtForecolor_->setObjectName("txtForecolor");
  txtForecolor_->setReadOnly(true);
  txtForecolor_->setFocusPolicy(Qt::NoFocus);
  cmdForecolor_ = new QPushButton("...", this);
  cmdForecolor_->setObjectName("cmdForecolor");
  cmdForecolor_->setAutoDefault(false);
  connect(cmdForecolor_, &QPushButton::clicked, this, [this] { ChooseColour(); });
  chkAutoStatusUpdate_ = new QCheckBox("Cha&nge Indicator Status Automatically", this);
  chkAutoStatusUpdate_->setObjectName("chkAutoStatusUpdate");
  chkDisplayDetailsDBLClick_ = new QCheckBox("Display Details on Double-Clic&k", this);
  chkDisplayDetailsDBLClick_->setObjectName("chkDisplayDetailsDBLClick");
  chkIsActive_ = new QCheckBox("&Active", this);
  chkIsActive_->setObjectName("chkIsActive");
  lblSubType_ = label("T&rigger Type:", cmbSubType_);
  lblTragetID_ = label("Alarm &Point:", txtTargetID_);
  lblTragetID_->setObjectName("lblTragetID");

  grid->addWidget(label("&Description:", txtDesc_), 0, 0);
  grid->addWidget(txtDesc_, 0, 1, 1, 2);
  grid->addWidget(label("Indicator T&ype:", cmbType_), 1, 0);
  grid->addWidget(cmbType_, 1, 1, 1, 2);
  grid->addWidget(lblSubType_, 2, 0);
  grid->addWidget(cmbSubType_, 2, 1, 1, 2);
  grid->addWidget(lblTragetID_, 3, 0);
  grid->addWidget(txtTargetID_, 3, 1, 1, 2);
  grid->addWidget(label("&Text Color:", txtForecolor_), 4, 0);
  grid->addWidget(txtForecolor_, 4, 1);
  grid->addWidget(cmdForecolor_, 4, 2);
  grid->addWidget(chkAutoStatusUpdate_, 5, 0, 1, 3);
  grid->addWidget(chkDisplayDetailsDBLClick_, 6, 0, 1, 3);
  grid->addWidget(chkIsActive_, 7, 0, 1, 3);

  cmdSave_ = addCommandButton("cmdSave", "&Save", [this] { Save(); });
  cmdCancel_ = addCommandButton("cmdCancel", "&Cancel", [this] { close(); }, true);
  cmdHelp_ = addCommandButton("cmdHelp", "&Help", [this] { Help(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdSave_);
  buttons->addWidget(cmdCancel_);
  buttons->addWidget(cmdHelp_);

  auto* outer = new QVBoxLayout(this);
  outer->setMenuBar(toolBar());
  outer->addLayout(grid);
  outer->addLayout(buttons);

  chooseColour = [this](const QColor& current) {
    return QColorDialog::getColor(current, this, "Select Foreground Color");
  };
  // Connected only after the labels and check boxes exist, because ApplyTypeRule writes to them as
  // soon as an index changes, which already happens when Load fills the lists.
  connect(cmbType_, &QComboBox::currentIndexChanged, this, [this] { ApplyTypeRule(); });
  connect(cmbSubType_, &QComboBox::currentIndexChanged, this, [this] { ApplyTypeRule(); });
  installKeyHandling();
}

// The lists are filled before the record is read, since a code can only be selected once its entry
// is there. The baseline for the unsaved check is taken after the type rule has settled the
// controls; taken earlier, the dialog could report a change the user never made.
void ZT_GEN_VisualControlPanelIndicatorAdd::Load() {
  // 1. Both lists with their first entry: a new indicator starts as Event
  // Trigger on an alarm point.
  FillTriggerTypeList(cmbSubType_, 0);
  FillIndicatorTypeList(cmbType_, 0);
  // 2. The preview on the board's background.
  back_ = ColourFromValue(gSystemSettings.ImageBackcolor);
  // Without a panel the dialog acts as in add mode.
  const int mode = panel_ ? panel_->mMode : 1;
  if (mode == 1) {
    setWindowTitle(windowTitle() + " - Add Indicator");
    colour_ = ColourFromValue(gSystemSettings.IndicatorForecolor);
    mIndicatorNo = FirstFreeIndicator();
    chkAutoStatusUpdate_->setChecked(false);
    chkDisplayDetailsDBLClick_->setChecked(false);
    chkIsActive_->setChecked(true);
    ApplyTypeRule();
    // A new indicator holds a change not saved once anything differs from
    // what the window showed when it opened.
    SetUnsavedCheck([this, opened = Edit()] { return Edit() != opened; });
  } else {
    const BoardItem* item = panel_ ? panel_->board().selectedItem() : nullptr;
    // With nothing selected the number is 0: LoadIndicator then logs a bad record number and
    // SaveIndicator refuses to write.
    mIndicatorNo = item ? IndicatorNumberOfKey(item->key()) : 0;
    loading_ = true;
    LoadIndicator();
    // Called outright as well, because a box whose index did not change sends no signal. It runs
    // while loading_ is still set, so a device indicator stored with the automatic status on keeps
    // its tick.
    ApplyTypeRule();
    loading_ = false;
    shown_ = Edit();
    SetUnsavedCheck([this] { return shown_ && Edit() != *shown_; });
    setWindowTitle(windowTitle() + " - Indicator " + QString::fromStdString(vb::ZeroPad(mIndicatorNo, 4)) + " - Edit");
  }
  ShowPreview();
  // 5. The restriction: only the administrator saves.
  if (gSystemSettings.RestrictVisualControlPanelModifications) {
    cmdSave_->setEnabled(gAdminLoggedIn);
    toolAction("cmdSave")->setEnabled(gAdminLoggedIn);
  }
}

// The colour is taken from the board item and the other values from a fresh read of the file, not
// from gIndicators. If the file does not exist or the read fails, the controls keep what Load had
// put in them.
void ZT_GEN_VisualControlPanelIndicatorAdd::LoadIndicator() {
  // 1. The colour of the board item.
  if (const BoardItem* item = panel_ ? panel_->board().selectedItem() : nullptr)
    colour_ = ColourFromValue(item->colour);
  const std::string path = IndicatorsFilePath();
  bool exists = false;
  try {
    exists = datafiles::FileExists(path);
  } catch (const vb::VbException&) {
    exists = true;  // the read below reports it
  }
  if (!exists) {
    ShowMessage("Database file cannot be found in the the working folder. Please confirm that then file " +
                    PathInText(gDatabasePath + "/Global/Indicators.DBS") + " exists.",
                0, 0, kIconCritical);
    return;
  }
  try {
    // Raised inside the try, so an impossible number ends in the log like a failed read; it brings
    // up no message, as only errors 75 and 76 do.
    if (mIndicatorNo < 1 || mIndicatorNo > kMaxIndicators) vb::Raise(63);  // Bad record number
    const IndicatorRecord r = IndicatorRecord::FromBytes(recfile::Read(path, mIndicatorNo, IndicatorRecord::kSize));
    txtDesc_->setText(FieldText(IndicatorText(r)));
    SelectByCode(cmbType_, r.IndicatorType == 1 ? 1 : 2);
    // A blank box gives trigger type 0 both in the baseline and at saving. IndicatorFrom makes 1
    // of both, so the before and after records agree and the stored value does not count as
    // changed.
    if (r.TriggerType == 1 || r.TriggerType == 2) {
      SelectByCode(cmbSubType_, r.TriggerType);
    } else {
      // A type the list does not offer: no selection (kept unless changed).
      cmbSubType_->setCurrentIndex(-1);
    }
    txtTargetID_->setText(QString::fromStdString(vb::ZeroPad(IndicatorTarget(r), 4)));
    chkAutoStatusUpdate_->setChecked(r.AutoStatusUpdate);
    chkDisplayDetailsDBLClick_->setChecked(r.DetailsOnDblClick);
    chkIsActive_->setChecked(r.Active == "Y");
  } catch (const vb::VbException& ex) {
    LogError(ex.error, "ID114");
    // These are the path and file access errors, which the user may be able to put right, so they
    // get a message besides the log entry.
    if (ex.error.number == 75 || ex.error.number == 76)
      ShowMessage(FileAccessMessage("/Global/Indicators.DBS"), 0, 0, kIconCritical);
  }
}

// With type 1 the target is a device ID, so the trigger list and the automatic status box are
// closed. Every other code, no selection included, opens them and names the target by the trigger
// type. Going to a device and back leaves the automatic status unticked, as the old tick is not
// remembered, while the trigger type keeps its selection even when disabled and is still saved.
void ZT_GEN_VisualControlPanelIndicatorAdd::ApplyTypeRule() {
  const bool device = ComboCode(cmbType_) == 1;
  if (device) {
    cmbSubType_->setEnabled(false);
    lblSubType_->setEnabled(false);
    lblTragetID_->setText("Device &ID:");
    // A stored indicator shows its own state; a change of type clears it.
    if (!loading_) chkAutoStatusUpdate_->setChecked(false);
    chkAutoStatusUpdate_->setEnabled(false);
    return;
  }
  cmbSubType_->setEnabled(true);
  lblSubType_->setEnabled(true);
  chkAutoStatusUpdate_->setEnabled(true);
  lblTragetID_->setText(ComboCode(cmbSubType_) == 2 ? "&Pendant:" : "Alarm &Point:");
}

// The read-only box shows the description in the chosen colour on the board's background. It is
// display only: the value that gets saved is colour_.
void ZT_GEN_VisualControlPanelIndicatorAdd::ShowPreview() {
  QPalette pal = txtForecolor_->palette();
  pal.setColor(QPalette::Base, back_);
  pal.setColor(QPalette::Text, colour_);
  txtForecolor_->setPalette(pal);
  txtForecolor_->setText(txtDesc_->text());
}

void ZT_GEN_VisualControlPanelIndicatorAdd::ChooseColour() {
  // An unset chooseColour counts as a cancelled dialog, since the invalid colour fails the test
  // below and colour_ stays as it was.
  const QColor c = chooseColour ? chooseColour(colour_) : QColor();
  // Black is the dialog's answer to nothing chosen, so it is never taken.
  if (c.isValid() && ToColourValue(c) != 0) {
    colour_ = c;
    ShowPreview();
  }
  SetControlFocus(cmdForecolor_);
}

// Both the unsaved check and the saved record are built from this snapshot, so a control left out
// here would be neither tracked nor written.
IndicatorEdit ZT_GEN_VisualControlPanelIndicatorAdd::Edit() const {
  IndicatorEdit e;
  e.description = FieldBytes(txtDesc_->text());
  e.target = FieldBytes(txtTargetID_->text());
  e.type = ComboCode(cmbType_);
  e.triggerType = ComboCode(cmbSubType_);
  e.colour = ToColourValue(colour_);
  e.autoStatus = chkAutoStatusUpdate_->isChecked();
  e.details = chkDisplayDetailsDBLClick_->isChecked();
  e.active = chkIsActive_->isChecked();
  return e;
}

// The record comes in by value, so the table entry is untouched and fields the editor does not
// show carry over. The target goes through a number and back, so 42 and 0042 give the same
// TargetID.
IndicatorRecord ZT_GEN_VisualControlPanelIndicatorAdd::IndicatorFrom(IndicatorRecord r, const IndicatorEdit& e) const {
  r.IndicatorNo = vb::ZeroPad(mIndicatorNo, 4);
  r.Description = RemoveLineBreaks(vb::Trim(e.description));
  // Every type but 1 reads as an event trigger.
  r.IndicatorType = static_cast<uint8_t>(e.type == 1 ? 1 : 2);
  r.TriggerType = static_cast<uint8_t>(e.triggerType == 2 ? 2 : 1);
  r.TargetID = vb::ZeroPad(static_cast<long long>(vb::Val(vb::Trim(e.target))), 4);
  r.ForeColor = e.colour;
  r.AutoStatusUpdate = e.autoStatus;
  r.DetailsOnDblClick = e.details;
  r.Active = e.active ? "Y" : "N";
  // A saved indicator is a live one, even when the slot it goes into was marked deleted.
  r.Deleted = false;
  return r;
}

// The order matters: the leaving rules first bring the target into its final form, then the target
// is tested, then the user is asked about activation, and only then is something written. If the
// leaving rules do not pass, nothing is saved.
void ZT_GEN_VisualControlPanelIndicatorAdd::Save() {
  // The boxes typed into keep their leaving rules, whichever way Save came.
  if (!RunPendingLeaveRules(this)) return;
  if (vb::Val(vb::Trim(txtTargetID_->text().toStdString())) == 0) {
    std::string message;
    if (ComboCode(cmbType_) == 1) message = "Device ID is not valid. Please confirm Device ID.";
    else if (ComboCode(cmbSubType_) == 2) message = "Pendant is not valid. Please confirm Pendant.";
    else message = "Alarm Point is not valid. Please confirm Alarm Point.";
    ShowMessage(message, 0, 0, kIconExclamation);
    SetControlFocus(txtTargetID_);
    return;
  }
  // Answering no does not stop the save; the indicator is then stored with Active as N.
  if (!chkIsActive_->isChecked() &&
      ShowMessage("Indicator is not active. Would you like to activate it?", 4, kMsgYes, kIconQuestion) == kMsgYes)
    chkIsActive_->setChecked(true);
  // After a failed save the dialog stays open with the entries as they were.
  if (SaveIndicator()) close();
  else SetControlFocus(txtDesc_);
}

// Indicator numbers start at 1 and table positions at 0, so indicator 1 is entry 0. The window is
// disabled while the save runs, so Save cannot be clicked a second time meanwhile.
bool ZT_GEN_VisualControlPanelIndicatorAdd::SaveIndicator() {
  if (mIndicatorNo < 1 || static_cast<size_t>(mIndicatorNo) > gIndicators.size()) return false;
  setEnabled(false);
  ShowHourglass();
  // A reference into the table, not a copy, so BoardItemFor below reads the entry as it stands
  // after the save.
  const IndicatorRecord& entry = gIndicators[static_cast<size_t>(mIndicatorNo - 1)];
  // A new indicator is written over the free slot as it stands in the table;
  // an edited one only where the user changed what the window showed after
  // loading.
  const IndicatorRecord edited = IndicatorFrom(entry, Edit());
  // When editing, both records are built over the same entry and differ only where the user
  // changed a control. If just the description was edited, only Description differs, even when the
  // entry's colour is not the one the window shows. When adding, shown_ is empty and the entry
  // itself is the before record.
  const bool ok =
      SaveIndicatorChanges(writeScope(), mIndicatorNo, shown_ ? IndicatorFrom(entry, *shown_) : entry, edited);
  if (ok && panel_) {
    IndicatorBoard& board = panel_->board();
    // A new item gets the position the panel holds for it and must be on the board before
    // IndexTargets runs, or the index would not know it. RefreshItem is then given the last
    // position, that of the item just added.
    if (panel_->mMode == 1) {
      BoardItem item = BoardItemFor(entry, mIndicatorNo);
      item.x = panel_->mNewItemXPosition;
      item.y = panel_->mNewItemYPosition;
      board.Add(item);
      board.IndexTargets();
      panel_->mIndicatorListChanged = true;
      panel_->RefreshItem(static_cast<int>(board.items.size()) - 1);
    } else {
      panel_->UpdateItemFromRecord(board.Find(mIndicatorNo));
    }
  }
  setEnabled(true);
  ResetMousePointer();
  return ok;
}

}  // namespace orv

#include "moc_indicator_editor.cpp"
