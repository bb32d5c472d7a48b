// The rule on answers that come after their exchange was judged unanswered
// holds for a driver that leaves it out: a driver that takes its next page
// at once, without asking whether an answer may still come late, finds the
// page's bytes held in the one write of a page's bytes until 10 s after the
// judgement, while its exchange waits, and the late answer, dropped where the
// port reads, decides no page.
#include <chrono>
#include <string>

#include "protocols/handlers.h"
#include "protocols/input_fixture.h"
#include "protocols/line_input.h"
#include "protocols/serial_ports.h"
#include "queue/readers.h"

namespace orv::test {
namespace {

using namespace std::chrono_literals;

constexpr int16_t kWaitTicks = 40;

// A page line, its "*" awaited 2 s; the port's next page taken as soon as
// the last is judged.
void DriverWithoutTheRule(int portIndex) {
  PortState* st = EnterHandler(portIndex);
  if (!st || !IsOutputPortIndex(portIndex)) return;
  if (st->State == 0) {
    QueueMessage m;
    if (!GetNextSerialOutMessage(m, portIndex)) return;
    st = PortAt(portIndex);
    st->QueueFile = QueueFileOf(m);
    st->DeviceID = m.DeviceID;
    st->MessageText = m.Text;
    st->Source = m.Source;
    BeginExchange(portIndex);
    WritePageBytes(portIndex, "P" + m.Text + "\r");
    st->Ticks = 0;
    st->State = 1;
    return;
  }
  if (st->Ticks <= kWaitTicks) return;
  st->State = 0;
  const std::string answer = std::exchange(st->LineBuffer, std::string());
  if (answer.rfind('*', 0) == 0) return PortPageSent(PageInHand(*st), st->MessageText);
  ExchangeUnanswered(portIndex, std::chrono::milliseconds(kWaitTicks * 50));
  FailPortPage(portIndex, st->QueueFile, st->DeviceID, st->MessageText, FailureReason::kDeviceNA, "no answer");
}

class LateAnswerTest : public InputTest {};

TEST_F(LateAnswerTest, ADriverThatTakesItsNextPageAtOnceStillSendsItOnlyOnceNoAnswerCanComeLate) {
  AddDevice(12);
  protocolHandlers()[kProtocolHarbeck].handler = DriverWithoutTheRule;
  Open({InputPort(1, kProtocolHarbeck, "2")});
  const std::string folder = Folder("SerialOut/COM001");
  files::MakeDirs(folder);
  WriteText(folder + "/001200001_PN000.NP5", "FIRST\r\n");
  WriteText(folder + "/001200002_PN000.NP5", "SECOND\r\n");

  EXPECT_EQ(Written(1, 7), "PFIRST\r");
  Passes(kWaitTicks + 2);  // judged unanswered; the next page is taken at once
  // Its "*" comes 3 s after the line, while the second page's bytes wait.
  Passes(17);
  Arrive(1, "*\r");
  Passes(150);
  EXPECT_EQ(Silence(1), "") << "a page's bytes went while an answer could still come late";
  EXPECT_EQ(gPortStates[0].State, 1) << "the second page is the driver's";
  // 10 s after the judgement the second page's line goes, and the driver
  // waits its whole wait for the answer from then.
  Passes(25);
  EXPECT_EQ(Written(1, 8, 10), "PSECOND\r");
  Passes(kWaitTicks - 5);
  Arrive(1, "*\r");
  Passes(10);

  const std::string archive = data + "/MsgArchive/";
  EXPECT_EQ(List(archive + "PageFailed").size(), 1u);
  EXPECT_EQ(List(archive + "PageSent").size(), 1u);
  EXPECT_NE(ErrorLog().find("Queue file 001200001_PN000.NP5 was not sent"), std::string::npos) << ErrorLog();
  EXPECT_EQ(ErrorLog().find("Queue file 001200002_PN000.NP5 was not sent"), std::string::npos) << ErrorLog();
  EXPECT_NE(ErrorLog().find("Input after its exchange was judged, answering none; dropped: *<13>"), std::string::npos)
      << ErrorLog();
}

}  // namespace
}  // namespace orv::test
