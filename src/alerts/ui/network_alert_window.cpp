/*
 * Shows alerts in a list with their full text below, and passes read marks on to the network-alert
 * pass. InstallNetworkAlertWindow hands that pass its callbacks: openWindow creates the single
 * dialog kept in gWindow, and addRows feeds it, so a window must be open before rows arrive.
 * Selection changes, clicks and marks all end in ShowSelectedAlert, which derives the text box and
 * buttons from the current row. Each way of closing ends in Unload, which runs once and gives the
 * main window back.
 */
#include "alerts/ui/network_alert_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <chrono>

#include "core/ui/command_icons.h"
#include "core/globals.h"
#include "core/server_state.h"
#include "core/ui/form_helpers.h"
#include "core/ui/help.h"
#include "core/vb.h"

namespace orv {

namespace {

// Becomes null by itself when the dialog is deleted; Unload clears it earlier, because a closed
// dialog may still be waiting for its deletion.
QPointer<ZT_GEN_NetworkAlert> gWindow;

// Deletes directly, since the deletion that follows close() waits for the event loop. The
// destructor still runs Unload, so the hold on the main window is released here too.
const StateReset kNetworkAlertWindowReset([] {
  if (gWindow) delete gWindow.data();
});

const std::vector<double> kColumnWeights{2, 5, 1, 1};

// Text of the system's code page as it stands in the file.

QString DateTimeText(TimePoint t) {
  // Qt takes milliseconds since the epoch and yields local time, written in the short format of
  // the system's locale.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return QLocale::system().toString(QDateTime::fromMSecsSinceEpoch(ms), QLocale::ShortFormat);
}

}  // namespace

// The owner is kept only in a QPointer, not as the Qt parent, so it may be destroyed first; each
// use of owner_ tests it for null.
ZT_GEN_NetworkAlert::ZT_GEN_NetworkAlert(QWidget* owner)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      owner_(owner) {
  setObjectName("ZT_GEN_NetworkAlert");
  setWindowTitle("Network Alerts");
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedSize(TwipsToPixels(9915), TwipsToPixels(4470));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  tlbMenu_ = new QToolBar(this);
  tlbMenu_->setObjectName("tlbMenu");
  tlbMenu_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // The slot parameter is auto because the two member pointers differ in type: close returns bool,
  // Help returns nothing.
  auto addTool = [this](const char* key, const char* text, const char* tip, const char* image, auto slot) {
    QAction* a = tlbMenu_->addAction(CommandIcon(QLatin1String(image)), QString::fromLatin1(text));
    a->setObjectName(key);
    a->setToolTip(QString::fromLatin1(tip));
    connect(a, &QAction::triggered, this, slot);
  };
  addTool("cmdClose", "&Close    ", "Close", "Close", &ZT_GEN_NetworkAlert::close);
  addTool("cmdHelp", "&Help   ", "Help and Instructions ", "Help", &ZT_GEN_NetworkAlert::Help);
  layout->addWidget(tlbMenu_);

  auto* body = new QVBoxLayout();
  body->setContentsMargins(6, 0, 6, 6);
  lvwMessages_ = new QTreeWidget(this);
  lvwMessages_->setObjectName("lvwMessages");
  lvwMessages_->setToolTip("Click on an alert to view details ");
  lvwMessages_->setRootIsDecorated(false);
  lvwMessages_->setSelectionMode(QAbstractItemView::SingleSelection);
  lvwMessages_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvwMessages_->setUniformRowHeights(true);
  lvwMessages_->setFixedHeight(TwipsToPixels(1700));
  // The 12 pixels are the left and right margins of body, 6 each. At 15 twips to the pixel the
  // window is 661 wide and the list 649.
  lvwMessages_->setFixedWidth(TwipsToPixels(9915) - 12);
  SetListViewColumns(lvwMessages_, kColumnWeights, {"Date & Time", "Message", "Read", "Message ID"});
  lvwMessages_->header()->setSectionsClickable(true);
  lvwMessages_->header()->setSortIndicatorShown(false);
  body->addWidget(lvwMessages_);

  txtAlert_ = new QPlainTextEdit(this);
  txtAlert_->setObjectName("txtAlert");
  txtAlert_->setReadOnly(true);
  txtAlert_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  body->addWidget(txtAlert_);

  auto* buttons = new QHBoxLayout();
  cmdMarkUnread_ = new QPushButton("Mark as &Unread", this);
  cmdMarkUnread_->setObjectName("cmdMarkUnread");
  cmdMarkRead_ = new QPushButton("Mark as &Read", this);
  cmdMarkRead_->setObjectName("cmdMarkRead");
  buttons->addStretch();
  buttons->addWidget(cmdMarkUnread_);
  buttons->addWidget(cmdMarkRead_);
  body->addLayout(buttons);
  layout->addLayout(body);

  // Behind the panel: the cancel button (Esc closes) and the help button,
  // reached through their keys only.
  auto* pbxDetails = new QWidget(this);
  pbxDetails->setObjectName("pbxDetails");
  pbxDetails->hide();
  cmdClose_ = new QPushButton("&Close", pbxDetails);
  cmdClose_->setObjectName("cmdClose");
  cmdHelp_ = new QPushButton("&Help", pbxDetails);
  cmdHelp_->setObjectName("cmdHelp");
  // Push buttons in a QDialog are auto-default and would take Enter as a click, while here Enter
  // moves the focus.
  for (QPushButton* b : {cmdMarkUnread_, cmdMarkRead_, cmdClose_, cmdHelp_}) b->setAutoDefault(false);

  connect(cmdMarkRead_, &QPushButton::clicked, this, &ZT_GEN_NetworkAlert::MarkRead);
  connect(cmdMarkUnread_, &QPushButton::clicked, this, &ZT_GEN_NetworkAlert::MarkUnread);
  connect(cmdClose_, &QPushButton::clicked, this, &ZT_GEN_NetworkAlert::close);
  connect(cmdHelp_, &QPushButton::clicked, this, &ZT_GEN_NetworkAlert::Help);
  // The "&" in a caption does not respond while its button is hidden, but click() works on a
  // hidden button that is enabled, so window shortcuts call it.
  for (auto [seq, button] : {std::pair{"Alt+C", cmdClose_}, std::pair{"Alt+H", cmdHelp_}}) {
    auto* sc = new QShortcut(QKeySequence(QString::fromLatin1(seq)), this);
    connect(sc, &QShortcut::activated, button, &QPushButton::click);
  }
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(f1, &QShortcut::activated, this, &ZT_GEN_NetworkAlert::Help);
  // Both signals are needed: arrow keys change the selection without a click, and a click on the
  // row already selected changes no selection.
  connect(lvwMessages_, &QTreeWidget::itemClicked, this, [this] { ShowSelectedAlert(); });
  connect(lvwMessages_, &QTreeWidget::itemSelectionChanged, this, [this] { ShowSelectedAlert(); });
  connect(lvwMessages_->header(), &QHeaderView::sectionClicked, this, &ZT_GEN_NetworkAlert::SortByColumn);

  // Keyboard preview: the window sees its controls' keys first (Enter moves on as Tab).
  InstallWindowKeyFilter(this, this);

  // The list is still empty, so this clears the text and disables both mark buttons.
  ShowSelectedAlert();
  SetControlFocus(lvwMessages_);
}

ZT_GEN_NetworkAlert::~ZT_GEN_NetworkAlert() { Unload(); }

// Reached from closeEvent, done and the destructor, often more than once for one window; the flag
// is set first so that later calls return at once. gWindow is cleared before the pass is told, so
// openWindow can then create a new window although this object still exists.
void ZT_GEN_NetworkAlert::Unload() {
  if (unloaded_) return;
  unloaded_ = true;
  // A later pass may show the window again, and the main window is free once more.
  if (gWindow == this) gWindow = nullptr;
  NetworkAlertWindowClosed();
  if (owner_) ReleaseWindowHold(owner_, this);
}

// The base class runs first because it decides whether the close is accepted; a refused close must
// leave the window registered and the main window held.
void ZT_GEN_NetworkAlert::closeEvent(QCloseEvent* event) {
  QDialog::closeEvent(event);
  if (event->isAccepted()) Unload();
}

// Esc arrives here through reject(). QDialog::closeEvent also calls reject() on a visible dialog,
// so an ordinary close passes both handlers.
void ZT_GEN_NetworkAlert::done(int result) {
  Unload();
  QDialog::done(result);
}

void ZT_GEN_NetworkAlert::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centred on its owner as it opens; restored (a spontaneous show), it
  // stays where it was.
  if (owner_ && !event->spontaneous()) move(owner_->frameGeometry().center() - rect().center());
}

// Plain Enter is consumed, so neither the focused control nor the dialog acts on it; Enter with a
// modifier passes through.
bool ZT_GEN_NetworkAlert::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
      focusNextChild();
      return true;
    }
  }
  // The event is only observed here and still reaches the list below.
  if (event->type() == QEvent::FocusIn && watched == lvwMessages_) ShowSelectedAlert();
  return QDialog::eventFilter(watched, event);
}

// Alerts are matched by trimmed message ID against the rows already shown, so a repeat within one
// batch is caught as well: "17" and "17 " give one row. A listed alert keeps its row unchanged,
// read mark included.
void ZT_GEN_NetworkAlert::AddRows(const std::vector<NetworkAlertEntry>& alerts) {
  for (const NetworkAlertEntry& a : alerts) {
    const QString id = FieldText(vb::Trim(a.MessageID));
    bool listed = false;
    for (int i = 0; i < lvwMessages_->topLevelItemCount() && !listed; ++i)
      listed = lvwMessages_->topLevelItem(i)->text(kMessageID) == id;
    if (listed) continue;
    auto* item = new QTreeWidgetItem(lvwMessages_);
    item->setText(kDateTime, DateTimeText(a.FileDate));
    item->setText(kMessage, FieldText(vb::Trim(a.Text)));
    item->setText(kRead, a.Read ? "Yes" : "No");
    item->setText(kMessageID, id);
    lvwMessages_->setCurrentItem(item);
    SetControlFocus(lvwMessages_);
    // Pending events, user input among them, are handled before the next alert is added, so each
    // new row can appear at once.
    QApplication::processEvents();
  }
  ShowSelectedAlert();
}

// The text of the Read column is the state itself: "No" means unread and anything else read.
// AddRows and Mark must therefore write exactly this word.
void ZT_GEN_NetworkAlert::ShowSelectedAlert() {
  QTreeWidgetItem* item = lvwMessages_->currentItem();
  if (lvwMessages_->topLevelItemCount() == 0 || !item) {
    txtAlert_->clear();
    cmdMarkRead_->setEnabled(false);
    cmdMarkUnread_->setEnabled(false);
    return;
  }
  txtAlert_->setPlainText(item->text(kMessage));
  const bool unread = item->text(kRead) == "No";
  cmdMarkRead_->setEnabled(unread);
  cmdMarkUnread_->setEnabled(!unread);
}

// The column has to change before ShowSelectedAlert, which reads it to switch the buttons. That
// disables the button just clicked, so the focus goes back to the list.
void ZT_GEN_NetworkAlert::Mark(bool read) {
  QTreeWidgetItem* item = lvwMessages_->currentItem();
  if (!item) return;
  MarkNetworkAlert(FieldBytes(item->text(kMessageID)), read);
  item->setText(kRead, read ? "Yes" : "No");
  ShowSelectedAlert();
  SetControlFocus(lvwMessages_);
}

void ZT_GEN_NetworkAlert::MarkRead() { Mark(true); }
void ZT_GEN_NetworkAlert::MarkUnread() { Mark(false); }

void ZT_GEN_NetworkAlert::Help() { ShowHelpTopic(kNetworkAlertHelpTopic); }

// A new column starts ascending, and sortColumn_ begins at -1, so the first click does too: clicks
// on 1, 1, 3 sort ascending, descending, ascending. Automatic sorting is not turned on, so rows
// added later go to the end until the next click.
void ZT_GEN_NetworkAlert::SortByColumn(int column) {
  sortAscending_ = column == sortColumn_ ? !sortAscending_ : true;
  sortColumn_ = column;
  const Qt::SortOrder order = sortAscending_ ? Qt::AscendingOrder : Qt::DescendingOrder;
  lvwMessages_->header()->setSortIndicatorShown(true);
  lvwMessages_->header()->setSortIndicator(column, order);
  lvwMessages_->sortItems(column, order);
}

void InstallNetworkAlertWindow(QWidget* mainWindow) {
  QPointer<QWidget> owner(mainWindow);
  NetworkAlertWindowHooks& h = networkAlertWindowHooks();
  // A main window that no longer exists counts as enabled.
  h.mainWindowEnabled = [owner] { return !owner || owner->isEnabled(); };
  h.openWindow = [owner] {
    if (gWindow) return;
    // Owned by the main window without being its child, so that disabling
    // the main window leaves this window usable.
    auto* w = new ZT_GEN_NetworkAlert(owner);
    gWindow = w;
    if (owner) {
      HoldWindowUnder(owner, w);
      // winId() forces the native window into being; before that windowHandle() may be null and no
      // transient parent could be set.
      w->winId();
      if (QWindow* handle = w->windowHandle(); handle && owner->window()->windowHandle())
        handle->setTransientParent(owner->window()->windowHandle());
    }
    w->show();
  };
  h.addRows = [](const std::vector<NetworkAlertEntry>& alerts) {
    if (gWindow) gWindow->AddRows(alerts);
  };
}

ZT_GEN_NetworkAlert* NetworkAlertWindow() { return gWindow.data(); }

}  // namespace orv

#include "moc_network_alert_window.cpp"
