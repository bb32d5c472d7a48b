// ZT_SYS_LoadingMessage: the small modeless window with one line of text and
// the wait cursor that long operations show while they run.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;

namespace orv {

class ZT_SYS_LoadingMessage : public QDialog {
  Q_OBJECT

 public:
  ZT_SYS_LoadingMessage();
  ~ZT_SYS_LoadingMessage() override;
  QString text() const;
  // Lays the text out in the window, which grows to hold its lines (width
  // and height in pixels: the least it keeps).
  void SetText(const QString& text, int width, int height);

 private:
  QLabel* lblMessage_;
};

// Shows the window with the text over the window the user works in (the
// window whose command started the work, PlaceOverWorkingWindow); sizes in
// twips, 0 keeps 5160 x 585. Does nothing while the window is already shown.
void ShowLoadMessage(const QString& text, int widthTwips = 0, int heightTwips = 0);
// A new text for the window while it is shown (nothing otherwise), laid out
// as ShowLoadMessage lays it out: a long wait says what it waits for now. It
// runs no event: the window shows the text at the loop's next pass.
void UpdateLoadMessage(const QString& text);
// Closes the window (the caller's work is done) and resets the cursor.
void UnloadLoadMessage();
// The open window, or nullptr.
ZT_SYS_LoadingMessage* LoadMessageWindow();

}  // namespace orv
