#include "core/ui/message_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QShowEvent>
#include <QScreen>
#include <QWindow>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <utility>
#include <vector>

#include "core/globals.h"
#include "core/message.h"
#include "core/server_state.h"
#include "core/vb.h"
#include "core/ui/form_helpers.h"
#include "core/ui/window_focus.h"

namespace orv {

namespace {
bool gMessageShown = false;
const StateReset kMessageDialogReset([] { gMessageShown = false; });

constexpr int kDialogWidthTwips = 5415;


// A folder or file path that fits on a line is not broken at its slashes
// (a line ending in "the /" with the rest below): a word joiner follows each
// of its slashes, so the path wraps as one word.
QString KeepPathsWhole(const QString& text, const QFontMetrics& metrics, int lineWidth) {
  static const QRegularExpression path(R"((?<![^\s])/\S+)");
  QString out;
  qsizetype from = 0;
  for (auto it = path.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    QString token = m.captured();
    if (metrics.horizontalAdvance(token) <= lineWidth) token.replace(QChar('/'), QStringLiteral("/\u2060"));
    out += text.mid(from, m.capturedStart() - from) + token;
    from = m.capturedEnd();
  }
  return out + text.mid(from);
}

}  // namespace

ZT_SYS_Message::ZT_SYS_Message(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("ZT_SYS_Message");
  setWindowTitle(FieldText(gProductName + " - System Message"));
  setModal(true);

  lblMessageText_ = new QLabel(this);
  lblMessageText_->setObjectName("lblMessageText");
  lblMessageText_->setWordWrap(true);
  lblMessageText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblMessageText_->setTextFormat(Qt::PlainText);

  const char* picNames[4] = {"pic_Critical", "pic_Question", "pic_Exclamation", "pic_Information"};
  QStyle::StandardPixmap icons[4] = {QStyle::SP_MessageBoxCritical, QStyle::SP_MessageBoxQuestion,
                                     QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxInformation};
  for (int i = 0; i < 4; ++i) {
    pic_[i] = new QLabel(this);
    pic_[i]->setObjectName(picNames[i]);
    int side = TwipsToPixels(500);
    pic_[i]->setPixmap(style()->standardIcon(icons[i]).pixmap(side, side));
    PlaceTwips(pic_[i], 135, 105, 500, 500);
    pic_[i]->hide();
  }

  chkOption_ = new QCheckBox(this);
  chkOption_->setObjectName("chkOption");
  chkOption_->hide();

  txtDetails_ = new QPlainTextEdit(this);
  txtDetails_->setObjectName("txt_Details");
  txtDetails_->setReadOnly(true);
  txtDetails_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  txtDetails_->setStyleSheet("background-color: white;");
  PlaceTwips(txtDetails_, 45, 1500, 5300, 1900);
  txtDetails_->hide();

  auto makeButton = [this](const char* name, const char* text, int result) {
    auto* b = new QPushButton(QString::fromLatin1(text), this);
    b->setObjectName(name);
    b->setAutoDefault(true);
    b->hide();
    connect(b, &QPushButton::clicked, this, [this, result] { Answer(result); });
    return b;
  };
  cmdOk_ = makeButton("cmd_Ok", "&Ok", kMsgOk);
  cmdCancel_ = makeButton("cmd_Cancel", "&Cancel", kMsgCancel);
  cmdYes_ = makeButton("cmd_Yes", "&Yes", kMsgYes);
  cmdNo_ = makeButton("cmd_No", "&No", kMsgNo);

  tmrTimeOut_ = new QTimer(this);
  tmrTimeOut_->setObjectName("tmrTimeOut");
  tmrTimeOut_->setSingleShot(true);
  connect(tmrTimeOut_, &QTimer::timeout, this, [this] { TimeOut(); });

  // Loading the window shows the normal arrow; closing restores the pointer.
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  // The window sees every key before its controls.
  qApp->installEventFilter(this);
}

ZT_SYS_Message::~ZT_SYS_Message() {
  qApp->removeEventFilter(this);
  QApplication::restoreOverrideCursor();
}

void ZT_SYS_Message::Setup(const MessageRequest& r) {
  const bool option = !vb::Trim(r.optionText).empty();
  // Laid out from the top down, each part as high as it needs: the text
  // (wrapped to its width) beside the icon, the option box, the details,
  // then the buttons close below, so that a short text leaves no empty band
  // above them and a long one pushes them down. A tall message only lets
  // its text wrap onto as many lines as it has.
  constexpr int kLabelLeft = 720, kLabelTop = 150, kLabelWidth = 4500;
  lblMessageText_->setText(KeepPathsWhole(MessageText(r.prompt), lblMessageText_->fontMetrics(),
                                          TwipsToPixels(kLabelWidth)));
  constexpr int kIconBottom = 105 + 500;
  constexpr int kGap = 90, kOptionHeight = 300, kDetailsHeight = 1900, kButtonHeight = 350, kBottomMargin = 150;
  const int needed = PixelsToTwips(lblMessageText_->heightForWidth(TwipsToPixels(kLabelWidth)));
  PlaceTwips(lblMessageText_, kLabelLeft, kLabelTop, kLabelWidth, needed);
  int below = std::max(kLabelTop + needed, kIconBottom) + kGap;
  PlaceTwips(chkOption_, 300, below, 4200, kOptionHeight);
  if (option) below += kOptionHeight + kGap;
  PlaceTwips(txtDetails_, 45, below, 5300, kDetailsHeight);
  txtDetails_->setVisible(r.detailsOn);
  if (r.detailsOn) below += kDetailsHeight + kGap;
  const int buttonTop = below;
  setFixedSize(TwipsToPixels(kDialogWidthTwips), TwipsToPixels(buttonTop + kButtonHeight + kBottomMargin));

  int iconIndex = 0;
  switch (r.icon) {
    case kIconQuestion: iconIndex = 1; break;
    case kIconExclamation: iconIndex = 2; break;
    case kIconInformation: iconIndex = 3; break;
    default: iconIndex = 0; break;
  }
  for (int i = 0; i < 4; ++i) pic_[i]->setVisible(i == iconIndex);

  struct Shown {
    QPushButton* button;
    int left;
  };
  std::vector<Shown> shown;
  switch (r.buttons) {
    case 1:
      shown = {{cmdOk_, 1550}, {cmdCancel_, 2850}};
      escapeButton_ = cmdCancel_;
      break;
    case 2:
      shown = {{cmdCancel_, 2200}};
      escapeButton_ = cmdCancel_;
      break;
    case 3:
      shown = {{cmdYes_, 900}, {cmdNo_, 2200}, {cmdCancel_, 3500}};
      escapeButton_ = cmdCancel_;
      break;
    case 4:
      shown = {{cmdYes_, 1550}, {cmdNo_, 2850}};
      escapeButton_ = cmdNo_;
      break;
    case 0:
      shown = {{cmdOk_, 2200}};
      escapeButton_ = cmdOk_;
      break;
    default:
      shown = {{cmdOk_, 2200}};
      escapeButton_ = nullptr;
      break;
  }
  for (QPushButton* b : {cmdOk_, cmdCancel_, cmdYes_, cmdNo_}) b->hide();
  for (const Shown& s : shown) {
    PlaceTwips(s.button, s.left, buttonTop, 1200, kButtonHeight);
    s.button->show();
  }

  if (!vb::Trim(r.caption).empty()) setWindowTitle(MessageText(r.caption));
  if (r.detailsOn) txtDetails_->setPlainText(MessageText(r.details));

  if (option) {
    chkOption_->setText(MessageText(r.optionText));
    chkOption_->setChecked(r.optionValue);
    chkOption_->show();
  } else {
    chkOption_->setChecked(false);
    chkOption_->hide();
  }

  gMessageDefaultButton = r.defaultButton;
  tmrTimeOut_->stop();
  if (r.timeOutOn && r.timeOutMs > 0) tmrTimeOut_->setInterval(r.timeOutMs);
  else tmrTimeOut_->setInterval(0);
}

int ZT_SYS_Message::ShowMe() {
  result_ = 0;
  if (tmrTimeOut_->interval() > 0) tmrTimeOut_->start();
  exec();
  tmrTimeOut_->stop();
  return result_;
}

void ZT_SYS_Message::Answer(int result) {
  if (!isVisible()) return;
  tmrTimeOut_->stop();
  result_ = result;
  gMessageResult = result;
  gMessageOptionValue = chkOption_->isVisible() && chkOption_->isChecked();
  done(result);
}

void ZT_SYS_Message::TimeOut() {
  if (!isVisible()) return;
  result_ = kMsgTimeOut;
  gMessageResult = kMsgTimeOut;
  // On a time-out the option box's state still counts, so that a caller who
  // reads it after the message closed itself sees what is on the screen, not
  // what an older message left behind.
  gMessageOptionValue = !chkOption_->isHidden() && chkOption_->isChecked();
  tmrTimeOut_->stop();
  tmrTimeOut_->setInterval(0);
  done(kMsgTimeOut);
}

void ZT_SYS_Message::FocusDefaultButton() {
  switch (gMessageDefaultButton) {
    case kMsgOk: SetControlFocus(cmdOk_); break;
    case kMsgCancel: SetControlFocus(cmdCancel_); break;
    case kMsgYes: SetControlFocus(cmdYes_); break;
    case kMsgNo: SetControlFocus(cmdNo_); break;
    default: break;
  }
}

void ZT_SYS_Message::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A message restored (a spontaneous show) keeps the button the user chose.
  if (event->spontaneous()) return;
  FocusDefaultButton();
  defaultOnActivation_ = true;
}

void ZT_SYS_Message::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // The default button has the focus as the message first takes the
  // keyboard; taking it again, the message keeps the button the user chose.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && std::exchange(defaultOnActivation_, false))
    FocusDefaultButton();
}

void ZT_SYS_Message::reject() {}

bool ZT_SYS_Message::OwnsWidget(QObject* o) const {
  for (; o; o = o->parent())
    if (o == this) return true;
  return false;
}

bool ZT_SYS_Message::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !OwnsWidget(watched)) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_Escape) {
    if (escapeButton_) escapeButton_->click();
    return true;
  }
  if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  QPushButton* target = nullptr;
  switch (key->key()) {
    case Qt::Key_Y: target = cmdYes_; break;
    case Qt::Key_N: target = cmdNo_; break;
    case Qt::Key_O: target = cmdOk_; break;
    case Qt::Key_C: target = cmdCancel_; break;
    default: return false;
  }
  if (target->isHidden()) return false;
  target->click();
  return true;
}

bool MessageDialogOpen() { return gMessageShown; }

int ShowMessageDialog(const MessageRequest& request) {
  if (gMessageShown) return kMsgAlreadyOpen;
  gMessageShown = true;
  int answer = gMessageResult;
  try {
    // Owned by nobody: the window it stands over (a wait window, say) may be
    // closed while the message is open. It is centred on that window instead.
    QPointer<ZT_SYS_Message> dialog = new ZT_SYS_Message(nullptr);
    dialog->Setup(request);
    PlaceOverWorkingWindow(dialog);
    answer = dialog->ShowMe();
    delete dialog.data();
    QCoreApplication::processEvents();
  } catch (...) {
    answer = gMessageResult;
  }
  gMessageShown = false;
  return answer;
}

}  // namespace orv

#include "moc_message_dialog.cpp"
