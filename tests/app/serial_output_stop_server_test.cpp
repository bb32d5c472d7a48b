// A COMP1 output of the running server program at 1200 baud, whose equipment
// reads only after the server has stopped (SIGTERM): the first page (about
// 8 KB) is all with the port's driver, the second (20 KB) is taken next and
// waits behind it. The equipment then gets the first page whole and nothing
// of the second; the first is archived as sent, and the second waits on disk
// under its queue name for the next start.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/server_files.h"
#include "app/server_process.h"
#include "core/files.h"
#include "core/installation.h"
#include "records/code_tables.h"
#include "records/config_records.h"
#include "records/device.h"
#include "support/device_records.h"
#include "support/port_rig.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::ArchiveLines;
using test::Eventually;

std::string Words(const char* word, size_t size) {
  std::string text;
  for (int k = 0; text.size() < size; ++k) text += std::string(word) + " " + std::to_string(k) + " ";
  return text;
}

TEST(SerialOutputStopServerTest, AStopLetsThePageWithTheDriverLeaveWholeAndKeepsThePageBehindIt) {
  test::TempDir dir;
  test::PtyPair line;
  ASSERT_TRUE(line.ok());
  DeviceRecord pager = test::ActiveDevice(12, "S", "4", "1");
  pager.SendViaPort = 1;
  ASSERT_TRUE(test::WriteServerFolder(dir.path(), {pager}));
  PortSettingsRecord port = test::SerialPortRecord(1, kProtocolComp1, "2");
  port.Speed = "2";  // 1200 baud: the first page takes about a minute on the line
  const auto bytes = port.ToBytes();
  test::WriteBytes(dir.file("System/CfgCOM.DBS"), std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size()));
  test::WriteText(dir.file(kInstallationFileName),
                  "[Installation]\nMaxSerialPorts=4\n[SerialPorts]\nCOM1=" + line.path() + "\n");
  const std::string folder = dir.file("MsgQueue/SerialOut/COM001");
  files::MakeDirs(folder);
  const std::string first = Words("ONE", 7980), second = Words("TWO", 20000);

  test::ServerProcess server(dir.path());
  ASSERT_TRUE(server.WaitFor("(Master - Active)")) << server.err();
  for (const auto& [name, text] : {std::pair{"001212345_PN000.NP5", first}, std::pair{"001212346_PN000.NP5", second}}) {
    test::WriteText(dir.file("page.tmp"), text + "\r\n");
    ASSERT_EQ(std::rename(dir.file("page.tmp").c_str(), (folder + "/" + name).c_str()), 0);
  }
  // The second page is taken while the first is with the driver.
  ASSERT_TRUE(Eventually([&] { return files::Exists(folder + "/.InHand.001212346_PN000.NP5"); }, 30s))
      << files::ListFiles(folder).size();
  EXPECT_EQ(server.Stop(), 0) << server.err();

  // The equipment reads now.
  const std::string got = line.Receive(first.size() + 2, 2000);
  EXPECT_EQ(got.size(), first.size() + 1);
  EXPECT_TRUE(got == first + "\r") << "the equipment got " << got.size() << " bytes";
  EXPECT_EQ(ArchiveLines(dir.file("MsgArchive/PageSent")).size(), 1u);
  EXPECT_TRUE(ArchiveLines(dir.file("MsgArchive/PageFailed")).empty());
  EXPECT_EQ(files::ListFiles(folder), std::vector<std::string>{"001212346_PN000.NP5"});
}

}  // namespace
}  // namespace orv
