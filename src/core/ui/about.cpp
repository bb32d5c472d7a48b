/*
 * Builds the About window and the texts it shows. The constructor works in a fixed order: it lays
 * out the two read-only boxes, parses gVersion, asks the registered provider once for the encoder,
 * fills the boxes and then raises their minimum sizes to fit. The provider has to be set before
 * the window is built; without one, the encoder is shown as unknown. The functions that make the
 * texts use no window and can be called by themselves.
 */
#include "core/ui/about.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/ui/command_icons.h"
#include "core/globals.h"
#include "core/server_state.h"
#include "core/startup.h"
#include "core/ui/form_helpers.h"
#include "core/ui/help.h"
#include "core/vb.h"

namespace orv {

namespace {
std::function<std::optional<MasterEncoderInfo>()>& Provider() {
  static std::function<std::optional<MasterEncoderInfo>()> provider;
  return provider;
}
const StateReset kAboutReset([] { Provider() = nullptr; });



// A read-only text box without a frame whose lines are not wrapped.
QPlainTextEdit* InfoBox(QWidget* parent, const char* name) {
  auto* box = new QPlainTextEdit(parent);
  box->setObjectName(name);
  box->setReadOnly(true);
  box->setFrameShape(QFrame::NoFrame);
  box->setLineWrapMode(QPlainTextEdit::NoWrap);
  // With both scroll bars off there is no bar to reach text beyond the box, so FitBoxToText has to
  // raise the minimum size once the text is in.
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette p = box->palette();
  // Base is the colour a text box paints behind its text; the parent's window colour makes the box
  // blend into the dialog.
  p.setColor(QPalette::Base, parent->palette().color(QPalette::Window));
  box->setPalette(p);
  return box;
}

// Makes the box at least as large as its text needs in its font.
void FitBoxToText(QPlainTextEdit* box) {
  const QFontMetrics fm = box->fontMetrics();
  const QStringList lines = box->toPlainText().split('\n');
  int widest = 0;
  for (const QString& line : lines) widest = std::max(widest, fm.horizontalAdvance(line));
  // Margin and frame count on both sides, with 4 pixels to spare: for a document margin of 4 and
  // no frame that is 2 * 4 + 0 + 4 = 12.
  const int pad = 2 * static_cast<int>(std::ceil(box->document()->documentMargin())) + 2 * box->frameWidth() + 4;
  box->setMinimumSize(std::max(box->minimumWidth(), widest + pad),
                      std::max(box->minimumHeight(), static_cast<int>(lines.size()) * fm.lineSpacing() + pad));
}
}  // namespace

void SetMasterEncoderProvider(std::function<std::optional<MasterEncoderInfo>()> provider) {
  Provider() = std::move(provider);
}

std::string AboutVersionText(int major, int minor, int revision) {
  std::string s = "Version " + std::to_string(major) + "." + vb::ZeroPad(minor, 2);
  if (revision > 0) s += "." + vb::ZeroPad(revision, 2);
  return s;
}

std::string FormatTwoDecimals(double v) {
  char buf[64];
  // The sign is taken off first so that the test for a leading "0." works for negative numbers
  // too: -0.25 becomes "0.25", then ".25", then "-.25". A value that rounds to zero, such as
  // -0.001, gives ".00" without a minus.
  std::snprintf(buf, sizeof buf, "%.2f", std::fabs(v));
  std::string s = buf;
  if (s.rfind("0.", 0) == 0) s.erase(0, 1);
  return (v < 0 && s != ".00" ? "-" : "") + s;
}

std::string AboutSystemInfoText(const std::optional<MasterEncoderInfo>& encoder) {
  std::string model = "Not Connected / Unknown";
  // A model of blanks only counts as unknown, yet the serial number below is still shown when an
  // encoder was given.
  if (encoder && !vb::Trim(encoder->model).empty())
    model = encoder->model + "  (Version: " + FormatTwoDecimals(encoder->version) + ")";
  std::string serial = encoder ? encoder->serialNo : std::string();
  return "Master Encoder Model: " + model + "\r\n" + "Master Encoder Serial Number: " + serial + "\r\n";
}

// The dialog has no Qt parent: owner only serves to centre it and does not delete it.
// WA_DeleteOnClose makes closing delete the object, so it must be created with new.
ZT_SYS_About::ZT_SYS_About(QWidget* owner)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName("ZT_SYS_About");
  setAttribute(Qt::WA_DeleteOnClose);
  // The caption names what the window is about.
  setWindowTitle(QString("About ") + FieldText(GetProductTitle(false)).trimmed());
  setFixedSize(TwipsToPixels(5415), TwipsToPixels(2430 - 450));

  auto* pic = new QLabel(this);
  pic->setObjectName("pic_Question");
  pic->setPixmap(ProgramIcon().pixmap(TwipsToPixels(495)));
  pic->setFixedSize(TwipsToPixels(550), TwipsToPixels(495));
  pic->setAlignment(Qt::AlignTop | Qt::AlignLeft);

  // The boxes are as large as the form gives them and at least as large as
  // their lines need in this platform's font; the Ok button goes under them.
  txtAbout_ = InfoBox(this, "txtAbout");
  txtAbout_->setMinimumSize(TwipsToPixels(4500), TwipsToPixels(1100));
  auto* sep = new QFrame(this);
  sep->setObjectName("pbxSeperator");
  sep->setFrameShape(QFrame::HLine);
  sep->setFrameShadow(QFrame::Sunken);
  sep->setFixedHeight(TwipsToPixels(60));
  txtSystemInfo_ = InfoBox(this, "txtSystemInfo");
  txtSystemInfo_->setMinimumSize(TwipsToPixels(4500), TwipsToPixels(550));

  auto* ok = new QPushButton("&Ok", this);
  ok->setObjectName("cmdOk");
  ok->setDefault(true);
  ok->setMinimumWidth(TwipsToPixels(1100));
  connect(ok, &QPushButton::clicked, this, &QDialog::close);
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(f1, &QShortcut::activated, this, [] { ShowHelpTopic(kAboutHelpTopic); });

  auto* grid = new QGridLayout(this);
  const int margin = TwipsToPixels(120);
  grid->setContentsMargins(margin, margin, margin, margin);
  grid->setHorizontalSpacing(TwipsToPixels(110));
  grid->setVerticalSpacing(TwipsToPixels(20));
  grid->addWidget(pic, 0, 0, 3, 1, Qt::AlignTop);
  grid->addWidget(txtAbout_, 0, 1);
  grid->addWidget(sep, 1, 1);
  grid->addWidget(txtSystemInfo_, 2, 1);
  grid->addWidget(ok, 3, 1, Qt::AlignRight);
  grid->setRowStretch(0, 1);

  // Read once: an encoder found later shows when the window is opened again.
  int major = 0, minor = 0, revision = 0;
  // Parts missing from gVersion stay 0: "2.5" gives "Version 2.05" without a revision.
  std::sscanf(gVersion.c_str(), "%d.%d.%d", &major, &minor, &revision);
  txtAbout_->setPlainText(FieldText(GetProductTitle(false)) + "\n" +
                          FieldText(AboutVersionText(major, minor, revision)));
  std::optional<MasterEncoderInfo> encoder;
  if (Provider()) encoder = Provider()();
  std::string info = AboutSystemInfoText(encoder);
  QString shown = FieldText(info);
  shown.replace("\r\n", "\n");
  // The last line break would otherwise count as an empty third line in FitBoxToText and make the
  // box one line too high.
  if (shown.endsWith('\n')) shown.chop(1);
  txtSystemInfo_->setPlainText(shown);
  FitBoxToText(txtAbout_);
  FitBoxToText(txtSystemInfo_);

  // rect().center() is about half the window's size: with an owner centred at (500, 400) and a
  // half size of (180, 66), the window moves to (320, 334).
  if (owner) move(owner->geometry().center() - rect().center());
}

ZT_SYS_About::~ZT_SYS_About() = default;

QString ZT_SYS_About::aboutText() const { return txtAbout_->toPlainText(); }
QString ZT_SYS_About::systemInfoText() const { return txtSystemInfo_->toPlainText(); }

}  // namespace orv

#include "moc_about.cpp"
