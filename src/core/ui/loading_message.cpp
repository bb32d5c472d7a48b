/*
 * Shows one shared wait window during long work and ties the wait cursor to that window's
 * lifetime. ShowLoadMessage creates it if needed, sizes it through SetText, places it and shows
 * it; UpdateLoadMessage changes the text of a visible one; UnloadLoadMessage destroys it. They
 * share gLoadMessage, a guarded pointer that turns null however the window is destroyed.
 */
#include "core/ui/loading_message.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <algorithm>

#include "core/globals.h"
#include "core/server_state.h"
#include "core/ui/form_helpers.h"
#include "core/ui/window_focus.h"

namespace orv {

namespace {
QPointer<ZT_SYS_LoadingMessage> gLoadMessage;
const StateReset kLoadingMessageReset([] { delete gLoadMessage.data(); });
constexpr int kLoadingWidthTwips = 5160;
constexpr int kHeightTwips = 585;
}  // namespace

// Owned by nobody, as a message is: the window it stands over may close
// while it shows.
ZT_SYS_LoadingMessage::ZT_SYS_LoadingMessage()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("ZT_SYS_LoadingMessage");
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  setWindowTitle(QString::fromStdString(gProductName));
  lblMessage_ = new QLabel(this);
  lblMessage_->setObjectName("lblMessage");
  lblMessage_->setAlignment(Qt::AlignCenter);
  lblMessage_->setWordWrap(true);
  QFont bold = lblMessage_->font();
  bold.setBold(true);
  lblMessage_->setFont(bold);
  setFixedSize(TwipsToPixels(kLoadingWidthTwips), TwipsToPixels(kHeightTwips));
  // Paired with ResetMousePointer in the destructor, so any way of destroying the window also ends
  // the wait cursor.
  ShowHourglass();
}

ZT_SYS_LoadingMessage::~ZT_SYS_LoadingMessage() {
  ResetMousePointer();
}

QString ZT_SYS_LoadingMessage::text() const { return lblMessage_->text(); }

void ZT_SYS_LoadingMessage::SetText(const QString& text, int width, int height) {
  // A text longer than the width wraps, and the window grows to hold its
  // lines with a margin above and below.
  constexpr int kMargin = 6;
  lblMessage_->setText(text);
  const int lines = lblMessage_->heightForWidth(width - 2 * kMargin);
  // With width 300, height 39 and text 40 high, the window becomes 52 high and the label starts at
  // 6; text 15 high keeps 39 and starts at 12.
  height = std::max(height, lines + 2 * kMargin);
  setFixedSize(width, height);
  lblMessage_->setGeometry(kMargin, (height - lines) / 2, width - 2 * kMargin, lines);
}

void UpdateLoadMessage(const QString& text) {
  // Width stays as shown, but height restarts from the standard one, so the window shrinks again
  // after a long text.
  if (gLoadMessage && gLoadMessage->isVisible())
    gLoadMessage->SetText(text, gLoadMessage->width(), TwipsToPixels(kHeightTwips));
}

void ShowLoadMessage(const QString& text, int widthTwips, int heightTwips) {
  if (gLoadMessage && gLoadMessage->isVisible()) return;
  if (!gLoadMessage) gLoadMessage = new ZT_SYS_LoadingMessage;
  ZT_SYS_LoadingMessage* w = gLoadMessage;
  w->SetText(text, widthTwips > 0 ? TwipsToPixels(widthTwips) : w->width(),
             heightTwips > 0 ? TwipsToPixels(heightTwips) : w->height());
  QCoreApplication::processEvents();
  PlaceOverWorkingWindow(w);
  w->show();
  QCoreApplication::processEvents();
}

void UnloadLoadMessage() {
  // Deleted at once rather than closed, so the cursor is reset before the pending events run.
  if (gLoadMessage) delete gLoadMessage.data();
  QCoreApplication::processEvents();
}

ZT_SYS_LoadingMessage* LoadMessageWindow() { return gLoadMessage; }

}  // namespace orv

#include "moc_loading_message.cpp"
