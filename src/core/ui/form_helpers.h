// Window helpers shared by every window: safe focus, list-view columns laid
// out by weight, the wait cursor, the folder browser and the key filters of
// the entry boxes. Sizes are given in twips, as every form coordinate of the
// system is, and converted at 15 twips to a pixel.
#pragma once

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QAbstractItemView;
class QComboBox;
class QMenu;
class QPrinter;
class QHeaderView;
class QTreeWidget;
class QKeyEvent;
class QWidget;

namespace orv {

// Record text (Windows-1252, one byte a character) as a control shows it,
// and a control's text back as record bytes: the one conversion of every
// window that shows or writes record, queue or settings text. Characters
// the code page lacks become '?'; the five bytes it leaves undefined pass
// through both ways as the control characters of the same number, so an
// unchanged text comes back byte for byte.
QString FieldText(std::string_view bytes);
std::string FieldBytes(const QString& text);
// The text of a message, a notice or the status line as the screen shows it:
// the one conversion of every such text. It is made of the program's words,
// record fields (Windows-1252) and paths and names the file system or the
// installation file gave, as their bytes where the code page cannot hold
// them (PathInText): shown as UTF-8 where it is valid UTF-8 as a whole, else
// as Windows-1252.
QString MessageText(std::string_view bytes);

constexpr int kTwipsPerPixel = 15;
inline int TwipsToPixels(int twips) { return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel; }
inline int PixelsToTwips(int pixels) { return pixels * kTwipsPerPixel; }
// Sets a control's place and size given in twips.
void PlaceTwips(QWidget* w, int left, int top, int width, int height);

// Gives the control the focus only when it is enabled and visible.
void SetControlFocus(QWidget* control);

// Column widths in twips for a list of listWidthTwips: without a scroll-bar
// allowance (SetListViewColumns), or with the allowance decided by the rows
// the list holds and the rows its height fits (ResizeListViewColumns).
std::vector<int> ListViewColumnWidths(int listWidthTwips, const std::vector<double>& weights);
std::vector<int> ResizedListViewColumnWidths(int listWidthTwips, const std::vector<double>& weights, int rowCount,
                                             int fitRows, bool adjustLastOnly);
// A column's width in pixels, widened to what its caption needs: a list
// whose columns then need more than its width scrolls sideways. A hidden
// column (width 0) stays hidden.
int CaptionColumnWidth(const QHeaderView* header, int column, int pixels);
// Sets a list's columns from first on to the widths given (pixels), each at
// least as wide as its caption: what the captions add is taken back from the
// columns with room, and a column whose entries need more than it has takes
// that from the columns with room above their own entries too (a list does
// not scroll sideways for them). A width of 0 keeps the column hidden.
void SetColumnWidths(QAbstractItemView* list, QHeaderView* header, int first, const std::vector<int>& pixels);
// Adds one column per caption with its weighted width.
void SetListViewColumns(QTreeWidget* list, const std::vector<double>& weights, const std::vector<QString>& captions);
// Re-applies the weighted widths, leaving room for a vertical scroll bar
// when the rows do not fit.
void ResizeListViewColumns(QTreeWidget* list, const std::vector<double>& weights, bool adjustLastOnly);

// The application-wide wait cursor and its reset.
void ShowHourglass();
void ResetMousePointer();

// The folder picker: the chosen folder's full path, or "" when cancelled.
QString BrowseForFolder(QWidget* owner, const QString& title);

// Selects listIndex first (when >= 0), then the first entry whose item data
// equals code; with no such entry the selection stays.
void SelectComboItem(QComboBox* combo, long code, int listIndex = -1);

// ---- Stored values a list does not offer ----------------------------------------
// A list that does not offer a stored value gets an entry of its own for it,
// its text followed by kNotAvailableHere and its item data the stored value;
// the entry is selected. A list that offers the value (an entry whose item
// data equals stored) selects that entry instead. HeldStoredEntry gives the
// stored value back while that extra entry is the one selected.
inline const char* const kNotAvailableHere = " (not available here)";
void SelectStoredEntry(QComboBox* combo, const QVariant& stored, const QString& text);
std::optional<QVariant> HeldStoredEntry(const QComboBox* combo);

// The character a key press types, or 0 when it types none: Delete and Esc
// edit the text or close the window, although some platforms give them a
// character (127, 27), and the arrows, Home, End and F-keys give none.
int TypedCharacter(const QKeyEvent* key);

// A window's key handling (the window sees its controls' keys first): the
// filter goes on the window and on each of its own controls, those shown in
// the window itself. Pop-up menus, the open lists of drop-downs and owned
// windows are windows of their own and keep their keys (Enter, Space and Esc
// act in the menu, not in the window under it).
void InstallWindowKeyFilter(QWidget* window, QObject* filter);

// A pop-up menu of a window: the arrows choose an entry, Enter and Space run
// it (Space whatever the style says), Esc closes the menu.
QMenu* NewPopUpMenu(QWidget* window, const QString& objectName);
// Tightens the layouts of root and of everything in it, as compact desktop
// dialogs are drawn: root's own layout gets margin on every side, a group
// box's layout small margins, other controls' layouts none; rows 4 px apart,
// columns 6 px.
void CompactLayouts(QWidget* root, int margin);

// Keeps a window whole on its screen: the window grows to what its controls
// need (the twips of a form were measured with other fonts than this
// platform's), within the screen's available area; a window whose controls
// need more than that area shows them in a scroll area; and the window is
// moved into the area. It is done again whenever the window's layout changes
// (a panel shown, a longer caption). Call once the window is shown. On X a
// window manager frames a shown window a moment later: the fit waits until
// the window is framed (exposed), so that its size and place count the
// frame as the manager drew it, and it is done again should the frame change.
// The last size asked for is the one fitted: an answer of the manager to an
// earlier size, coming after it, is not fitted.
// A drop-down list that is filled anew with other entries as the window's
// state changes, made as wide as the longest of the entries it may hold, before
// the window takes its one size.
void WidenDropDownFor(QComboBox* combo, const QStringList& entries);

// Every drop-down list of the window is made at least as wide as its longest
// entry when the fit first meets it, and a wheel turned over a closed list or a spin box in the scroll
// area scrolls the area instead of changing the control.
void FitToScreen(QWidget* window);
// Moves the window so that its frame's top left corner stands at at (as
// QWidget::move does once the window manager has framed the window, and also
// before: a window made but not framed yet is placed by its frame).
void MoveWindowFrame(QWidget* window, const QPoint& at);
// Keeps the window within the screen's available area, frame and all, as it
// stands and once the window manager has framed it, without sizing it (a
// message box, the loading notice).
void KeepOnScreen(QWidget* window);
// The frame the window has around it, title bar and all: its own once the
// window manager has framed it, until then the frame the program's other
// windows have (or a title bar as tall as the style draws one).
QMargins WindowFrame(const QWidget* window);
// Marks the part of a window (a control in the window's own box layout) that
// scrolls should the window not fit its screen: the window's other parts, its
// tool bar and command buttons, stay in sight. Without one the whole window
// scrolls.
void MarkScrolledPart(QWidget* part);
// A holder of no height and no width of its own for controls that give a
// window access keys its tool bar shows: they are never seen, and take no
// focus.
QWidget* OutOfSightHolder(QWidget* parent);
// Whether c lies in such a holder.
bool HeldOutOfSight(const QWidget* c);

// The enabled state of a window that other windows and passes of work keep
// disabled: it is enabled exactly while nothing holds it, whatever order the
// holds end in. A holder is any address that names the hold (an owned
// window, a reload); holding twice by one holder needs two releases.
void HoldWindowDisabled(QWidget* window, const void* holder);
void ReleaseWindowHold(QWidget* window, const void* holder);
// Whether anything holds the window disabled.
bool WindowHeld(QWidget* window);
// A window whose menu bar stays in reach while it is held (the main window,
// whose File > Exit is there whatever window is open over it): its holds
// disable part (its working area) instead of the whole window, and changed
// is told each time the window becomes held or free, so that the window sets
// what its menu bar offers meanwhile. Its held part, and the window itself,
// behave as a held window does (see window_focus.h); its menu bar does not.
void HoldPartOnly(QWidget* window, QWidget* part, std::function<void()> changed);
// Whether w is held: disabled, or of a window held under a window opened
// over it and not in the part of it that stays in reach (HoldPartOnly).
bool HeldAt(const QWidget* w);
// Holds the window disabled for a window opened over it, which the user
// works in until it closes (ReleaseWindowHold(window, openWindow) ends the
// hold). Until then the held window hands a click on it, its activation and
// its keys to the open window, and takes no close request (see
// window_focus.h).
void HoldWindowUnder(QWidget* window, QWidget* openWindow);
// Holds the window under openWindow (HoldWindowUnder) for as long as
// openWindow is shown, as OpenOwnedWindow holds the owner: for a window the
// user waits with that is not the open window's owner.
void HoldWindowWhileShown(QWidget* window, QWidget* openWindow);
// The window the user works in while window is held for windows opened
// over it: the one opened last that is still shown, or the one open over
// that, and so on. nullptr while the window is not held for a shown one.
QWidget* WindowOpenOver(QWidget* window);

// Shows a window of the main menu: the window shown non-modal with the main
// window as owner, the main window held disabled under it while the window
// is shown (HoldWindowUnder).
// afterClose runs once the window has closed and its hold is gone (the
// owner's focus goes back to where the user works). The window is kept whole
// on the screen (FitToScreen). A SetupWindow whose record could not be read
// (recordUnread) is not shown: it is deleted, and afterClose runs at once.
void OpenOwnedWindow(QWidget* window, QWidget* mainWindow, std::function<void()> afterClose = {});

// How a window's Print asks for the printer (reports, the help page): the
// printer dialog unless a test sets it. False: cancelled, nothing is printed.
std::function<bool(QPrinter&, QWidget*)>& PrinterChooser();

}  // namespace orv
