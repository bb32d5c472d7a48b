#include "queue/queue_files.h"

#include <gtest/gtest.h>

#include "queue_fixture.h"

namespace orv::test {
namespace {

using QueueFiles = QueueTest;

TEST_F(QueueFiles, FirstLineReadStopsNearTheBoundWhateverTheFileSize) {
  struct Case {
    size_t length;
    bool ended;  // a CR follows the line
    bool cut;
  } cases[] = {{queuefiles::kMaxFirstLine, true, false},
               {queuefiles::kMaxFirstLine + 1, true, true},
               {queuefiles::kMaxFirstLine, false, false},
               {3 * queuefiles::kMaxFirstLine, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    WriteText(Inbox() + "/f.NP5", std::string(c.length, 'a') + (c.ended ? "\r\nmore" : ""));
    bool cut = !c.cut;
    std::string line = queuefiles::ReadFirstLine(Inbox() + "/f.NP5", &cut);
    EXPECT_EQ(cut, c.cut);
    EXPECT_EQ(line.size(), std::min(c.length, queuefiles::kMaxFirstLine));
  }
}

TEST_F(QueueFiles, WritersGiveUpWhenEveryNameIsTaken) {
  WriteText(Inbox() + "/000100001_PN000.NP5", "taken\r\n");
  auto always = [](const std::string&) { return std::string("000100001_PN000.NP5"); };
  try {
    queuefiles::PickFreeName(Inbox(), always);
    FAIL() << "a name was found";
  } catch (const vb::VbException& e) {
    EXPECT_EQ(e.error.number, 58);
  }
  EXPECT_THROW(queuefiles::ClaimAndWrite(Inbox(), always, std::string("x\r\n")), vb::VbException);
  EXPECT_EQ(ReadText(Inbox() + "/000100001_PN000.NP5"), "taken\r\n");
  EXPECT_EQ(List(Inbox()), (std::vector<std::string>{"000100001_PN000.NP5"})) << "no temporary file is left";
}

}  // namespace
}  // namespace orv::test
