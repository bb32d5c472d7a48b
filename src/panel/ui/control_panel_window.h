// ZT_GEN_VisualControlPanel: the Visual Control Panel. A board of indicators
// on a picture, a splitter bar and below it the pane of live events; the
// Indicators and Images menus with their commands; the status pass every
// 750 ms and the audio alert. The rules live in src/panel/; the window draws,
// asks and routes.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "core/runtime.h"
#include "core/ui/setup_widgets.h"
#include "monitor/event_report.h"
#include "panel/audio_alert.h"
#include "panel/indicator_board.h"
#include "panel/relay_reader.h"

class QAction;
class QCheckBox;
class QFrame;
class QImage;
class QMenu;
class QPushButton;

namespace orv {

class EventListView;
class RoleWatch;

constexpr int kControlPanelHelpTopic = 71;

// The board: draws the items of an IndicatorBoard at their twip positions
// over the centred picture, selects on any button, drags the selected item
// with the left button, and reports right-clicks and double clicks.
class IndicatorBoardView : public QWidget {
  Q_OBJECT

 public:
  IndicatorBoardView(IndicatorBoard& board, QWidget* parent);
  void setPicture(const QImage& picture);
  void clearPicture();
  bool hasPicture() const;
  void setLargeIcons(bool on);
  bool largeIcons() const { return large_; }
  void setBackColour(const QColor& c);
  // The item under a point of the board (pixels), -1 none; the last drawn wins.
  int itemAt(QPoint p) const;
  // The rectangle of an item in pixels.
  QRect itemRect(int index) const;
  IndicatorBoard::Size itemSizeTwips(const BoardItem& item) const;
  // The measured widths of the descriptions are kept; a changed description
  // (or a new board) forgets them.
  void forgetSizes() { textWidths_.clear(); }

  // Whether a drag may start now (the lock, the restriction).
  std::function<bool()> dragAllowed;
  // A drop at a board point in twips: the selected item's top-left corner.
  std::function<void(double x, double y)> dropped;
  std::function<void(QPoint boardPixel)> rightClicked;
  std::function<void()> doubleClicked;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  IndicatorBoard& board_;
  std::unique_ptr<QImage> picture_;
  bool large_ = true;
  QColor back_;
  mutable std::vector<int> textWidths_;  // by indicator number, -1 not measured
  QPoint pressAt_;
  bool pressed_ = false;
  bool dragging_ = false;
};

class ZT_GEN_VisualControlPanel : public SetupWindow, public ControlPanelView {
  Q_OBJECT

 public:
  explicit ZT_GEN_VisualControlPanel(QWidget* mainWindow);
  ~ZT_GEN_VisualControlPanel() override;

  // Opening, steps 1 to 12: placed, shown, filled.
  void Load();

  // Public members read and written by the indicator editor.
  uint8_t mMode = 0;
  bool mIndicatorListChanged = false;
  int32_t mNewItemXPosition = 0;
  int32_t mNewItemYPosition = 0;

  // ControlPanelView.
  bool isVisible() const override { return QWidget::isVisible(); }
  void insertRow(const EventRow& row) override;

  // The commands.
  void AddIndicator();
  void EditIndicator();
  void RemoveIndicator();
  void SaveIndicators();
  void LockIndicators();
  void SendMessage();
  void ConfirmAlert();
  void CloseEvent();
  void SelectImage();
  void RemoveImage();
  void Clear();
  void CloseCommand();
  // The tool-bar and command buttons' menus, shown below the button that
  // opened them (opener; none: below the tool bar).
  void ShowIndicatorsMenu(QWidget* opener = nullptr);
  void ShowImagesMenu(QWidget* opener = nullptr);
  // The right-click menu for a click at a board point (pixels).
  void ShowBoardMenu(QPoint boardPixel);

  bool ShowBackgroundImage();
  bool LoadIndicatorBoard();
  bool SaveIndicatorPositions();
  void ApplySplitterPosition();
  void UpdateIndicatorStatus();
  void StopAudioAlert() { audio_.StopAudioAlert(); }
  // Moves the splitter bar as a drag does (top in twips of the details area,
  // kept within the limit area), then lays out board and pane.
  void DragSplitterTo(int topTwips);

  IndicatorBoard& board() { return board_; }
  IndicatorBoardView* boardView() const { return lvwIndicators_; }
  QMenu* indicatorsMenu() const { return mnuIndicators_; }
  QAction* indicatorsOption(int index) const;
  QMenu* imagesMenu() const { return mnuImages_; }
  QAction* imagesOption(int index) const;
  QCheckBox* soundBox() const { return chkSound_; }
  EventListView* eventPane() const { return lvwMonitor_; }
  RelayReader& relayReader() { return reader_; }
  AudioAlert& audio() { return audio_; }
  int splitterTop() const { return splitterTop_; }
  QWidget* detailsArea() const { return pbxDetails_; }
  // Selects the item of indicator number on the board (-1 / 0: none).
  void SelectIndicator(int number);
  // The board item of an indicator changed (text, colour, icon, ghosting).
  void RefreshItem(int index);
  void UpdateItemFromRecord(int index);

  // What the window leaves to its surroundings; tests replace them.
  // Shows a menu at a point of the window (default: pops it up there).
  std::function<void(QMenu*, QPoint)> popupMenu;
  // The picture dialog: the chosen file, "" when cancelled.
  std::function<QString()> chooseImageFile;
  // Runs the main window's send for the selected device rows.
  std::function<void()> sendAlert;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The answer to the question whether the places of the indicators are kept.
  bool savePositions_ = false;
  void BuildMenus();
  void BuildLayout();
  void SetSound(bool on);
  void ApplyRestriction(QMenu* menu);
  QPoint MenuPoint(QWidget* opener) const;
  int SelectedNumber() const;
  void LayoutDetails();
  // In pixels: the top of the details area (under the whole tool bar) and
  // the room of the command buttons' row under it.
  int DetailsTop() const;
  int ButtonRowHeight() const;
  std::vector<QWidget*> RowButtons() const;
  void Unload();
  // 30 ticks of the message loop with the creating message shown, when file is missing.
  bool ShowCreatingMessage(const std::string& path, const QString& text);

  QPointer<QWidget> mainWindow_;
  // The caption names the role: taken again at each change of it.
  std::unique_ptr<RoleWatch> roleWatch_;
  IndicatorBoard board_;
  AudioAlert audio_;
  IndicatorBoardView* lvwIndicators_ = nullptr;
  QWidget* pbxDetails_ = nullptr;
  QFrame* sbrSplitter_ = nullptr;
  EventListView* lvwMonitor_ = nullptr;
  // The standby reader; its last number outlives the window (kept across a
  // close and a reopen).
  RelayReader reader_{"ID137"};
  QCheckBox* chkSound_ = nullptr;
  QPushButton* cmdClose_ = nullptr;
  QPushButton* cmdClear_ = nullptr;
  QPushButton* cmdImages_ = nullptr;
  QPushButton* cmdIndicators_ = nullptr;
  QPushButton* cmdHelp_ = nullptr;
  QAction* soundTool_ = nullptr;
  QMenu* mnuIndicators_ = nullptr;
  QMenu* mnuImages_ = nullptr;
  std::vector<QAction*> indicatorOptions_;
  std::vector<QAction*> imageOptions_;
  Runtime::TimerId tmrIndicators_ = 0;
  int splitterTop_ = 0;       // twips within the details area
  int detailsHeight_ = 0;     // twips, as of the last resize
  bool loading_ = false;
  bool unloaded_ = false;
  bool splitterDrag_ = false;
  int splitterGrab_ = 0;
  int mActiveAlarmCount = 0;
  int mNewAlarmCount = 0;
};

// The window when it is loaded, else nullptr.
ZT_GEN_VisualControlPanel* VisualControlPanel();
// Opens the panel from the main window, or brings it back when it is open.
void OpenVisualControlPanel(QWidget* mainWindow);

}  // namespace orv
