// ZT_SYS_About: the product title, the program's version and the identity of
// the master paging encoder (the first Local TX serial port's encoder).
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>

class QPlainTextEdit;

namespace orv {

// The About window's help topic (F1).
constexpr int kAboutHelpTopic = 1180;

// What the first Local TX port learned of its encoder.
struct MasterEncoderInfo {
  std::string model;
  double version = 0;
  std::string serialNo;
};
// The serial port layer answers this: the first port (in port order) whose
// protocol is Local TX, or nothing when there is none. Unset: no such port.
void SetMasterEncoderProvider(std::function<std::optional<MasterEncoderInfo>()> provider);

// "Version 2.05", or "Version 2.05.03" with a revision above 0.
std::string AboutVersionText(int major, int minor, int revision);
// The two lines of the system information, each ending in CR LF.
std::string AboutSystemInfoText(const std::optional<MasterEncoderInfo>& encoder);
// A number with the pattern "##.00": two decimals, no leading zero.
std::string FormatTwoDecimals(double v);

class ZT_SYS_About : public QDialog {
  Q_OBJECT

 public:
  // Opened with OpenOwnedWindow, which holds the owner while it is open.
  explicit ZT_SYS_About(QWidget* owner = nullptr);
  ~ZT_SYS_About() override;
  QString aboutText() const;
  QString systemInfoText() const;

 private:
  QPlainTextEdit* txtAbout_;
  QPlainTextEdit* txtSystemInfo_;
};

}  // namespace orv
