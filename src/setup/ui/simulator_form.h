// System Monitor - Activity Simulator: a test window that builds the texts of
// simulated field activity (alarm points, wireless devices, telephone lines,
// each optionally followed by a page) and drops them: nothing is sent,
// queued, shown or stored. Nothing in the system opens it.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include <QPointer>

#include "core/runtime.h"
#include "core/steps.h"
#include "core/ui/setup_widgets.h"

class QCheckBox;
class QPushButton;

namespace orv {

class ZT_MainForm;

constexpr int kSimulatorHelpTopic = 106111;

// Receives every text the simulator builds, in order; unset in the program,
// where the texts are simply dropped.
std::function<void(const std::string& text)>& simulatorTextSink();

class ZT_GEN_Simulator : public SetupWindow {
  Q_OBJECT

 public:
  explicit ZT_GEN_Simulator(ZT_MainForm* mainForm);
  ~ZT_GEN_Simulator() override;

  // One simulator button (0 On, 1 Off, 2 Call, 3 Cancel, 4 Online, 5 Offline).
  void cmdSimulator_Click(int index);
  // One tick of the randomizer.
  void tmrRandomize_Timer();
  void cmdReports_Click();
  // The random numbers from a fixed seed (tests).
  void Seed(uint32_t seed) { rng_.seed(seed); }
  bool randomizing() const { return timer_ != 0; }

 private:
  void chkRandomize_Click();
  double Rnd();
  void Emit(const std::string& text);
  // Releases the transmitter of a simulated page 20 ticks on, unless the
  // form has closed.
  static Steps<> ReleaseLater(QPointer<ZT_GEN_Simulator> form);

  ZT_MainForm* mainForm_;
  NumericBox* txtAlarmNo_;
  UpDown* updAlarmNo_;
  NumericBox* txtDeviceNo_;
  UpDown* updDeviceNo_;
  NumericBox* txtPABXNo_;
  UpDown* updPABXNo_;
  QCheckBox* chkSendMessage_;
  NumericBox* txtPagerNo_;
  QLineEdit* txtMessage_;
  QCheckBox* chkRandomize_;
  QAction* randomizeAction_;
  Runtime::TimerId timer_ = 0;
  std::mt19937 rng_{std::random_device{}()};
};

}  // namespace orv
