#include "core/ui/about.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <cmath>
#include <cstdio>

#include "core/ui/command_icons.h"
#include "core/globals.h"
#include "core/server_state.h"
#include "core/startup.h"
#include "core/ui/form_helpers.h"
#include "core/vb.h"

namespace orv {

namespace {
std::function<std::optional<MasterEncoderInfo>()>& Provider() {
  static std::function<std::optional<MasterEncoderInfo>()> provider;
  return provider;
}
const StateReset kAboutReset([] { Provider() = nullptr; });



QPlainTextEdit* InfoBox(QWidget* parent, const char* name) {
  auto* box = new QPlainTextEdit(parent);
  box->setObjectName(name);
  box->setReadOnly(true);
  box->setFrameShape(QFrame::NoFrame);
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette p = box->palette();
  p.setColor(QPalette::Base, parent->palette().color(QPalette::Window));
  box->setPalette(p);
  return box;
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
  std::snprintf(buf, sizeof buf, "%.2f", std::fabs(v));
  std::string s = buf;
  if (s.rfind("0.", 0) == 0) s.erase(0, 1);
  return (v < 0 && s != ".00" ? "-" : "") + s;
}

std::string AboutSystemInfoText(const std::optional<MasterEncoderInfo>& encoder) {
  std::string model = "Not Connected / Unknown";
  if (encoder && !vb::Trim(encoder->model).empty())
    model = encoder->model + "  (Version: " + FormatTwoDecimals(encoder->version) + ")";
  std::string serial = encoder ? encoder->serialNo : std::string();
  return "Master Encoder Model: " + model + "\r\n" + "Master Encoder Serial Number: " + serial + "\r\n";
}

ZT_SYS_About::ZT_SYS_About(QWidget* owner)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName("ZT_SYS_About");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("About ");
  setFixedSize(TwipsToPixels(5415), TwipsToPixels(2430 - 450));

  auto* pic = new QLabel(this);
  pic->setObjectName("pic_Question");
  pic->setPixmap(ProgramIcon().pixmap(TwipsToPixels(495)));
  PlaceTwips(pic, 120, 120, 550, 495);

  txtAbout_ = InfoBox(this, "txtAbout");
  PlaceTwips(txtAbout_, 780, 120, 4500, 1100);
  auto* sep = new QFrame(this);
  sep->setObjectName("pbxSeperator");
  sep->setFrameShape(QFrame::HLine);
  sep->setFrameShadow(QFrame::Sunken);
  PlaceTwips(sep, 780, 1240, 4500, 60);
  txtSystemInfo_ = InfoBox(this, "txtSystemInfo");
  PlaceTwips(txtSystemInfo_, 780, 1320, 4500, 550);

  auto* ok = new QPushButton("&Ok", this);
  ok->setObjectName("cmdOk");
  ok->setDefault(true);
  PlaceTwips(ok, 4080, 1560 - 450 + 400, 1100, 350);
  connect(ok, &QPushButton::clicked, this, &QDialog::close);

  // Read once: an encoder found later shows when the window is opened again.
  int major = 0, minor = 0, revision = 0;
  std::sscanf(gVersion.c_str(), "%d.%d.%d", &major, &minor, &revision);
  txtAbout_->setPlainText(FieldText(GetProductTitle(false)) + "\n" +
                          FieldText(AboutVersionText(major, minor, revision)));
  std::optional<MasterEncoderInfo> encoder;
  if (Provider()) encoder = Provider()();
  std::string info = AboutSystemInfoText(encoder);
  QString shown = FieldText(info);
  shown.replace("\r\n", "\n");
  if (shown.endsWith('\n')) shown.chop(1);
  txtSystemInfo_->setPlainText(shown);

  if (owner) move(owner->geometry().center() - rect().center());
}

ZT_SYS_About::~ZT_SYS_About() = default;

QString ZT_SYS_About::aboutText() const { return txtAbout_->toPlainText(); }
QString ZT_SYS_About::systemInfoText() const { return txtSystemInfo_->toPlainText(); }

}  // namespace orv
