// Pages keep going out while a window's message stands: a master sends the
// pages of its inbox to a pager on its PC card (the distributor one copy a
// second), and the user, by real clicks on the X server while the distributor
// is between two copies, opens a message and leaves it standing: File >
// Exit's question, the main window's Send with no device selected,
// Configure's Save refused for a Secondary Path that does not exist. The
// distributor goes on copying the pages to the card while it stands (the card
// itself, as always, waits while Configure is open); at the end every page
// has gone out on the card, once.
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <cstdio>

#include "core/ui/message_dialog.h"
#include "journeys/journey_fixture.h"
#include "queue/queue_files.h"
#include "support/window_manager.h"

namespace orv::test {
namespace {

constexpr int kPages = 12;
// Pages that go out while the message stands before the user answers it.
constexpr int kPagesWhileItStands = 4;

class PagesFlowJourneyTest;

struct Standing {
  const char* name;
  // What the user opens before the pages come (may be nothing).
  void (PagesFlowJourneyTest::*prepare)();
  // The clicks that open the message, each once the one before has done
  // its part (true when it was made).
  std::vector<bool (PagesFlowJourneyTest::*)()> clicks;
  const char* message;  // a part of the message's prompt
  int answer;
};
void PrintTo(const Standing& s, std::ostream* os) { *os << s.name; }

class PagesFlowJourneyTest : public NewDataFolderTest, public ::testing::WithParamInterface<Standing> {
 public:
  // The pages the card has sent so far, each with its text.
  std::vector<std::string> SentPages() const {
    std::vector<std::string> pages;
    const std::string card = test::ReadText(programDir.file("card1.txt"));
    size_t at = 0;
    while ((at = card.find("PAGE POCSAG", at)) != std::string::npos) {
      const size_t quote = card.find('"', at);
      const size_t end = quote == std::string::npos ? std::string::npos : card.find('"', quote + 1);
      if (end == std::string::npos) break;
      pages.push_back(card.substr(quote + 1, end - quote - 1));
      at = end;
    }
    return pages;
  }
  int PagesSent() const { return static_cast<int>(SentPages().size()); }
  // The pages the distributor has taken from the inbox (copied for the card).
  int PagesDistributed() const {
    int waiting = 0;
    for (const std::string& name : files::ListFiles(queuefiles::InboxFolder()))
      if (name.rfind("0004", 0) == 0 && name.find("_PN000.NP5") != std::string::npos) ++waiting;
    return kPages - waiting;
  }

  // Each page a whole file, renamed into the inbox as the queue writers do.
  void PutPages() {
    const std::string inbox = queuefiles::InboxFolder();
    ASSERT_FALSE(inbox.empty());
    for (int n = 1; n <= kPages; ++n) {
      const std::string number = std::to_string(n);
      const std::string name = "0004" + std::string(5 - number.size(), '0') + number + "_PN000.NP5";
      const std::string temp = inbox + "/.~tmp-" + name;
      test::WriteText(temp, "PAGE " + number + "^_-_^\r\n");
      ASSERT_EQ(::rename(temp.c_str(), (inbox + "/" + name).c_str()), 0) << name;
    }
  }

  // Clicks made on the X server, as a user's hand makes them.
  bool ClickFile() {
    for (QAction* a : form->menuBar()->actions())
      if (a->text().remove('&').trimmed() == "File") {
        fileMenu = a->menu();
        return ClickOnServer(form->menuBar(), form->menuBar()->actionGeometry(a).center());
      }
    ADD_FAILURE() << "no File menu";
    return true;
  }
  bool ClickExit() {
    if (!fileMenu || !fileMenu->isVisible()) return false;
    for (QAction* a : fileMenu->actions())
      if (a->text().remove('&').trimmed() == "Exit") return ClickOnServer(fileMenu, fileMenu->actionGeometry(a).center());
    ADD_FAILURE() << "no Exit entry";
    return true;
  }
  bool ClickSend() {
    QWidget* send = form->commandButton(Command::SendAlert);
    return ClickOnServer(send, send->rect().center());
  }
  bool ClickSave() {
    auto* bar = configure ? configure->findChild<QToolBar*>("tlbMenu") : nullptr;
    QAction* save = bar ? bar->findChild<QAction*>("cmdSave") : nullptr;
    QWidget* button = save ? bar->widgetForAction(save) : nullptr;
    if (!button) {
      ADD_FAILURE() << "no Save in Configure";
      return true;
    }
    return ClickOnServer(button, button->rect().center());
  }

  // What the user opens first.
  void NothingFirst() {}
  void NoDeviceSelected() {
    form->deviceList()->clearSelection();
    form->deviceList()->setCurrentIndex({});
  }
  // Configure open, the secondary server's queue asked for on a folder that
  // does not exist.
  void ConfigureWithAMissingSecondaryPath() {
    ClickMenu(form, "Setup", "Configure");
    configure = WindowNamed("ZT_GEN_Configure");
    ASSERT_NE(configure, nullptr);
    ASSERT_TRUE(test::WaitActive(configure));
    auto* remote = Find<QCheckBox>(configure, "chkUseRemote");
    ASSERT_NE(remote, nullptr);
    if (!remote->isChecked()) QTest::mouseClick(remote, Qt::LeftButton, {}, QPoint(6, remote->height() / 2));
    ASSERT_TRUE(remote->isChecked());
    ClickAndType(Find<QLineEdit>(configure, "txtPathRemote"), QString::fromStdString(root.file("no-such-secondary")));
    // Where the window manager has put it: the click lands on its Save.
    ASSERT_FALSE(WaitFramedByManager(configure).isEmpty());
    ASSERT_TRUE(test::WaitActive(configure));
  }

  QPointer<QMenu> fileMenu;
  QPointer<QWidget> configure;
};

TEST_P(PagesFlowJourneyTest, PagesGoOutWhileAMessageStands) {
  if (!WindowManagerRuns()) GTEST_SKIP() << "needs the X server with its window manager";
  const Standing& standing = GetParam();
  AddDevice({"0004", "Pager", "Night nurse", {{"cmbService", "PC Card TX 1"}}, {{"txtCapcode", "1234567"}}}, false);
  if (HasFatalFailure()) return;
  (this->*standing.prepare)();
  if (HasFatalFailure()) return;

  // The message, once it shows, stands until the distributor has taken
  // kPagesWhileItStands pages more (or 30 s, so that a message that holds
  // the pages ends).
  int sentAtShow = -1, sentWhileItStood = -1;
  auto shownAt = std::chrono::steady_clock::now();
  hand.onShown = [&](QWidget*) {
    if (sentAtShow >= 0) return;
    sentAtShow = PagesDistributed();
    shownAt = std::chrono::steady_clock::now();
  };
  hand.answers.insert(hand.answers.begin(), {standing.message, standing.answer, [&] {
                                               if (sentAtShow < 0) return false;
                                               const int now = PagesDistributed();
                                               if (now < sentAtShow + kPagesWhileItStands &&
                                                   std::chrono::steady_clock::now() - shownAt < 30s)
                                                 return false;
                                               sentWhileItStood = now - sentAtShow;
                                               return true;
                                             }});

  // The user's hand: once two pages have been taken (the distributor is
  // then between two copies), the clicks, one after the other. A timer of its
  // own, as a user acts whatever the program is doing.
  size_t nextClick = 0;
  QTimer user;
  user.setInterval(20);
  QObject::connect(&user, &QTimer::timeout, [&] {
    if (nextClick >= standing.clicks.size() || PagesDistributed() < 2) return;
    if ((this->*standing.clicks[nextClick])()) ++nextClick;
  });
  PutPages();
  if (HasFatalFailure()) return;
  user.start();

  ASSERT_TRUE(RunUntil([&] { return sentWhileItStood >= 0 && !MessageDialogOpen(); }, 90s))
      << "clicks made: " << nextClick << (configure ? (configure->isVisible() ? " configure open" : " configure hidden") : "")
      << " distributed " << PagesDistributed() << " active " << NameOf(QApplication::activeWindow())
      << " modal " << NameOf(QApplication::activeModalWidget()) << "; messages: " << ::testing::PrintToString(hand.seen);
  user.stop();
  EXPECT_GE(sentWhileItStood, kPagesWhileItStands) << "pages taken while the message stood";

  // Every page goes out on the card, once (after Configure is left).
  if (configure) CloseByToolButton(configure, "cmdCancel");
  ASSERT_TRUE(RunUntil([&] { return PagesSent() >= kPages; }, 60s)) << PagesSent();
  std::map<std::string, int> times;
  for (const std::string& text : SentPages()) ++times[text];
  for (int n = 1; n <= kPages; ++n) EXPECT_EQ(times["PAGE " + std::to_string(n)], 1) << n;
  EXPECT_EQ(ended, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, PagesFlowJourneyTest,
    ::testing::Values(
        Standing{"ExitQuestion", &PagesFlowJourneyTest::NothingFirst,
                 {&PagesFlowJourneyTest::ClickFile, &PagesFlowJourneyTest::ClickExit},
                 "Are you sure you want to continue", kMsgNo},
        Standing{"SendWithNoDeviceSelected", &PagesFlowJourneyTest::NoDeviceSelected,
                 {&PagesFlowJourneyTest::ClickSend}, "No devices were selected", kMsgOk},
        Standing{"RefusedSave", &PagesFlowJourneyTest::ConfigureWithAMissingSecondaryPath,
                 {&PagesFlowJourneyTest::ClickSave}, "Valid path is required for Secondary", kMsgOk}),
    [](const ::testing::TestParamInfo<Standing>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orv::test
