/*
 * Shows a small dialog that collects an old database file, the target folder and a capcode length,
 * and hands them to RunConversionSequence. The constructor builds the controls and fills the
 * target box from gDatabasePath; BrowseOld fills the old file box through a replaceable picker; Ok
 * packs the boxes into a request and passes hooks that let the sequence disable the window and
 * reload the device list. The outcome then decides whether the window closes or which box gets the
 * focus.
 */
#include "directory/ui/conversion_window.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include "core/globals.h"
#include "core/server_state.h"
#include "core/ui/box_text.h"
#include "core/ui/form_helpers.h"
#include "directory/conversion.h"

namespace orv {

namespace {


// Adapts the argument order: the picker type takes filter before folder, while Qt's call wants
// folder before filter. Both are QString, so a swap would still compile.
ConversionFilePicker SystemPicker() {
  return [](QWidget* owner, const QString& title, const QString& filter, const QString& folder) {
    return QFileDialog::getOpenFileName(owner, title, folder, filter);
  };
}

// Assigns through the accessor's reference, so a substituted picker is replaced by the system
// dialog again.
const StateReset kConversionWindowReset([] { conversionFilePicker() = SystemPicker(); });

QLabel* Label(const char* text, QWidget* parent, QWidget* buddy) {
  auto* l = new QLabel(QString::fromLatin1(text), parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  l->setBuddy(buddy);
  return l;
}

}  // namespace

// The static is built on the first call, so the picker is ready even when another static
// initializer asks for it. The reference lets callers replace the picker by assignment.
ConversionFilePicker& conversionFilePicker() {
  static ConversionFilePicker picker = SystemPicker();
  return picker;
}

// Each letter is a two-case set because name filters can match case-sensitively on some platforms;
// PAGER.DBS and pager.dbs both match.
QString ConversionFileFilter() { return "Database Files ([Pp][Aa][Gg][Ee][Rr].[Dd][Bb][Ss])"; }

ZT_GEN_DBConversion::ZT_GEN_DBConversion(QWidget* owner, std::function<void()> loadNewDatabase)
    : SetupWindow(owner, "ZT_GEN_DBConversion", kConversionHelpTopic), loadNewDatabase_(std::move(loadNewDatabase)) {
  setWindowTitle("Pager Database Conversion");
  setWindowFlag(Qt::WindowMinimizeButtonHint, false);
  setWindowFlag(Qt::WindowMaximizeButtonHint, false);
  // The tool bar repeats the buttons; only the buttons carry access keys.
  addToolButton("cmdOk", "Ok", "Save Changes", "Ok", [this] { Ok(); });
  addToolButton("cmdCancel", "Cancel", "Exit Without Saving", "Cancel", [this] { close(); });
  addToolButton("cmdHelp", "Help", "Help and Instructions ", "Help", [this] { Help(); });

  auto* outer = new QVBoxLayout(this);
  outer->addWidget(toolBar());
  auto* pbxDetails = new QWidget(this);
  pbxDetails->setObjectName("pbxDetails");
  auto* g = new QGridLayout(pbxDetails);
  txtPathOld_ = new QLineEdit(pbxDetails);
  txtPathOld_->setObjectName("txtPathOld");
  txtPathOld_->setMaxLength(250);
  HoldPath(txtPathOld_);
  SelectAllOnFocus(txtPathOld_);
  auto* cmdBrowseOld = new QPushButton("&Browse", pbxDetails);
  cmdBrowseOld->setObjectName("cmdBrowseOld");
  connect(cmdBrowseOld, &QPushButton::clicked, this, [this] { BrowseOld(); });
  txtPathNew_ = new QLineEdit(pbxDetails);
  txtPathNew_->setObjectName("txtPathNew");
  HoldPath(txtPathNew_);
  // Read-only: it shows the data folder whole. A length limit would cut a
  // long path, and the conversion would then make and fill another folder.
  txtPathNew_->setReadOnly(true);
  cmbWACapcodeLen_ = new QComboBox(pbxDetails);
  cmbWACapcodeLen_->setObjectName("cmbWACapcodeLen");
  cmbWACapcodeLen_->addItems({"7", "8", "10"});
  // Starts with no length chosen, so the user has to pick one; Ok reports this state as 0.
  cmbWACapcodeLen_->setCurrentIndex(-1);
  g->addWidget(Label("Old &Database File:", pbxDetails, txtPathOld_), 0, 0);
  g->addWidget(txtPathOld_, 0, 1);
  g->addWidget(cmdBrowseOld, 0, 2);
  g->addWidget(Label("New D&atabase Path:", pbxDetails, txtPathNew_), 1, 0);
  g->addWidget(txtPathNew_, 1, 1, 1, 2);
  g->addWidget(Label("Old D&atabase Widearea Capcode Length:", pbxDetails, cmbWACapcodeLen_), 2, 0);
  g->addWidget(cmbWACapcodeLen_, 2, 1);
  outer->addWidget(pbxDetails);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(addCommandButton("cmdOk", "&Ok", [this] { Ok(); }));
  buttons->addWidget(addCommandButton("cmdCancel", "&Cancel", [this] { close(); }, true));
  buttons->addWidget(addCommandButton("cmdHelp", "&Help", [this] { Help(); }));
  outer->addLayout(buttons);

  SetPathText(txtPathNew_, gDatabasePath);
  // The height comes from the size hint, so this must follow the filling of the layouts.
  setFixedSize(TwipsToPixels(7400), sizeHint().height());
  installKeyHandling();
}

void ZT_GEN_DBConversion::BrowseOld() {
  QString folder = txtPathOld_->text().trimmed();
  // The box's present text is the starting point, so a second browse opens where the last choice
  // was made.
  QString chosen = conversionFilePicker()(this, "Select Old Pager Database File", ConversionFileFilter(), folder);
  // A cancelled dialog returns an empty string, which leaves the earlier path in place.
  if (!chosen.isEmpty()) txtPathOld_->setText(chosen);
  SetControlFocus(txtPathOld_);
}

void ZT_GEN_DBConversion::Ok() {
  ConversionRequest request;
  request.oldFile = PathBytes(txtPathOld_);
  request.newPath = PathBytes(txtPathNew_);
  // The entry's text is the length itself: choosing "10" sends 10, not its index 2.
  request.capcodeLength = cmbWACapcodeLen_->currentIndex() < 0 ? 0 : cmbWACapcodeLen_->currentText().toInt();
  ConversionHooks hooks;
  hooks.enableWindow = [this](bool on) { setEnabled(on); };
  hooks.loadNewDatabase = loadNewDatabase_;
  ConversionOutcome out = RunConversionSequence(request, hooks);
  // Both paths are shown as the sequence returned them, before the close test, so a window that
  // stays open holds the values the next Ok will send.
  SetPathText(txtPathOld_, out.oldFile);
  SetPathText(txtPathNew_, out.newPath);
  if (out.close) {
    close();
    return;
  }
  switch (out.focus) {
    case ConversionField::OldFile: SetControlFocus(txtPathOld_); break;
    case ConversionField::NewPath: SetControlFocus(txtPathNew_); break;
    case ConversionField::Length: SetControlFocus(cmbWACapcodeLen_); break;
    case ConversionField::None: break;
  }
}

}  // namespace orv

#include "moc_conversion_window.cpp"
