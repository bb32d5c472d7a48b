#include "setup/ui/serial_port_list_window.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "console/menus.h"
#include "console/ui/main_form.h"
#include "core/runtime.h"
#include "core/ui/form_helpers.h"
#include "core/ui/help.h"
#include "core/ui/loading_message.h"
#include "setup/serial_port_list.h"
#include "setup/ui/serial_port_editor_window.h"

namespace orv {

namespace {

QString Latin1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

std::vector<double> Weights() {
  const auto& w = SerialPortColumnWeights();
  return {w.begin(), w.end()};
}

}  // namespace

ZT_GEN_SetupCOM::ZT_GEN_SetupCOM(QWidget* mainWindow)
    : SetupWindow(mainWindow, "ZT_GEN_SetupCOM", kSerialPortListHelpTopic), mainWindow_(mainWindow) {
  setWindowTitle("Serial Port Settings");
  setFixedSize(TwipsToPixels(9600), TwipsToPixels(5400));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The tool bar repeats the command buttons.
  addToolButton("cmdClose", "&Close    ", "Close", "Close", [this] { CloseWindow(); });
  addToolButton("cmdEdit", "&Edit     ", "Edit Selected COM Port ", "Update", [this] { Edit(); });
  addToolButton("cmdHelp", "&Help   ", "Help and Instructions ", "Help", [this] { Help(); });
  layout->addWidget(toolBar());

  auto* panel = new QWidget(this);
  panel->setObjectName("pbxList");
  auto* panelLayout = new QVBoxLayout(panel);
  lvwSetup_ = new QTreeWidget(panel);
  lvwSetup_->setObjectName("lvwSetup");
  lvwSetup_->setToolTip("Double click to edit ");
  lvwSetup_->setRootIsDecorated(false);
  lvwSetup_->setSelectionMode(QAbstractItemView::SingleSelection);
  lvwSetup_->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvwSetup_->setAllColumnsShowFocus(true);
  lvwSetup_->setFixedSize(TwipsToPixels(9360), TwipsToPixels(3900));
  lvwSetup_->header()->setSortIndicatorShown(false);
  // Hidden columns are columns of width 0.
  lvwSetup_->header()->setMinimumSectionSize(0);
  lvwSetup_->header()->setStretchLastSection(false);
  panelLayout->addWidget(lvwSetup_);
  layout->addWidget(panel);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cmdClose_ = addCommandButton("cmdClose", "&Close", [this] { CloseWindow(); }, true);
  cmdEdit_ = addCommandButton("cmdEdit", "&Edit", [this] { Edit(); });
  cmdHelp_ = addCommandButton("cmdHelp", "&Help", [this] { Help(); });
  for (QPushButton* b : {cmdClose_, cmdEdit_, cmdHelp_}) buttons->addWidget(b);
  layout->addLayout(buttons);
  connect(lvwSetup_, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (cmdEdit_->isEnabled()) Edit();
  });
  // Every header click reverses the direction and sorts by that column.
  InstallHeaderSort(lvwSetup_, ascending_);
  installKeyHandling();

  // Loading the window: columns, rows, and Edit only after a good load.
  std::vector<QString> captions;
  for (const char* c : SerialPortColumnCaptions()) captions.push_back(QString::fromLatin1(c));
  SetListViewColumns(lvwSetup_, Weights(), captions);
  const bool loaded = LoadSerialPortList();
  cmdEdit_->setEnabled(loaded);
  if (QAction* a = toolAction("cmdEdit")) a->setEnabled(loaded);
  runtime().pumpEvents();
}

bool ZT_GEN_SetupCOM::LoadSerialPortList() {
  ShowHourglass();
  lvwSetup_->clear();
  SerialPortListView view;
  view.showLoadingMessage = [this] { ShowLoadMessage(kCreatingSerialPortsFile, mainWindow_, 0, 0); };
  view.closeLoadingMessage = [] { UnloadLoadMessage(); };
  view.loadingMessageVisible = [] { return LoadMessageWindow() && LoadMessageWindow()->isVisible(); };
  view.addRow = [this](const SerialPortRow& row) {
    auto* item = new QTreeWidgetItem;
    for (int c = 0; c < kSerialPortColumnCount; ++c) item->setText(c, Latin1(row[static_cast<size_t>(c)]));
    lvwSetup_->addTopLevelItem(item);
  };
  const bool ok = orv::LoadSerialPortList(view);
  if (ok) {
    SortOnFirstColumn();
    if (lvwSetup_->topLevelItemCount() > 0) lvwSetup_->setCurrentItem(lvwSetup_->topLevelItem(0));
    ResizeListViewColumns(lvwSetup_, Weights(), false);
  }
  ResetMousePointer();
  return ok;
}

void ZT_GEN_SetupCOM::SortOnFirstColumn() {
  lvwSetup_->sortItems(0, ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
  if (QTreeWidgetItem* item = lvwSetup_->currentItem()) lvwSetup_->scrollToItem(item);
}

void ZT_GEN_SetupCOM::Edit() {
  if (!cmdEdit_->isEnabled() || lvwSetup_->topLevelItemCount() == 0) return;
  QTreeWidgetItem* item = lvwSetup_->currentItem();
  if (!item) return;
  mMode = 2;
  OpenOwnedWindow(new ZT_GEN_SetupCOMAdd(this, item), this);
}

void ZT_GEN_SetupCOM::CloseWindow() { close(); }

void RegisterSerialPortWindows(QWidget* mainWindow) {
  QPointer<QWidget> owner(mainWindow);
  RegisterCommand(Command::SerialPortSettings, [owner] {
    if (!owner) return;
    OpenOwnedWindow(new ZT_GEN_SetupCOM(owner), owner);
  });
}

}  // namespace orv
