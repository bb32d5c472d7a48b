// ZT_GEN_WirelessProgrammer: programs 900 MHz pendants one after another
// through the pendant programmer, and lists the results and the readouts.
#pragma once

#include <memory>

#include "core/ui/setup_widgets.h"
#include "triggers/pendant_programmer.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace orv {

constexpr int kProgrammerHelpTopic = 105200;

class ZT_GEN_WirelessProgrammer : public SetupWindow, public ProgrammerView {
  Q_OBJECT

 public:
  explicit ZT_GEN_WirelessProgrammer(QWidget* owner);
  ~ZT_GEN_WirelessProgrammer() override;

  PendantProgrammer& programmer() { return *programmer_; }
  QTreeWidget* responses() const { return lvwResponse_; }
  bool running() const { return running_; }
  void Program();
  void Clear();
  void Remove();

  // ProgrammerView
  void ShowStatus(const std::string& text) override;
  void ShowInitMode(const std::string& text) override;
  void AddResponseLine(long code, const std::string& text, int color) override;
  void ClearResponses() override;
  void SelectContacts(int code) override;
  void SelectInterval(int code) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void escape() override { close(); }

 private:
  void EnableProgrammerControls(bool on);
  void SortResponses(int column);
  std::unique_ptr<PendantProgrammer> programmer_;
  QComboBox *cmbCom_, *cmbSetCOM_, *cmbInterval_, *cmbContacts_;
  QLineEdit* txtInitMode_;
  NumericBox *txtDeviceCodeDec_, *txtIncrement_;
  QCheckBox* chkAutoIncrement_;
  QTreeWidget* lvwResponse_;
  QLabel* lblInfo_;
  QWidget* pbxDetails_;
  QPushButton *cmdProgram_, *cmdClose_, *cmdClear_, *cmdRemove_;
  bool running_ = false;
  bool closed_ = false;
  bool ascending_ = true;
};

// The Tools entry: asks whether the programmer is connected, then opens the
// window over the main window.
void OpenWirelessProgrammer(QWidget* mainWindow);

}  // namespace orv
