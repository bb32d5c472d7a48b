// A COMP1 output whose equipment stops reading while a long page goes out:
// the line and its driver fill up, the rest of the page waits in the port's
// queue, and after five minutes without a byte taken the page fails. When the
// equipment reads again it finds no more of the failed page than its own end
// of the line had taken in before it stopped, and then the page that came
// after it, whole.
#include <sys/ioctl.h>

#include "protocols/input_fixture.h"

namespace orv::test {
namespace {

class FailedPageBytesTest : public InputTest {};

TEST_F(FailedPageBytesTest, TheEquipmentReadingAgainGetsOnlyThePageAfterTheFailedOne) {
  AddDevice(12);
  Open({InputPort(1, kProtocolComp1, "2")});
  const std::string folder = Folder("SerialOut/COM001");
  files::MakeDirs(folder);
  // Far more than the pseudo-terminal's buffers hold, in words.
  std::string failed;
  while (failed.size() < 40000) failed += "WARD " + std::to_string(failed.size()) + " ";
  WriteText(folder + "/001212345_PN000.NP5", failed + "\r\n");

  const clsSerialCommAPI& port = *gCommPorts[0];
  for (int k = 0; k < 100 && port.PendingOutput() == 0; ++k) Pass();
  ASSERT_GT(port.PendingOutput(), 0u) << "the line took the whole page";
  // Five minutes of passes on the simulated clock after the line stopped
  // carrying (a pseudo-terminal's side carries what it took at 9600 baud, some
  // 25 seconds), and the page fails.
  const std::string archive = data + "/MsgArchive/";
  for (int k = 0; k < 6800 && List(archive + "PageFailed").empty(); ++k) Pass();
  ASSERT_EQ(List(archive + "PageFailed").size(), 1u);
  EXPECT_NE(ErrorLog().find("the line took none of its bytes for 5 minutes"), std::string::npos) << ErrorLog();

  // What the equipment's own end of the line had taken in before it
  // stopped reading is its own (a pseudo-terminal's end keeps up to 4 KiB);
  // everything the server's side still held is gone with the page.
  int held = -1;
  ASSERT_EQ(::ioctl(Pty(1).master(), FIONREAD, &held), 0);
  EXPECT_LE(held, 4096);

  WriteText(folder + "/001212346_PN000.NP5", "SHORT PAGE\r\n");
  Passes(20);
  // The equipment reads again.
  const std::string got = Written(1, static_cast<size_t>(held) + std::string("SHORT PAGE\r").size());
  EXPECT_EQ(got.size(), static_cast<size_t>(held) + 11);
  EXPECT_EQ(got.substr(0, static_cast<size_t>(held)), failed.substr(0, static_cast<size_t>(held)));
  EXPECT_EQ(got.substr(static_cast<size_t>(held), 40), "SHORT PAGE\r");
  for (int k = 0; k < 100 && List(archive + "PageSent").empty(); ++k) Pass();
  EXPECT_EQ(List(archive + "PageSent").size(), 1u);
  EXPECT_EQ(Silence(1), "");
}

}  // namespace
}  // namespace orv::test
