// A serial output whose port is gone once it has taken a page (the reader let
// window messages run, and the port table was built anew smaller meanwhile)
// hands the page back to its folder under its queue name, to be taken again:
// no archive line, nothing left in hand.
#include "protocols/input_fixture.h"
#include "queue/pages_in_hand.h"

namespace orv::test {
namespace {

struct Output {
  const char* name;
  int protocol;
  const char* commType;
  const char* folder;   // under MsgQueue
  const char* service;  // of the device paged
};

void PrintTo(const Output& o, std::ostream* os) { *os << o.name; }

class PortGoneTest : public InputTest, public ::testing::WithParamInterface<Output> {};

TEST_P(PortGoneTest, APageTakenByAnOutputWhosePortIsGoneGoesBack) {
  const Output& o = GetParam();
  Save(Device(12, "4", "2", o.service));
  Open({InputPort(1, o.protocol, o.commType)});
  // (A Widearea port serves its folder once its modem has answered the probe.)
  gPortStates[0].DeviceDetected = true;
  const std::string folder = Folder(o.folder);
  files::MakeDirs(folder);
  WriteText(folder + "/001212345_PN000.NP5", "WARD 3\r\n");
  // While the port reads its folder (it is busy then), the port table goes.
  std::function<void()> watch = [&] {
    if (!gPortStates.empty() && gPortStates[0].Busy)
      gPortStates.clear();
    else if (!gPortStates.empty())
      runtime().post(watch);
  };
  runtime().post(watch);
  for (int k = 0; k < 200 && !gPortStates.empty(); ++k) Pass();
  ASSERT_TRUE(gPortStates.empty()) << "the port never read its folder; it wrote: " << Silence(1);
  EXPECT_EQ(List(folder), std::vector<std::string>{"001212345_PN000.NP5"});
  EXPECT_EQ(FirstLine(folder + "/001212345_PN000.NP5"), "WARD 3");
  EXPECT_TRUE(List(data + "/MsgArchive/PageSent").empty());
  EXPECT_TRUE(List(data + "/MsgArchive/PageFailed").empty());
  EXPECT_NE(ErrorLog().find("Queue file 001212345_PN000.NP5 was taken by an output that did not end it; handed out "
                            "again."),
            std::string::npos)
      << ErrorLog();
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, PortGoneTest,
    ::testing::Values(Output{"LeasedLine", kProtocolLeasedLine, "1", "Leased", "L"},
                      Output{"Widearea", kProtocolWidearea, "1", "Widearea", "W"},
                      Output{"TNPP", kProtocolTnpp, "1", "TNPP", "N"},
                      Output{"SerialOutput", kProtocolComp1, "2", "SerialOut/COM001", "S"},
                      Output{"Siren", kProtocolAmericanSignal, "2", "SerialOut/COM001", "S"},
                      Output{"LocalTX", kProtocolLocalTx, "2", "SerialOut/COM001", "T"}),
    [](const ::testing::TestParamInfo<Output>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orv::test
