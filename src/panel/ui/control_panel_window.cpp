/*
 * Runs the panel window: a board of indicators over a picture, an event pane below it, and a
 * splitter bar between them. The view turns mouse actions into callbacks, which the window answers
 * by changing the shared board_ and the global records; an item's number is its record's index in
 * gIndicators plus one. Load places and shows the window, fills the board and starts two timers,
 * one for the indicators' status and one for relayed events. Changes of layout raise
 * mIndicatorListChanged, which decides whether closing asks to save. Closing saves first and
 * unloads last, because unloading empties the records.
 */
#include "panel/ui/control_panel_window.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QHeaderView>
#include <QImage>
#include <QImageReader>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <optional>

#include "console/menus.h"
#include "console/ui/device_list_model.h"
#include "console/ui/main_form.h"
#include "core/files.h"
#include "core/folder_probe.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/message.h"
#include "core/settings.h"
#include "core/ui/box_text.h"
#include "core/ui/command_icons.h"
#include "core/ui/form_helpers.h"
#include "core/ui/loading_message.h"
#include "core/windows1252.h"
#include "core/work_scope.h"
#include "panel/indicator_status.h"
#include "panel/panel_layout.h"
#include "panel/ui/event_list.h"
#include "panel/ui/indicator_editor.h"
#include "panel/ui/metafile_picture.h"
#include "protocols/trigger_state.h"
#include "records/data_files.h"
#include "records/device.h"
#include "records/loaders.h"
#include "records/tables.h"
#include "records/ui/record_frame.h"

namespace orv {

namespace {

// Becomes null by itself when Qt deletes the panel after its close, so no caller is left with a
// dead window.
QPointer<ZT_GEN_VisualControlPanel> gPanel;
// The standby reader's last relay file number: kept while the program runs,
// so that a reopened panel goes on after the last file it showed.
int32_t gPanelLastActivityNo = 0;

// The position in this list is the option's index everywhere below, separators included; moving an
// entry means changing the connections, the restriction and both menu builders.
const char* const kIndicatorCaptions[13] = {
    "&Add Indicator", "&Edit Indicator", "&Remove Indicator", "-", "&Save Indicators", "-",
    "&Lock Indicators Position", "-", "Send &Message", "-", "&Confirm Alert", "-", "Close E&vent"};
const char* const kImageCaptions[3] = {"&Select Image", "-", "&Remove Image"};

const char* const kBoardTip = "Double click for details, right click for other options ";

// The lowest byte is red, then green, then blue, and the top byte is ignored: 0x00408020 gives red
// 32, green 128, blue 64.
QColor FromColourValue(int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  return QColor(static_cast<int>(u & 0xFF), static_cast<int>((u >> 8) & 0xFF), static_cast<int>((u >> 16) & 0xFF));
}

int Px(int twips) { return TwipsToPixels(twips); }

// The board's icons, drawn once per kind and size.
QPixmap IndicatorPixmap(IndicatorIcon icon, bool large) {
  static QPixmap cache[2][4];
  // A reference into the cache, so that the drawing below fills the slot for later calls. None has
  // no drawing and returns the null pixmap, which the painting tests for.
  QPixmap& pm = cache[large ? 1 : 0][static_cast<int>(icon)];
  if (!pm.isNull() || icon == IndicatorIcon::None) return pm;
  const int s = large ? 32 : 16;
  pm = QPixmap(s, s);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // The shapes are laid out on a grid of 16 units, so one drawing serves both sizes: a body 10 by
  // 12 units is 20 by 24 pixels in the large icon.
  const double u = s / 16.0;
  switch (icon) {
    case IndicatorIcon::Device:  // a pager
      p.setBrush(QColor(40, 90, 160));
      p.setPen(QPen(Qt::black, u * 0.6));
      p.drawRoundedRect(QRectF(3 * u, 2 * u, 10 * u, 12 * u), 2 * u, 2 * u);
      p.setBrush(QColor(170, 220, 170));
      p.drawRect(QRectF(5 * u, 4 * u, 6 * u, 3 * u));
      break;
    case IndicatorIcon::Alarm:  // a bell
      p.setBrush(QColor(220, 40, 30));
      p.setPen(QPen(Qt::black, u * 0.6));
      p.drawEllipse(QRectF(2 * u, 2 * u, 12 * u, 12 * u));
      p.setBrush(QColor(255, 220, 60));
      p.drawEllipse(QRectF(5 * u, 5 * u, 6 * u, 6 * u));
      break;
    case IndicatorIcon::PushButton:  // a pendant's button
      p.setBrush(QColor(90, 90, 90));
      p.setPen(QPen(Qt::black, u * 0.6));
      p.drawRoundedRect(QRectF(2 * u, 3 * u, 12 * u, 10 * u), 3 * u, 3 * u);
      p.setBrush(QColor(230, 60, 40));
      p.drawEllipse(QRectF(5.5 * u, 5.5 * u, 5 * u, 5 * u));
      break;
    case IndicatorIcon::None:
      break;
  }
  return pm;
}

// Qt's readers, and libwmf or libemf2svg for the Windows metafiles (known by
// their header, whatever the file is called). The file is opened by its
// path's bytes, which a file name of Qt's would not keep when they are not
// UTF-8 (a path a Windows installation stored), and read whole through the
// folder gate (a picture may lie on a share that hangs: one that does not
// answer raises vb::VbException); it is decoded here from its bytes.
QImage ReadPicture(const std::string& path) {
  // The lambda holds its own copy of the path and returns the bytes by value, so it refers to
  // nothing in this frame.
  const std::optional<QByteArray> bytes = FolderGatedRead(path, [path]() -> std::optional<QByteArray> {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    QFile file;
    // From a successful open on, the QFile owns the descriptor and closes it; on failure it is
    // still ours and must be closed here.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
      ::close(fd);
      return std::nullopt;
    }
    return file.readAll();
  });
  // No bytes and undecodable bytes both end in a null image, which the callers must test; only a
  // folder that does not answer raises an exception.
  if (!bytes) return {};
  if (MetafileKindOf(bytes->left(88)) != MetafileKind::None) return ReadMetafilePicture(*bytes);
  QBuffer buffer;
  buffer.setData(*bytes);
  buffer.open(QIODevice::ReadOnly);
  // The name's suffix is the first format tried, as for a file read by name.
  const size_t dot = path.find_last_of("./");
  QByteArray suffix;
  // The search stops at the last dot or slash, so a dot in a folder name is not taken for a
  // suffix: "/a.b/plan" has none, "/a.b/plan.JPG" gives "jpg".
  if (dot != std::string::npos && path[dot] == '.') suffix = QByteArray::fromStdString(path.substr(dot + 1)).toLower();
  QImageReader reader(&buffer, suffix);
  // Applies the orientation stored in the picture, so that a turned photograph appears upright.
  reader.setAutoTransform(true);
  return reader.read();
}

}  // namespace

// ---------------------------------------------------------------------------
// Board

IndicatorBoardView::IndicatorBoardView(IndicatorBoard& board, QWidget* parent) : QWidget(parent), board_(board) {
  setObjectName("lvwIndicators");
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  back_ = QColor(0x8F, 0x8F, 0x8F);
  // The board's own code has no font to measure with, so it asks the view for an item's size
  // through this callback.
  board_.itemSize = [this](const BoardItem& item) { return itemSizeTwips(item); };
}

void IndicatorBoardView::setPicture(const QImage& picture) {
  picture_ = std::make_unique<QImage>(picture);
  update();
}

void IndicatorBoardView::clearPicture() {
  picture_.reset();
  update();
}

bool IndicatorBoardView::hasPicture() const { return picture_ && !picture_->isNull(); }

void IndicatorBoardView::setLargeIcons(bool on) {
  large_ = on;
  update();
}

void IndicatorBoardView::setBackColour(const QColor& c) {
  back_ = c;
  update();
}

// Gives the size in twips, the board's unit. The width of each known indicator's description is
// kept in textWidths_ under its number, with -1 for not yet measured, so forgetSizes must be
// called whenever a description changes.
IndicatorBoard::Size IndicatorBoardView::itemSizeTwips(const BoardItem& item) const {
  // Measured on the description, not on the text shown, so that a blinking
  // item keeps its place and size.
  const QFontMetrics fm(font());
  int tw = -1;
  const bool known = item.number >= 1 && static_cast<size_t>(item.number) <= gIndicators.size();
  if (known) {
    // Numbers start at 1, so one slot more than there are records is needed and slot 0 stays
    // unused.
    if (textWidths_.size() <= static_cast<size_t>(item.number)) textWidths_.resize(gIndicators.size() + 1, -1);
    tw = textWidths_[static_cast<size_t>(item.number)];
    if (tw < 0) {
      tw = fm.horizontalAdvance(FieldText(IndicatorText(gIndicators[static_cast<size_t>(item.number - 1)])));
      textWidths_[static_cast<size_t>(item.number)] = tw;
    }
  } else {
    tw = fm.horizontalAdvance(FieldText(item.text));
  }
  int w, h;
  if (large_) {
    // The text counts for at most 120 pixels here and 160 beside a small icon; longer text is cut
    // with dots when painted. A text of 200 pixels gives a width of 128 here and 184 there.
    w = std::max(32, std::min(tw, 120)) + 8;
    h = 32 + 4 + fm.height() + 2;
  } else {
    w = 16 + 4 + std::min(tw, 160) + 4;
    h = std::max(16, fm.height()) + 2;
  }
  return {static_cast<double>(PixelsToTwips(w)), static_cast<double>(PixelsToTwips(h))};
}

// Converts the item's place from twips to window pixels. The index is into board_.items, not an
// indicator number, and must be valid. Painting and hit testing both use this rectangle, so what
// is seen is what can be clicked.
QRect IndicatorBoardView::itemRect(int index) const {
  const BoardItem& item = board_.items[static_cast<size_t>(index)];
  const IndicatorBoard::Size s = itemSizeTwips(item);
  return QRect(static_cast<int>(std::lround(item.x / kTwipsPerPixel)), static_cast<int>(std::lround(item.y / kTwipsPerPixel)),
               Px(static_cast<int>(s.width)), Px(static_cast<int>(s.height)));
}

int IndicatorBoardView::itemAt(QPoint p) const {
  // Later items are painted over earlier ones, so the search runs backwards and finds the one on
  // top. Empty board gives -1.
  for (int i = static_cast<int>(board_.items.size()) - 1; i >= 0; --i)
    if (itemRect(i).contains(p)) return i;
  return -1;
}

void IndicatorBoardView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), back_);
  if (hasPicture()) {
    // A picture larger than the board gets a negative offset and is cut equally on both sides: 500
    // pixels on a board of 300 starts at -100.
    const QPoint at((width() - picture_->width()) / 2, (height() - picture_->height()) / 2);
    p.drawImage(at, *picture_);
  }
  const QFontMetrics fm(font());
  for (size_t i = 0; i < board_.items.size(); ++i) {
    const BoardItem& item = board_.items[i];
    const QRect r = itemRect(static_cast<int>(i));
    // The selection is drawn only with the focus, though board_.selected stays set without it and
    // commands still use it.
    const bool selected = static_cast<int>(i) == board_.selected && hasFocus();
    // Set anew for each item, because the painter would otherwise carry one item's fading over to
    // the next.
    p.setOpacity(item.ghosted ? 0.4 : 1.0);
    const QPixmap pm = IndicatorPixmap(item.icon, large_);
    QRect textRect;
    if (large_) {
      if (!pm.isNull()) p.drawPixmap(r.x() + (r.width() - pm.width()) / 2, r.y() + 2, pm);
      // The 36 is the icon's 32 pixels and the gap of 4 counted in itemSizeTwips; the 20 below is
      // 16 and 4. Change them together.
      textRect = QRect(r.x(), r.y() + 36, r.width(), fm.height());
    } else {
      if (!pm.isNull()) p.drawPixmap(r.x() + 1, r.y() + (r.height() - pm.height()) / 2, pm);
      textRect = QRect(r.x() + 20, r.y(), r.width() - 20, r.height());
    }
    const QString text = FieldText(item.text);
    if (selected && !text.isEmpty()) p.fillRect(textRect, palette().highlight());
    p.setPen(selected ? palette().highlightedText().color() : FromColourValue(item.colour));
    p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, fm.elidedText(text, Qt::ElideRight, textRect.width()));
  }
}

// Any button selects the item under the pointer, or nothing on empty board. The right-click menu
// depends on this, since it is built on release from the selection made here.
void IndicatorBoardView::mousePressEvent(QMouseEvent* event) {
  if (window()->isMinimized()) return;
  board_.selected = itemAt(event->position().toPoint());
  pressed_ = event->button() == Qt::LeftButton;
  dragging_ = false;
  pressAt_ = event->position().toPoint();
  setFocus();
  update();
}

void IndicatorBoardView::mouseMoveEvent(QMouseEvent* event) {
  if (window()->isMinimized()) return;
  const QPoint at = event->position().toPoint();
  setToolTip(itemAt(at) >= 0 ? kBoardTip : "");
  // Nothing moves while the drag goes on; only the release hands the new place to the board.
  if (!pressed_ || board_.selected < 0 || dragging_) return;
  // A small shake of the hand during a click must not count as a move, so the pointer has to
  // travel the platform's drag distance first.
  if ((at - pressAt_).manhattanLength() < QApplication::startDragDistance()) return;
  // The start of a drag: refused while the lock is on.
  if (dragAllowed && !dragAllowed()) {
    // Forgetting the press ends the attempt, so the lock is not asked about again on each further
    // movement until the next press.
    pressed_ = false;
    return;
  }
  dragging_ = true;
  setCursor(Qt::ClosedHandCursor);
}

void IndicatorBoardView::mouseReleaseEvent(QMouseEvent* event) {
  if (window()->isMinimized()) return;
  // Remembered before the flags are cleared, so that the callbacks below find the view already at
  // rest even if they open a menu or window.
  const bool wasDragging = dragging_;
  pressed_ = dragging_ = false;
  unsetCursor();
  if (event->button() == Qt::LeftButton) {
    if (wasDragging && dropped) {
      // No pointer confinement: a drop outside the board is brought onto it.
      const QPoint at = event->position().toPoint();
      // On a board 600 pixels wide a drop at 750 lands at 600, and one at -20 lands at 0.
      const int x = std::clamp(at.x(), 0, std::max(0, width()));
      const int y = std::clamp(at.y(), 0, std::max(0, height()));
      dropped(PixelsToTwips(x), PixelsToTwips(y));
    }
    return;
  }
  if (rightClicked) rightClicked(event->position().toPoint());
}

// Qt sends this in place of the second press, so the selection has to be made here as well. The
// press flag was cleared by the first release, so no drag can start from a double click.
void IndicatorBoardView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (window()->isMinimized()) return;
  board_.selected = itemAt(event->position().toPoint());
  update();
  if (event->button() == Qt::LeftButton && doubleClicked) doubleClicked();
}

void IndicatorBoardView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The board's size is kept in twips like its items' places, and has to follow each resize of the
  // view.
  board_.width = PixelsToTwips(width());
  board_.height = PixelsToTwips(height());
}

void IndicatorBoardView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // Repainted on gaining and losing the focus, since the selection's highlight depends on it.
  update();
}

void IndicatorBoardView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

// ---------------------------------------------------------------------------
// Window

ZT_GEN_VisualControlPanel::ZT_GEN_VisualControlPanel(QWidget* mainWindow)
    : SetupWindow(nullptr, "ZT_GEN_VisualControlPanel", kControlPanelHelpTopic), mainWindow_(mainWindow) {
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  // Qt deletes the window after an accepted close, so the panel is created with new and nobody
  // deletes it by hand.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Visual Control Panel");
  // Whether the places of the indicators are kept: asked as the panel
  // closes, or, at an Exit, as every window is asked before any closes.
  SetCloseQuestion([this] {
    // The answer is kept for closeEvent, which does the saving. The question never refuses the
    // close: it returns true for Yes and No alike, and an unchanged panel is not asked about at
    // all.
    savePositions_ = false;
    if (!mIndicatorListChanged) return true;
    StandForQuestion();
    savePositions_ = ShowMessage("Some screen settings or indicators position may have changed. Would you like to "
                                 "save the current screen settings and indicators position?",
                                 4, kMsgYes, kIconQuestion) == kMsgYes;
    return true;
  });
  BuildLayout();
  BuildMenus();
  // At least as wide as the whole tool bar and the row of command buttons.
  int rowWidth = kCommandRowMargins.left() + kCommandRowMargins.right();
  // The 6 pixels are the gap that LayoutDetails leaves between the buttons; the two must agree or
  // the last button would be cut off.
  for (QWidget* b : RowButtons()) rowWidth += b->sizeHint().width() + 6;
  setMinimumSize(std::max({Px(kPanelMinimumSize), toolBar()->sizeHint().width(), rowWidth}), Px(kPanelMinimumSize));
  audio_.soundOn = [this] { return chkSound_->isChecked(); };
  // The popup, the file dialog and the send go through callable members, so that they can be
  // replaced without touching the commands that use them.
  popupMenu = [this](QMenu* menu, QPoint windowPoint) { menu->popup(mapToGlobal(windowPoint)); };
  chooseImageFile = [this] {
    return QFileDialog::getOpenFileName(this, "Select Image File", QString(),
                                        "Image Files (*.bmp *.jpg *.gif *.wmf *.emf)");
  };
  sendAlert = [this] {
    if (auto* form = qobject_cast<ZT_MainForm*>(mainWindow_.data())) form->SendAlert();
  };
  installKeyHandling();
}

// After a normal close Unload has already stopped the timer and cleared the flag. Otherwise it is
// done here, because the timer's callback holds this window; the reader stops its own timer in its
// destructor.
ZT_GEN_VisualControlPanel::~ZT_GEN_VisualControlPanel() {
  // A forced exit destroys the window without closing it: nothing is asked
  // and nothing written.
  if (!unloaded_) {
    if (tmrIndicators_) runtime().stopTimer(tmrIndicators_);
    gControlPanelOpen = false;
  }
  if (controlPanelView() == this) SetControlPanelView(nullptr);
}

void ZT_GEN_VisualControlPanel::BuildLayout() {
  addToolButton("cmdClose", "&Close ", "Close", "Close", [this] { CloseCommand(); });
  // The tool button and the check box show one state. The button sets the box, the box's toggled
  // signal calls SetSound, and SetSound sets the button; setting an unchanged state sends no
  // signal, so the round ends there.
  soundTool_ = addToolButton("chkSound", "&Sound", "Sound On/Off ", "SoundOn", [this] {
    chkSound_->setChecked(soundTool_->isChecked());
  });
  soundTool_->setCheckable(true);
  addToolButton("cmdClear", "C&lear ", "Clear Monitor List", "Clear", [this] { Clear(); });
  addToolButton("cmdImage", "&Images ", "Select Image ", "Image",
                [this] { ShowImagesMenu(toolBar()->widgetForAction(toolAction("cmdImage"))); });
  addToolButton("cmdIndicators", "In&dicators ", "Add / Edit Indicators", "Indicator",
                [this] { ShowIndicatorsMenu(toolBar()->widgetForAction(toolAction("cmdIndicators"))); });
  addToolButton("cmdHelp", "&Help   ", "Help and Instructions ", "Help", [this] { Help(); });

  pbxDetails_ = new QWidget(this);
  pbxDetails_->setObjectName("pbxDetails");
  pbxDetails_->setAutoFillBackground(true);
  QPalette pal = pbxDetails_->palette();
  pal.setColor(QPalette::Window, QColor(0x40, 0x40, 0x40));
  pbxDetails_->setPalette(pal);

  lvwIndicators_ = new IndicatorBoardView(board_, pbxDetails_);
  lvwIndicators_->dragAllowed = [this] {
    // Without an administrator logged in a restricted panel locks itself again at every attempt to
    // drag, even if the mark was taken off before.
    if (gSystemSettings.RestrictVisualControlPanelModifications && !gAdminLoggedIn) indicatorsOption(6)->setChecked(true);
    return !indicatorsOption(6)->isChecked();
  };
  lvwIndicators_->dropped = [this](double x, double y) {
    // Asked again at the drop, since the lock may have been set after the drag began.
    if (indicatorsOption(6)->isChecked()) return;
    if (board_.DropSelected(x, y)) mIndicatorListChanged = true;
    lvwIndicators_->update();
  };
  lvwIndicators_->rightClicked = [this](QPoint p) { ShowBoardMenu(p); };
  lvwIndicators_->doubleClicked = [this] {
    const BoardItem* item = board_.selectedItem();
    if (!item) return;
    const int n = item->number;
    // A double click opens the editor only for an indicator whose record asks for it, and the
    // number is checked first because it indexes the record table.
    if (n >= 1 && static_cast<size_t>(n) <= gIndicators.size() && gIndicators[static_cast<size_t>(n - 1)].DetailsOnDblClick)
      EditIndicator();
  };

  sbrSplitter_ = new QFrame(pbxDetails_);
  sbrSplitter_->setObjectName("sbrSplitter");
  sbrSplitter_->setFrameShape(QFrame::StyledPanel);
  sbrSplitter_->setAutoFillBackground(true);
  sbrSplitter_->setCursor(Qt::SplitVCursor);
  // The bar is a plain frame without mouse handling of its own; eventFilter does the dragging.
  sbrSplitter_->installEventFilter(this);

  // The pane keeps the System Monitor's seven columns, three of no width.
  lvwMonitor_ = new EventListView(pbxDetails_,
                                  {"Date & Time", "Source", "Device Type", "Source ID / Device ID", "Message / Status",
                                   "", "Type"},
                                  {1.5, 2.5, 0, 1.5, 6.5, 0, 0});
  lvwMonitor_->setObjectName("lvwMonitor");
  lvwMonitor_->setToolTip("Click on a column header to sort ");
  // The reader runs while the System Monitor's switch is off; with it on the
  // System Monitor's reader brings the rows.
  reader_.setGate([] { return !gMonitorOn; });

  chkSound_ = new QCheckBox("&Sound On / Off", this);
  chkSound_->setObjectName("chkSound");
  connect(chkSound_, &QCheckBox::toggled, this, [this](bool on) { SetSound(on); });
  cmdClose_ = addCommandButton("cmdClose", "&Close", [this] { CloseCommand(); }, true);
  cmdClear_ = addCommandButton("cmdClear", "C&lear", [this] { Clear(); });
  cmdImages_ = addCommandButton("cmdImages", "&Images", [this] { ShowImagesMenu(cmdImages_); });
  cmdIndicators_ = addCommandButton("cmdIndicators", "In&dicators", [this] { ShowIndicatorsMenu(cmdIndicators_); });
  cmdHelp_ = addCommandButton("cmdHelp", "&Help", [this] { Help(); });
}

namespace {
// An entry of a menu; "-" is a separator line, drawn as a line with no text.
QAction* MenuEntry(const char* caption, QMenu* menu) {
  auto* a = new QAction(menu);
  if (QString(caption) == "-") a->setSeparator(true);
  else a->setText(QString::fromLatin1(caption));
  return a;
}
}  // namespace

void ZT_GEN_VisualControlPanel::BuildMenus() {
  mnuIndicators_ = NewPopUpMenu(this, "mnuIndicators");
  // The object's name, the place in indicatorOptions_ and the caption share one index, so
  // separators take up numbers too and are stored like commands.
  for (int i = 0; i < 13; ++i) {
    auto* a = MenuEntry(kIndicatorCaptions[i], mnuIndicators_);
    a->setObjectName(QString("mnuIndicatorsOption%1").arg(i));
    mnuIndicators_->addAction(a);
    indicatorOptions_.push_back(a);
  }
  indicatorOptions_[6]->setCheckable(true);
  // Each command is one user's action of the panel (SetupWindow::RunAction).
  connect(indicatorOptions_[0], &QAction::triggered, this, [this] { RunAction([this] { AddIndicator(); }); });
  connect(indicatorOptions_[1], &QAction::triggered, this, [this] { RunAction([this] { EditIndicator(); }); });
  connect(indicatorOptions_[2], &QAction::triggered, this, [this] { RunAction([this] { RemoveIndicator(); }); });
  connect(indicatorOptions_[4], &QAction::triggered, this, [this] { RunAction([this] { SaveIndicators(); }); });
  // The check mark is toggled by the command itself.
  connect(indicatorOptions_[6], &QAction::triggered, this, [this](bool) {
    // Qt has already flipped the mark when this signal arrives. Flipping it back leaves one change
    // for LockIndicators to make: off, on by Qt, off here, on by the command.
    indicatorOptions_[6]->setChecked(!indicatorOptions_[6]->isChecked());
    LockIndicators();
  });
  connect(indicatorOptions_[8], &QAction::triggered, this, [this] { RunAction([this] { SendMessage(); }); });
  connect(indicatorOptions_[10], &QAction::triggered, this, [this] { RunAction([this] { ConfirmAlert(); }); });
  connect(indicatorOptions_[12], &QAction::triggered, this, [this] { CloseEvent(); });

  mnuImages_ = NewPopUpMenu(this, "mnuImages");
  for (int i = 0; i < 3; ++i) {
    auto* a = MenuEntry(kImageCaptions[i], mnuImages_);
    a->setObjectName(QString("mnuImagesOption%1").arg(i));
    mnuImages_->addAction(a);
    imageOptions_.push_back(a);
  }
  connect(imageOptions_[0], &QAction::triggered, this, [this] { RunAction([this] { SelectImage(); }); });
  connect(imageOptions_[2], &QAction::triggered, this, [this] { RunAction([this] { RemoveImage(); }); });
}

// An index outside the list throws std::out_of_range rather than giving a bad pointer.
QAction* ZT_GEN_VisualControlPanel::indicatorsOption(int index) const {
  return indicatorOptions_.at(static_cast<size_t>(index));
}

QAction* ZT_GEN_VisualControlPanel::imagesOption(int index) const {
  return imageOptions_.at(static_cast<size_t>(index));
}

// Opens the panel in a fixed order. The stored splitter top is set before the window is shown,
// because the resize that showing brings lays out the details from it, and the board is filled
// only once the window has its size.
void ZT_GEN_VisualControlPanel::Load() {
  // Keeps resizeEvent from taking the sizes set during the opening for changes by the user;
  // cleared as the last step.
  loading_ = true;
  gPanel = this;
  // 1. Placement.
  ScreenTwips screen;
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    screen.width = PixelsToTwips(s->geometry().width());
    screen.height = PixelsToTwips(s->geometry().height());
  }
  const PanelPlacement place = ControlPanelPlacement(gSystemSettings, screen.width, screen.height);
  move(Px(place.left), Px(place.top));
  // The stored size may be smaller than the tool bar and the button row need now, so the minimum
  // size wins.
  resize(std::max(Px(place.width), minimumWidth()), std::max(Px(place.height), minimumHeight()));
  // 2. The splitter bar.
  splitterTop_ = gSystemSettings.ControlPanelSplitterLastY;
  // 3. Shown, then filled.
  if (place.maximised) showMaximized();
  else show();
  FitToScreen(this);
  // 5. The event pane shows its selection only with the focus.
  lvwMonitor_->setStyleSheet("QTableView:!focus { selection-background-color: transparent; selection-color: palette(text); }");
  // 6. The board.
  lvwIndicators_->setBackColour(FromColourValue(gSystemSettings.ImageBackcolor));
  lvwIndicators_->setLargeIcons(gSystemSettings.IndicatorLargeIcon);
  // 7. A standby shows no alarm until the master's reports say so.
  if (!gIsMasterServer) {
    ClearAllAlarmInputs();
    ClearAllPendantAlarms();
  }
  // 8.
  gControlPanelOpen = true;
  SetControlPanelView(this);
  // The status pass does nothing while gControlPanelOpen is false, which is why the flag is set
  // before the timer starts.
  tmrIndicators_ = runtime().startTimer(750, [this] { UpdateIndicatorStatus(); });
  chkSound_->setChecked(true);
  // Called directly as well, because the check box sends its signal only when its state really
  // changes.
  SetSound(true);
  // 9.
  ShowBackgroundImage();
  // Must come after ShowBackgroundImage, which clears the board and would wipe out the indicators
  // loaded here.
  LoadIndicatorBoard();
  QCoreApplication::processEvents();
  // 10.
  if (mainWindow_) setWindowIcon(mainWindow_->windowIcon());
  const auto caption = [this] {
    setWindowTitle(QString("Orvanta - Visual Control Panel") + (gIsMasterServer ? " - Master Mode" : " - Slave Mode"));
  };
  caption();
  // The lambda holds only the window's pointer and no local of Load, so it can be called after
  // Load has returned.
  roleWatch_ = std::make_unique<RoleWatch>(caption);
  // 11.
  if (gSystemSettings.RestrictVisualControlPanelModifications && !gAdminLoggedIn) indicatorsOption(6)->setChecked(true);
  // 12.
  mIndicatorListChanged = false;
  mActiveAlarmCount = 0;
  mNewAlarmCount = 0;
  // Given before the start, so that the first tick looks above the last file shown. It also
  // forgets the creation times, so a restarted numbering is recognised only after another file has
  // been read.
  reader_.setLastActivityNo(gPanelLastActivityNo);
  reader_.start();
  loading_ = false;
}

void ZT_GEN_VisualControlPanel::SetSound(bool on) {
  soundTool_->setChecked(on);
  soundTool_->setIcon(CommandIcon(on ? "SoundOn" : "SoundOff"));
  // Switching off silences a sound that is already playing, not just later ones.
  if (!on) audio_.StopAudioAlert();
}

void ZT_GEN_VisualControlPanel::insertRow(const EventRow& row) { lvwMonitor_->insertEventRow(row); }

void ZT_GEN_VisualControlPanel::Clear() { lvwMonitor_->clearRows(); }

void ZT_GEN_VisualControlPanel::resizeEvent(QResizeEvent* event) {
  SetupWindow::resizeEvent(event);
  // A minimised window has no useful size, and laying out for it would lose the splitter's place.
  if (isMinimized()) return;
  // Brings back a normal window whose left or top edge went negative. The stored place accepts no
  // negative values either.
  if (!isMaximized() && !isFullScreen() && (x() < 0 || y() < 0)) move(std::max(0, x()), std::max(0, y()));
  const int h = PixelsToTwips(height());
  const int previousDetails = detailsHeight_;
  // The tool bar and the button row take what this platform's fonts need,
  // at least the form's chrome.
  detailsHeight_ = std::min(h - kPanelChromeHeight, PixelsToTwips(height() - DetailsTop() - ButtonRowHeight()));
  LayoutDetails();
  if (h != previousDetails) {
    splitterTop_ = SplitterTopAfterResize(splitterTop_, detailsHeight_, isMaximized(),
                                          gSystemSettings.ControlPanelSplitterLastY);
    ApplySplitterPosition();
  }
  // The first resize of a window has no valid old size and is not a change made by the user.
  if (!loading_ && event->oldSize().isValid() && event->oldSize() != event->size()) mIndicatorListChanged = true;
}

std::vector<QWidget*> ZT_GEN_VisualControlPanel::RowButtons() const {
  return {chkSound_, cmdClear_, cmdImages_, cmdIndicators_, cmdHelp_, cmdClose_};
}

int ZT_GEN_VisualControlPanel::DetailsTop() const {
  // In pixels. The extra one leaves a line between the tool bar, which LayoutDetails makes one
  // pixel shorter than this, and the details area.
  return std::max(Px(400), std::max(toolBar()->sizeHint().height(), Px(390)) + 1);
}

int ZT_GEN_VisualControlPanel::ButtonRowHeight() const {
  int h = 0;
  for (QWidget* b : RowButtons()) h = std::max(h, b->sizeHint().height());
  // The 4 is the same extra space that LayoutDetails puts above the buttons; both must change
  // together for the row to fit.
  return h + kCommandRowMargins.top() + kCommandRowMargins.bottom() + 4;
}

void ZT_GEN_VisualControlPanel::LayoutDetails() {
  const int w = PixelsToTwips(width());
  const int detailsWidth = w - 90;
  toolBar()->setGeometry(0, 0, width(), DetailsTop() - 1);
  pbxDetails_->setGeometry(0, DetailsTop(), Px(detailsWidth), std::max(0, Px(detailsHeight_)));
  // The command buttons in a row under the details area.
  int x = kCommandRowMargins.left();
  // QRect's bottom is the last row inside the rectangle, so 1 is added to get the first row below
  // it.
  const int y = pbxDetails_->geometry().bottom() + 1 + kCommandRowMargins.top() + 4;
  for (QWidget* b : RowButtons()) {
    const QSize s = b->sizeHint();
    b->setGeometry(x, y, s.width(), s.height());
    x += s.width() + 6;
  }
}

// Lays out bar, board and pane from splitterTop_. With a top of 5000 in a details area of 9000 the
// board runs from 200 to 4950, the bar from 5000 to 5105 and the pane from 5150 to 8895. A
// negative size becomes 0.
void ZT_GEN_VisualControlPanel::ApplySplitterPosition() {
  const int listWidth = PixelsToTwips(pbxDetails_->width()) - 460;
  const int top = splitterTop_;
  sbrSplitter_->setGeometry(0, Px(top), pbxDetails_->width(), Px(kSplitterHeight));
  lvwIndicators_->setGeometry(Px(200), Px(200), std::max(0, Px(listWidth)), std::max(0, Px(top - 250)));
  const int paneTop = top + 150;
  lvwMonitor_->setGeometry(Px(200), Px(paneTop), std::max(0, Px(listWidth)),
                           std::max(0, Px(detailsHeight_ - (top + kSplitterHeight + 150))));
  lvwIndicators_->update();
  lvwMonitor_->applyColumnWidths();
  lvwMonitor_->viewport()->update();
  // Set on every call, also for a layout made while opening; Load and OpenVisualControlPanel
  // therefore clear it afterwards.
  mIndicatorListChanged = true;
}

// Takes any position and brings it into the limit area before the layout, so callers need not
// check it.
void ZT_GEN_VisualControlPanel::DragSplitterTo(int topTwips) {
  splitterTop_ = ClampSplitterTop(topTwips, detailsHeight_);
  ApplySplitterPosition();
}

bool ZT_GEN_VisualControlPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == sbrSplitter_) {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() == Qt::LeftButton) {
          splitterDrag_ = true;
          // Where inside the bar it was taken hold of, so that the bar does not jump to the
          // pointer's position on the first move.
          splitterGrab_ = m->position().toPoint().y();
        }
        return true;
      }
      case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (splitterDrag_) {
          // The pointer's position is relative to the bar, which itself moves, so the bar's place
          // is added: at 300, grabbed at 3 and now at 13, it goes to 310.
          const int y = sbrSplitter_->y() + m->position().toPoint().y() - splitterGrab_;
          const int top = ClampSplitterTop(PixelsToTwips(y), detailsHeight_);
          // Only the bar follows the pointer; the board and the pane are laid out once, at the
          // release.
          sbrSplitter_->move(0, Px(top));
        }
        return true;
      }
      case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (splitterDrag_ && m->button() == Qt::LeftButton) {
          splitterDrag_ = false;
          DragSplitterTo(PixelsToTwips(sbrSplitter_->y()));
        }
        return true;
      }
      default:
        break;
    }
  }
  return SetupWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Board loading and saving

bool ZT_GEN_VisualControlPanel::ShowCreatingMessage(const std::string& path, const QString& text) {
  bool missing = false;
  try {
    missing = !datafiles::FileExists(path);
  } catch (const vb::VbException&) {
    // A file that cannot be checked does not count as missing; the load that follows meets the
    // trouble itself.
    missing = false;
  }
  if (!missing) return false;
  ShowLoadMessage(text);
  WaitTicks(30);
  return true;
}

bool ZT_GEN_VisualControlPanel::ShowBackgroundImage() {
  ShowHourglass();
  // The items go away with the old picture, so LoadIndicatorBoard has to follow when they are
  // wanted.
  board_.Clear();
  lvwIndicators_->update();
  const bool shown = ShowCreatingMessage(ImagesFilePath(), "Creating Images file. Please wait...");
  bool ok = LoadImageDatabase();
  if (ok) {
    try {
      QImage picture;
      bool any = false;
      // Of several records in use the last whose file exists gives the picture; deleted records,
      // empty paths and missing files are passed over.
      for (const ImageRecord& r : gImages) {
        if (r.Deleted || !r.InUse) continue;
        const std::string path = ImagePathFromRecord(r);
        if (path.empty() || !files::Exists(path)) continue;
        QImage img = ReadPicture(path);
        // A file that is there but cannot be decoded is handled as an error like a failed read,
        // and the picture shown before stays on the board.
        if (img.isNull()) throw vb::VbException(vb::VbError{481, "Invalid picture: " + path});
        picture = img;
        any = true;
      }
      if (any) lvwIndicators_->setPicture(picture);
      else lvwIndicators_->clearPicture();
    } catch (const vb::VbException& ex) {
      // The waiting message and the hourglass are removed before the error box comes up, which
      // needs an answer from the user.
      if (shown) UnloadLoadMessage();
      ResetMousePointer();
      const vb::VbError& e = ex.error;
      LogError(e, "ID117");
      if (e.number == 75 || e.number == 76)
        ShowMessage("Please confirm that the folder " + PathInText(gDatabasePath) + " exists and that you have the appropriate access permissions.",
                    0, 0, kIconCritical);
      else
        ShowMessage("Error reading image record.", 0, 0, kIconCritical);
      return false;
    }
  }
  if (shown) UnloadLoadMessage();
  ResetMousePointer();
  return ok;
}

bool ZT_GEN_VisualControlPanel::LoadIndicatorBoard() {
  ShowHourglass();
  board_.Clear();
  lvwIndicators_->forgetSizes();
  const bool shown = ShowCreatingMessage(IndicatorsFilePath(), "Creating Indicators file. Please wait...");
  const bool ok = LoadIndicatorDatabase();
  if (ok) {
    for (size_t i = 0; i < gIndicators.size(); ++i)
      if (!gIndicators[i].Deleted) board_.Add(BoardItemFor(gIndicators[i], static_cast<int>(i) + 1));
    board_.IndexTargets();
  }
  lvwIndicators_->update();
  if (shown) UnloadLoadMessage();
  ResetMousePointer();
  return ok;
}

bool ZT_GEN_VisualControlPanel::SaveIndicatorPositions() {
  // The window takes no input while the save runs, so no item can be dragged during the writing.
  setEnabled(false);
  ShowHourglass();
  int moved = 0;
  const bool ok = SaveMovedIndicators(writeScope(), board_, moved);
  setEnabled(true);
  ResetMousePointer();
  return ok;
}

void ZT_GEN_VisualControlPanel::UpdateIndicatorStatus() {
  // Makes ticks during closing harmless, when the board is about to be emptied.
  if (!gControlPanelOpen) return;
  StatusPassCounts counts;
  try {
    counts = RunIndicatorStatusPass(board_);
  } catch (const std::exception& ex) {
    LogError(vb::VbError{51, ex.what()}, "ID136");
    // The counts and the sound stay as the last successful pass left them, and the next tick tries
    // again.
    return;
  }
  mActiveAlarmCount = counts.active;
  mNewAlarmCount = counts.newAlarms;
  audio_.Decide(mActiveAlarmCount, mNewAlarmCount);
  lvwIndicators_->update();
}

// ---------------------------------------------------------------------------
// Menus

void ZT_GEN_VisualControlPanel::ApplyRestriction(QMenu* menu) {
  if (!gSystemSettings.RestrictVisualControlPanelModifications) return;
  if (menu == mnuIndicators_) {
    // The commands that change the board need the administrator; sending a message and confirming
    // or closing an alert stay open to everyone.
    for (int i : {0, 1, 2, 4, 6}) indicatorsOption(i)->setEnabled(gAdminLoggedIn);
  } else {
    for (int i : {0, 2}) imagesOption(i)->setEnabled(gAdminLoggedIn);
  }
}

QPoint ZT_GEN_VisualControlPanel::MenuPoint(QWidget* opener) const {
  // Below the button that opened the menu, its left edge at the button's.
  if (!opener || !opener->isVisible()) return {0, toolBar()->geometry().bottom() + 1};
  return opener->mapTo(this, QPoint(0, opener->height()));
}

void ZT_GEN_VisualControlPanel::ShowIndicatorsMenu(QWidget* opener) {
  // The board's right-click menu shares these entries and leaves its own choice of visible ones,
  // so every entry is set again here.
  for (int i = 0; i <= 6; ++i) indicatorsOption(i)->setVisible(true);
  for (int i = 7; i <= 12; ++i) indicatorsOption(i)->setVisible(false);
  ApplyRestriction(mnuIndicators_);
  popupMenu(mnuIndicators_, MenuPoint(opener));
}

void ZT_GEN_VisualControlPanel::ShowImagesMenu(QWidget* opener) {
  ApplyRestriction(mnuImages_);
  popupMenu(mnuImages_, MenuPoint(opener));
}

void ZT_GEN_VisualControlPanel::ShowBoardMenu(QPoint boardPixel) {
  if (isMinimized()) return;
  // The clicked point is kept in twips, the unit of the items' places, before the menu takes the
  // pointer elsewhere.
  mNewItemXPosition = PixelsToTwips(boardPixel.x());
  mNewItemYPosition = PixelsToTwips(boardPixel.y());
  const BoardItem* item = board_.selectedItem();
  for (QAction* a : indicatorOptions_) a->setVisible(false);
  if (!item) {
    indicatorsOption(0)->setVisible(true);
  } else {
    indicatorsOption(1)->setVisible(true);
    indicatorsOption(2)->setVisible(true);
    const int n = item->number;
    // The number is checked first, since it indexes the record table. An item without a valid
    // record gets the alert entries instead of Send Message.
    const bool device = n >= 1 && static_cast<size_t>(n) <= gIndicators.size() &&
                        gIndicators[static_cast<size_t>(n - 1)].IndicatorType == 1;
    if (device) {
      indicatorsOption(7)->setVisible(true);
      indicatorsOption(8)->setVisible(true);
      bool sendable = false;
      if (auto* form = qobject_cast<ZT_MainForm*>(mainWindow_.data())) {
        QWidget* send = form->commandButton(Command::SendAlert);
        // Send Message follows the main window's own send button, so the panel cannot start a send
        // the main window would refuse.
        sendable = !WindowHeld(form) && send && send->isEnabled();
      }
      indicatorsOption(8)->setEnabled(sendable);
    } else {
      for (int i = 9; i <= 12; ++i) indicatorsOption(i)->setVisible(true);
      const ConfirmMenuState s = ConfirmMenuStateFor(n);
      indicatorsOption(10)->setEnabled(s.confirm);
      indicatorsOption(12)->setEnabled(s.close);
    }
  }
  // Comes after the choice of entries and changes only whether they are enabled, so a restricted
  // user still sees Add, Edit and Remove, greyed.
  ApplyRestriction(mnuIndicators_);
  const QPoint windowPoint =
      QPoint(boardPixel.x() + TwipsToPixels(200), boardPixel.y() + TwipsToPixels(500));
  popupMenu(mnuIndicators_, windowPoint);
}

// ---------------------------------------------------------------------------
// Commands

int ZT_GEN_VisualControlPanel::SelectedNumber() const {
  // Numbers start at 1, which leaves 0 free to mean that nothing is selected.
  const BoardItem* item = board_.selectedItem();
  return item ? IndicatorNumberOfKey(item->key()) : 0;
}

void ZT_GEN_VisualControlPanel::SelectIndicator(int number) {
  board_.selected = number > 0 ? board_.Find(number) : -1;
  lvwIndicators_->update();
}

void ZT_GEN_VisualControlPanel::RefreshItem(int) {
  // All measured widths are dropped, not only one item's; they are measured again as they are
  // needed.
  lvwIndicators_->forgetSizes();
  lvwIndicators_->update();
}

// Takes an index into the board's items, not an indicator number. Only the look is copied from the
// record; the item's place and number stay, so an indicator moved but not yet saved does not jump
// back.
void ZT_GEN_VisualControlPanel::UpdateItemFromRecord(int index) {
  if (index < 0 || static_cast<size_t>(index) >= board_.items.size()) return;
  BoardItem& item = board_.items[static_cast<size_t>(index)];
  const int n = item.number;
  if (n < 1 || static_cast<size_t>(n) > gIndicators.size()) return;
  const BoardItem fresh = BoardItemFor(gIndicators[static_cast<size_t>(n - 1)], n);
  lvwIndicators_->forgetSizes();
  item.text = fresh.text;
  item.colour = fresh.colour;
  item.icon = fresh.icon;
  item.ghosted = fresh.ghosted;
  board_.IndexTargets();
  lvwIndicators_->update();
}

void ZT_GEN_VisualControlPanel::AddIndicator() {
  // A table shorter than the full count is not loaded, as after Unload has emptied it, so there is
  // no slot to offer.
  if (gIndicators.size() < static_cast<size_t>(kMaxIndicators)) return;
  if (FirstFreeIndicator() == 0) {
    // No free slot: the editor would have to take an existing indicator's.
    ShowMessage("All 1000 indicators are in use.", 0, 0, kIconExclamation);
    return;
  }
  // The mode is 1 for adding and 2 for editing, and is set before the editor is created and
  // loaded.
  mMode = 1;
  auto* editor = new ZT_GEN_VisualControlPanelIndicatorAdd(this);
  editor->Load();
  OpenOwnedWindow(editor, this);
}

void ZT_GEN_VisualControlPanel::EditIndicator() {
  if (board_.items.empty()) return;
  if (!board_.selectedItem()) {
    ShowMessage("Please select indicator to edit.", 0, 0, kIconExclamation);
    return;
  }
  mMode = 2;
  auto* editor = new ZT_GEN_VisualControlPanelIndicatorAdd(this);
  editor->Load();
  OpenOwnedWindow(editor, this);
}

void ZT_GEN_VisualControlPanel::RemoveIndicator() {
  if (board_.items.empty()) return;
  const BoardItem* item = board_.selectedItem();
  if (!item) {
    ShowMessage("Please select indicator to remove.", 0, 0, kIconExclamation);
    return;
  }
  // Number and text are copied out of the item here; after the question the item is looked up
  // again by its number.
  const int n = SelectedNumber();
  // The item's own text, also while it blinks.
  std::string text = item->text;
  if (n >= 1 && static_cast<size_t>(n) <= gIndicators.size()) text = IndicatorText(gIndicators[static_cast<size_t>(n - 1)]);
  const QString prompt = "Are you sure you want to remove the indicator " + FieldText(text) + " ?";
  // The default answer is No, so a hasty Enter removes nothing.
  if (ShowMessage(prompt.toStdString(), 4, kMsgNo, kIconQuestion) != kMsgYes) {
    SetControlFocus(lvwIndicators_);
    return;
  }
  setEnabled(false);
  ShowHourglass();
  try {
    RemoveIndicatorRecord(writeScope(), n);
  } catch (const vb::VbException& ex) {
    ResetMousePointer();
    ReportPanelFileError(ex.error, "ID116", "/Global/Indicators.DBS", "Error accessing indicators database.");
  }
  board_.RemoveAt(board_.Find(n));
  setEnabled(true);
  SetControlFocus(lvwIndicators_);
  lvwIndicators_->update();
  ResetMousePointer();
}

void ZT_GEN_VisualControlPanel::SaveIndicators() {
  if (board_.items.empty()) return;
  // The flag stays up after a failed save, so closing the panel still offers to save.
  if (SaveIndicatorPositions()) mIndicatorListChanged = false;
}

void ZT_GEN_VisualControlPanel::LockIndicators() {
  indicatorsOption(6)->setChecked(!indicatorsOption(6)->isChecked());
}

void ZT_GEN_VisualControlPanel::SendMessage() {
  auto* form = qobject_cast<ZT_MainForm*>(mainWindow_.data());
  // The menu made the same tests, but the main window may have changed while the menu was open.
  if (!form || WindowHeld(form)) return;
  QWidget* send = form->commandButton(Command::SendAlert);
  if (!send || !send->isEnabled()) return;
  const int n = SelectedNumber();
  if (n < 1 || static_cast<size_t>(n) > gIndicators.size()) return;
  std::string target = gIndicators[static_cast<size_t>(n - 1)].TargetID;
  std::vector<DeviceRecord> devices;
  const DeviceFound answer = FindDevice(devices, target);
  if (answer != DeviceFound::kInUse) {
    // A device file that could not be read was told as what it is.
    if (answer == DeviceFound::kNotThere)
      ShowMessage("Device ID is not valid. Please confirm Device ID.", 0, 0, kIconExclamation);
    SetControlFocus(lvwIndicators_);
    return;
  }
  QTableView* list = form->deviceList();
  DeviceListModel* model = form->deviceModel();
  // The send works on the main list's selection, so devices the user had marked there must not be
  // sent the message too.
  list->clearSelection();
  bool found = false;
  for (int r = 0; r < model->rowCount(); ++r) {
    if (model->row(r).deviceID != target) continue;
    found = true;
    // The send enables the panel again once it is done with the devices.
    setEnabled(false);
    list->selectionModel()->select(model->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Looks the panel up at the time of the call, so it yields null instead of a dead window if
    // the panel has been closed by then.
    form->controlPanelWindow = [] { return static_cast<QWidget*>(VisualControlPanel()); };
    form->mConfirmAlertLoadingFormID = kSendFromControlPanel;
    if (sendAlert) sendAlert();
  }
  // A device the list does not show (filtered or searched out) would
  // otherwise be sent nothing without a word.
  if (!found)
    ShowMessage("Device " + target + " is not in the device list. Please clear the list's filter or search.", 0, 0,
                kIconExclamation);
}

void ZT_GEN_VisualControlPanel::ConfirmAlert() { ConfirmIndicatorAlert(SelectedNumber(), false); }

void ZT_GEN_VisualControlPanel::CloseEvent() { ConfirmIndicatorAlert(SelectedNumber(), true); }

void ZT_GEN_VisualControlPanel::SelectImage() {
  const QString file = chooseImageFile ? chooseImageFile() : QString();
  if (file.isEmpty()) {
    SetControlFocus(lvwIndicators_);
    return;
  }
  // Every failure takes the same way out: the window is usable again before the error is shown,
  // and the focus returns to the board.
  auto fail = [this](const vb::VbError& e) {
    setEnabled(true);
    ResetMousePointer();
    ReportPanelFileError(e, "ID33", "/Global/Images.DBS", "Error updating record.");
    SetControlFocus(lvwIndicators_);
  };
  std::string stored;
  // The path is worked on in the form the record can hold, and is refused before the picture is
  // read if it does not fit.
  const std::string path = PathOf(file);
  // A cut path would name another file.
  if (!ImagePathToRecord(path, stored)) return fail(vb::VbError{52, "Bad file name or number: " + path});
  QImage picture;
  try {
    picture = ReadPicture(path);
  } catch (const vb::VbException& e) {
    return fail(e.error);
  }
  // Checked before the save, so no record is written for a file that cannot be shown.
  if (picture.isNull()) return fail(vb::VbError{481, "Invalid picture: " + path});
  lvwIndicators_->setPicture(picture);
  if (!SaveSelectedImage(writeScope(), stored)) {
    // Logged and shown by the save.
    setEnabled(true);
    ResetMousePointer();
  }
  SetControlFocus(lvwIndicators_);
}

void ZT_GEN_VisualControlPanel::RemoveImage() {
  lvwIndicators_->clearPicture();
  if (!SaveRemovedImage(writeScope())) ResetMousePointer();  // logged and shown by the save
}

void ZT_GEN_VisualControlPanel::CloseCommand() {
  // Silenced first, because close() may bring up the question about saving and wait for its
  // answer.
  audio_.StopAudioAlert();
  close();
}

void ZT_GEN_VisualControlPanel::closeEvent(QCloseEvent* event) {
  // The panel has been taken down already, so nothing is asked or saved a second time.
  if (unloaded_) {
    event->accept();
    return;
  }
  // The query before unloading (asked already when an Exit asked every
  // window).
  AskToClose();
  // From here on the status timer's ticks return at once, so blinking and sounds do not mix with
  // the saving.
  gControlPanelOpen = false;
  if (savePositions_) SaveIndicatorPositions();
  // A minimised window would store a place of no use, so the settings keep the previous one.
  if (!isMinimized()) {
    SystemSettings& s = gSystemSettings;
    s.ControlPanelState = static_cast<int16_t>(isMaximized() ? 2 : 0);
    // A negative place would be refused at the next opening and replaced by 0, so it is stored as
    // 0 at once.
    s.ControlPanelLastX = std::max(0, PixelsToTwips(x()));
    s.ControlPanelLastY = std::max(0, PixelsToTwips(y()));
    s.ControlPanelWidth = PixelsToTwips(width());
    s.ControlPanelHeight = PixelsToTwips(height());
    s.ControlPanelSplitterLastY = splitterTop_;
    SaveSystemSettings();
  }
  // Comes last, since it empties the board and the records that the saving above reads.
  Unload();
  event->accept();
}

// Ends everything that runs on its own before the records go, so that no timer finds an emptied
// table. The destructor sees from unloaded_ that this has been done.
void ZT_GEN_VisualControlPanel::Unload() {
  unloaded_ = true;
  if (tmrIndicators_) runtime().stopTimer(tmrIndicators_);
  tmrIndicators_ = 0;
  // Kept outside the window, which is deleted after the close, so the next panel does not show the
  // same events again.
  gPanelLastActivityNo = reader_.lastActivityNo();
  reader_.stop();
  audio_.Disarm();
  audio_.StopAudioAlert();
  gControlPanelOpen = false;
  if (controlPanelView() == this) SetControlPanelView(nullptr);
  gImages.clear();
  gIndicators.clear();
  board_.Clear();
  QCoreApplication::processEvents();
  // With the System Monitor switched off the main window comes to the front, unless it is hidden
  // or disabled.
  if (!gMonitorOn && mainWindow_) {
    if (mainWindow_->isMinimized()) mainWindow_->showNormal();
    if (mainWindow_->isVisible() && mainWindow_->isEnabled()) mainWindow_->activateWindow();
  }
}

ZT_GEN_VisualControlPanel* VisualControlPanel() { return gPanel.data(); }

void OpenVisualControlPanel(QWidget* mainWindow) {
  // A second request brings the open panel forward instead of making another. The state comes from
  // the settings, as stored at the last close, not from how the window stands now.
  if (gControlPanelOpen && gPanel) {
    if (gSystemSettings.ControlPanelState == 2) gPanel->showMaximized();
    else gPanel->showNormal();
    gPanel->raise();
    gPanel->activateWindow();
    return;
  }
  auto* panel = new ZT_GEN_VisualControlPanel(mainWindow);
  panel->Load();
  // Nothing has been changed by the user at this point, so closing at once asks no question.
  panel->mIndicatorListChanged = false;
}

}  // namespace orv

#include "moc_control_panel_window.cpp"
