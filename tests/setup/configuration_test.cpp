// The configuration apply and its checks on temporary folders, answered by
// the simulated runtime's message script.
#include "setup/configuration.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "console/lifecycle.h"
#include "console/status_line.h"
#include "core/files.h"
#include "core/folder_probe.h"
#include "queue/pages_in_hand.h"
#include "core/globals.h"
#include "core/installation.h"
#include "core/message.h"
#include "core/vb.h"
#include "core/windows1252.h"
#include "core/registry.h"
#include "core/server_state.h"
#include "core/settings.h"
#include "core/timers.h"
#include "protocols/serial_ports.h"
#include "queue/distributor.h"
#include "queue/page_owner.h"
#include "queue/pccard.h"
#include "queue/queue_files.h"
#include "queue/standby_markers.h"
#include "queue/whole_move.h"
#include "records/code_tables.h"
#include "records/device.h"
#include "alerts/device_fixture.h"
#include "app/hanging_share.h"
#include "records/record_fixtures.h"
#include "support/device_records.h"
#include "support/port_rig.h"
#include "support/temp_folder.h"
#include "support/test_support.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ConfigurationTest : public test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    queuefiles::formerFolderLook() = ListFolderLook;
    // The settings as the program loads them at start-up.
    ASSERT_TRUE(LoadSystemSettings());
    ctx.selectTab = [this](int tab) { tabs.push_back(tab); };
    ctx.focus = [this](ConfigField f) { focus = f; };
    ctx.setBusy = [this](bool busy) { busyCalls.push_back(busy); };
    ctx.closeDialog = [this] { ++closed; };
    ctx.startDevices = [this](bool init) {
      starts.push_back(init);
      return true;
    };
    ctx.setTitle = [this](const std::string& t) { title = t; };
    ctx.exitApplication = [this] { ++exits; };
    ctx.setupMenus = [this] { ++menus; };
  }

  // The dialog as an empty program folder fills it; it is the baseline of
  // Save, as the window takes it once loaded.
  ConfigValues Fresh() {
    ConfigValues v = LoadConfigurationValues();
    shown = v;
    ctx.shown = &shown;
    return v;
  }

  // The dialog of a master running on the data folder former, as the
  // settings file names it.
  ConfigValues RunningOn(const std::string& former) {
    gIsMasterServer = true;
    gSystemSettings.Master = true;
    gSystemSettings.Folder = former;
    EXPECT_TRUE(SaveSystemSettings());
    gDatabasePath = former;
    return Fresh();
  }

  // The same, its queue holding three pages: one in hand of the TNPP output,
  // a copy waiting in the COM001 folder and a queue file of the inbox.
  ConfigValues RunningWithPagesOn(const std::string& former) {
    const std::string q = former + "/MsgQueue";
    for (const char* sub : {"/TNPP", "/SerialOut/COM001"}) fs::create_directories(q + sub);
    ConfigValues v = RunningOn(former);
    const std::string inHand = q + "/TNPP/001212345_PN000.NP5";
    test::WriteText(inHand, "in hand\r\n");
    EXPECT_TRUE(TakePageInHand(inHand, "ID91"));
    test::WriteText(q + "/SerialOut/COM001/000912345_PN000.NP5", "waiting\r\n");
    test::WriteText(q + "/001233333_PN000.NP5", "inbox\r\n");
    return v;
  }

  std::string LastPrompt() const { return sim.messages.empty() ? "" : sim.messages.back().prompt; }

  // The Save of v run in a child process that is killed at the count-th
  // call of the move's step (MoveStepHook), as the server killed there.
  void SaveKilledAt(const ConfigValues& v, const char* step, int count) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int calls = 0;
      queuefiles::MoveStepHook() = [&](const char* at) {
        if (std::string(at) == step && ++calls == count) ::raise(SIGKILL);
      };
      ConfigValues saved = v;
      SaveConfiguration(saved, ctx);
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the Save ran unkilled";
  }

  ConfigureContext ctx;
  ConfigValues shown;
  std::vector<int> tabs;
  ConfigField focus = ConfigField::None;
  std::vector<bool> busyCalls;
  int closed = 0, exits = 0, menus = 0;
  std::vector<bool> starts;
  std::string title;
  test::TempDir root;
};

TEST_F(ConfigurationTest, FirstSaveOnAnEmptyProgramFolderCreatesTheTreeAndTheDeviceFileAndStartsTheDevices) {
  gIsMasterServer = true;
  ConfigValues v = Fresh();
  EXPECT_EQ(v.path, gProgramFolder);  // an unconfigured server offers its program folder
  EXPECT_TRUE(v.checkQueue);
  EXPECT_EQ(v.networkAlertTime, "015");
  EXPECT_EQ(v.dialoutRings, "06");
  EXPECT_EQ(v.maxWAPages, "1");
  EXPECT_EQ(v.noActivityTime, "0180");
  EXPECT_EQ(v.adminDevice, "");
  EXPECT_EQ(v.password, "");

  std::string data = root.file("data");
  v.path = "  " + data + "\\/ ";
  v.networkAlert = true;
  v.networkAlertTime = "999";
  sim.replies = {kMsgYes};  // create the folder
  ASSERT_TRUE(SaveConfiguration(v, ctx));
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt, "Folder does not exist. Do you want to create the " + data + " folder ?");
  EXPECT_EQ(sim.messages[0].buttons, 4);
  EXPECT_EQ(sim.messages[0].defaultButton, kMsgYes);
  EXPECT_EQ(sim.messages[0].icon, kIconQuestion);

  for (const char* f : {"System", "Global", "MsgArchive/PageSent", "MsgArchive/Supervision", "MsgQueue/PCCardTX/TX4",
                        "MsgQueue/Email", "Global/NetworkAlert", "MsgVoice"})
    EXPECT_TRUE(fs::is_directory(data + "/" + f)) << f;
  EXPECT_EQ(fs::file_size(data + "/Devices.DBS"), 9999u * DeviceRecord::kSize);
  EXPECT_EQ(test::ReadText(data + "/Mode.txt").substr(0, 1), "1");
  EXPECT_TRUE(fs::exists(data + "/Status.txt"));
  EXPECT_TRUE(gDatabaseExists);
  EXPECT_EQ(gDatabasePath, data);
  EXPECT_EQ(starts, std::vector<bool>{true});
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(menus, 1);
  EXPECT_EQ(exits, 0);
  EXPECT_EQ(title.substr(title.size() - 18), " (Master - Active)");
  EXPECT_EQ(sim.timerInterval(gNetworkAlertTimerID), 999000);

  // The settings file holds the new folder and the computed fields.
  gSystemSettings = SystemSettings{};
  ASSERT_TRUE(LoadSystemSettings());
  EXPECT_EQ(gSystemSettings.Folder, data);
  EXPECT_EQ(gSystemSettings.NetworkAlertMonitoringTime, 999);
  EXPECT_EQ(gSystemSettings.ScheduledEventsFile, data + "/System/PPM_Events.DBS");
  EXPECT_NEAR(gSystemSettings.SupervisionEnd - gSystemSettings.SupervisionStart, 1.0 / 1440, 1e-9);
}

TEST_F(ConfigurationTest, AMissingParentFailsTheSaveBeforeAnythingIsWrittenAndCreatesNothing) {
  ConfigValues v = Fresh();
  const std::string settingsBefore = test::ReadText(SettingsFilePath());
  std::string data = root.file("missing/data");
  v.path = data;
  sim.replies = {kMsgYes};
  EXPECT_FALSE(SaveConfiguration(v, ctx));
  EXPECT_EQ(LastPrompt(),
            "Unable to create working folders. Please confirm that you have the appropriate access permissions.\r\n" +
                data + " cannot be made: its parent folder " + root.file("missing") + " does not exist.");
  EXPECT_FALSE(fs::exists(root.file("missing")));
  EXPECT_NE(test::ReadText(programDir.file(gAppName + ".log"))
                .find("Configure's Save changed nothing: " + data + " cannot be made: its parent folder " +
                      root.file("missing") + " does not exist."),
            std::string::npos);
  EXPECT_FALSE(gDatabaseExists);
  EXPECT_EQ(focus, ConfigField::DatabasePath);
  EXPECT_EQ(closed, 0);
  EXPECT_TRUE(starts.empty());
  EXPECT_EQ(busyCalls, (std::vector<bool>{true, false}));
  EXPECT_TRUE(test::ReadText(SettingsFilePath()) == settingsBefore) << "the settings file changed";
}

// A Save whose new data folder cannot take it changes nothing: not the
// settings file, not the running folder, not the page a port holds in the
// former one; the message names the folder and why. A corrected Save then
// moves the pages of the real former folder.
TEST_F(ConfigurationTest, ASaveToAFolderThatCannotBeWrittenOrMadeChangesNothing) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string& next)> spoil;  // answers the folder named
    std::function<void(const std::string& next)> mend;
    std::string why;
  };
  const std::string former = root.file("former");
  fs::create_directories(former + "/MsgQueue/TNPP");
  const std::string plain = root.file("plain");
  test::WriteText(plain, "a file, not a folder");
  const Case cases[] = {
      {"its queue folder is immutable",
       [](const std::string& next) {
         fs::create_directories(next + "/MsgQueue");
         return test::SetImmutable(next + "/MsgQueue", true) ? next + "/MsgQueue" : std::string();
       },
       [](const std::string& next) { test::SetImmutable(next + "/MsgQueue", false); },
       " cannot be written (Path/File access error)."},
      {"it lies under a plain file", [&](const std::string&) { return plain + "/data"; },
       [&](const std::string&) { fs::remove(plain); }, " cannot be made: " + plain + " is not a folder."},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string next = root.file("next" + std::to_string(++n));
    ConfigValues v = RunningOn(former);
    const std::string page = former + "/MsgQueue/TNPP/001212345_PN000.NP5";
    test::WriteText(page, "held\r\n");
    ASSERT_TRUE(TakePageInHand(page, "ID91"));
    const std::string settingsBefore = test::ReadText(SettingsFilePath());
    const std::string named = c.spoil(next);
    if (named.empty()) GTEST_SKIP() << "the immutable flag cannot be set here";
    const std::string target = named.find(plain) == 0 ? named : next;
    v.path = target;
    sim.replies = {kMsgYes};  // create the folder
    EXPECT_FALSE(SaveConfiguration(v, ctx));
    EXPECT_NE(LastPrompt().find(named), std::string::npos) << LastPrompt();
    EXPECT_NE(LastPrompt().find(c.why), std::string::npos) << LastPrompt();
    EXPECT_EQ(gDatabasePath, former);
    EXPECT_TRUE(test::ReadText(SettingsFilePath()) == settingsBefore) << "the settings file changed";
    EXPECT_TRUE(IsPageInHand(page)) << "the page was handed back";
    EXPECT_TRUE(starts.empty());
    EXPECT_EQ(closed, 0);

    // Corrected, the Save takes the real former folder for the former one.
    c.mend(next);
    ReturnPagesInHand([](const std::string&) { return true; });  // its port gives it back at the rebuild
    fs::create_directories(next);
    v.path = next;
    ASSERT_TRUE(SaveConfiguration(v, ctx));
    EXPECT_EQ(gDatabasePath, next);
    EXPECT_TRUE(files::ListFiles(former + "/MsgQueue/TNPP").empty());
    EXPECT_EQ(files::ListFiles(next + "/MsgQueue/TNPP"), std::vector<std::string>{"001212345_PN000.NP5"});
    EXPECT_EQ(StatusMessage(), "Data folder changed: 0 queue file(s) of the inbox, 1 waiting in service folders, 0 "
                               "in hand of the former " + former + "/MsgQueue moved into " + next + "/MsgQueue.");
    fs::remove(next + "/MsgQueue/TNPP/001212345_PN000.NP5");
    starts.clear();
    closed = 0;
  }
}

TEST_F(ConfigurationTest, BadDatabasePathsAreRefusedOnTheFirstTab) {
  struct Case {
    std::string path;
    std::string expectBox;
    std::string prompt = "Path is not valid. Please confirm database location.";
    int icon = kIconCritical;
  };
  // A name longer than the file system takes is longer than the setting
  // holds too: it is refused before the file system is asked.
  std::string longName(300, 'x');
  const std::string longPath = root.path() + "/" + longName;
  for (const Case& c : std::vector<Case>{
           {"   ", ""},
           {" \\\\/ ", ""},
           {"relative/data", "relative/data"},
           {longPath, longPath,
            "The Database Path is too long to be stored: it takes " + std::to_string(longPath.size()) +
                " bytes, and the settings hold 250. Please choose a shorter path.",
            kIconExclamation}}) {
    ConfigValues v = Fresh();
    v.path = c.path;
    sim.messages.clear();
    tabs.clear();
    EXPECT_FALSE(ValidateConfiguration(v, ctx)) << c.path;
    EXPECT_EQ(v.path, c.expectBox);
    ASSERT_EQ(sim.messages.size(), 1u) << c.path;
    EXPECT_EQ(LastPrompt(), c.prompt);
    EXPECT_EQ(sim.messages.back().icon, c.icon);
    EXPECT_EQ(tabs, std::vector<int>{kTabDatabaseLocation});
    EXPECT_EQ(focus, ConfigField::DatabasePath);
  }
}

TEST_F(ConfigurationTest, TheChecksRunInOrderWithTheirTabsAndFocus) {
  std::string data = root.path();
  std::string callFile = root.file("call.txt");
  test::WriteText(callFile, "x");
  struct Case {
    std::function<void(ConfigValues&)> change;
    std::string prompt;
    int icon;
    int tab;
    ConfigField focus;
  };
  const std::string secondary =
      "Path does not exists or database file not found in this location. Valid path is required for Secondary "
      "Server activities. \r\nPlease confirm database location or cancel Secondary Server activities.";
  std::vector<Case> cases = {
      {[](ConfigValues& v) { v.autoSwitch = true; }, secondary, kIconCritical, 0, ConfigField::SecondaryPath},
      {[&](ConfigValues& v) {
         v.backup = true;
         v.pathRemote = data;  // no Devices.DBS there
       },
       secondary, kIconCritical, 0, ConfigField::SecondaryPath},
      {[&](ConfigValues& v) { v.audioAlertFile = data + "/none.wav"; },
       "File does not exists. Please confirm Audio Alert file location.", kIconCritical, 1,
       ConfigField::AudioAlertFile},
      {[](ConfigValues& v) {
         v.callSign = true;
         v.callSignDevice = "";
       },
       "Please specify Call Sign device or uncheck Call Sign option.", kIconCritical, 4, ConfigField::CallSignDevice},
      {[](ConfigValues& v) {
         v.callSign = true;
         v.callSignDevice = "0012";
         v.callSignFile = "  ";
       },
       "Please specify Call Sign file or uncheck Call Sign option.", kIconCritical, 4, ConfigField::CallSignFile},
      {[&](ConfigValues& v) {
         v.callSign = true;
         v.callSignDevice = "0012";
         v.callSignFile = data + "/gone.txt";
       },
       "File does not exists. Please confirm Call Sign file location.", kIconCritical, 4, ConfigField::CallSignFile},
      {[](ConfigValues& v) {
         v.noActivity = true;
         v.noActivityMessage = "   ";
       },
       "Please specify Message or uncheck No Activity Warning option.", kIconCritical, 6,
       ConfigField::NoActivityMessage},
      {[](ConfigValues& v) {
         v.deviceIDFrom = "0200";
         v.deviceIDTo = "0100";
       },
       "To Device ID can not be smaller than From Device ID. Please confirm Device ID.", kIconExclamation, 5,
       ConfigField::DeviceIDTo},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    ConfigValues v = Fresh();
    v.path = data;
    cases[i].change(v);
    sim.messages.clear();
    tabs.clear();
    EXPECT_FALSE(ValidateConfiguration(v, ctx)) << i;
    ASSERT_EQ(sim.messages.size(), 1u) << i;
    EXPECT_EQ(LastPrompt(), cases[i].prompt) << i;
    EXPECT_EQ(sim.messages.back().icon, cases[i].icon) << i;
    EXPECT_EQ(sim.messages.back().buttons, 0) << i;
    EXPECT_EQ(tabs, std::vector<int>{cases[i].tab}) << i;
    EXPECT_EQ(focus, cases[i].focus) << i;
  }
  // Passing values: equal device IDs, a call sign with its file, secondary
  // boxes off with an empty secondary path.
  ConfigValues v = Fresh();
  v.path = data;
  v.deviceIDFrom = v.deviceIDTo = "0100";
  v.callSign = true;
  v.callSignDevice = "0012";
  v.callSignFile = callFile;
  sim.messages.clear();
  EXPECT_TRUE(ValidateConfiguration(v, ctx));
  EXPECT_TRUE(sim.messages.empty());
}

TEST_F(ConfigurationTest, RoleQuestionsComparePathsAndRoles) {
  std::string data = root.file("a"), remote = root.file("b");
  fs::create_directories(data);
  fs::create_directories(remote);
  WriteModeFile(remote, kModeActiveMaster);

  // A standby that took over: back to standby (Yes) keeps Master False,
  // removes Status.txt and ends the program after the title and Mode.txt.
  gIsMasterServer = false;
  gSystemSettings.Master = false;
  SaveSystemSettings();
  gIsMasterServer = true;  // took over before the dialog opened
  ConfigValues v = Fresh();
  EXPECT_FALSE(v.master);
  gDatabasePath = data;
  test::WriteText(data + "/Status.txt", "");
  v.path = data;
  v.pathRemote = remote;
  sim.replies = {kMsgYes, kMsgOk};
  ASSERT_TRUE(UpdateConfiguration(v, ctx));
  ASSERT_EQ(sim.messages.size(), 2u);
  EXPECT_EQ(sim.messages[0].prompt,
            "Disabling Master System will terminate all system activities from this computer. You will be able to "
            "manage databases and generate reports only.\r\nAre you sure you want to continue ? ");
  EXPECT_EQ(sim.messages[0].defaultButton, kMsgNo);
  EXPECT_EQ(sim.messages[0].icon, kIconExclamation);
  EXPECT_EQ(sim.messages[1].prompt,
            "Orvanta-Server has to be restarted for changes to take effect. \r\nOrvanta-Server will close now.");
  EXPECT_FALSE(fs::exists(data + "/Status.txt"));
  EXPECT_EQ(test::ReadText(remote + "/Mode.txt").substr(0, 1), "2");
  EXPECT_EQ(title.substr(title.size() - 21), " (Slave - Non Active)");
  EXPECT_TRUE(starts.empty());
  EXPECT_EQ(exits, 1);

  // A master that stepped down: check 10 answered No unchecks the box and
  // stops; the second save keeps the standby without a restart.
  gIsMasterServer = false;
  WriteModeFile(remote, kModeActiveMaster);  // the partner works as master
  exits = 0;
  v.master = true;
  sim.messages.clear();
  sim.replies = {kMsgNo};
  EXPECT_FALSE(UpdateConfiguration(v, ctx));
  EXPECT_EQ(sim.messages[0].prompt,
            "The system detects that there already might be an active Master System. There should be only one "
            "Master System at the same time.\r\nAre you sure you want to continue ? ");
  EXPECT_EQ(sim.messages[0].icon, kIconQuestion);
  EXPECT_FALSE(v.master);
  EXPECT_EQ(focus, ConfigField::MasterSystem);
  EXPECT_EQ(tabs.back(), kTabSystemSettings);
  EXPECT_TRUE(UpdateConfiguration(v, ctx));
  EXPECT_EQ(exits, 0);
  EXPECT_EQ(starts, std::vector<bool>{true});
  EXPECT_FALSE(gSystemSettings.Master);
}

// Every file below folder (hidden ones too), as paths relative to it.
std::multiset<std::string> FilesBelow(const std::string& folder) {
  std::multiset<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) out.insert(it->path().string().substr(folder.size() + 1));
  return out;
}

// A small file system of its own (tmpfs), mounted for one test and unmounted
// after it; ok() is false when this run cannot mount one.
class SmallFileSystem {
 public:
  SmallFileSystem(std::string folder, const char* size) : folder_(std::move(folder)) {
    fs::create_directories(folder_);
    ok_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (ok_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool ok() const { return ok_; }
  // Takes every byte left (the file grows until the disk is full).
  void Fill() const {
    const int fd = ::open((folder_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const std::string block(64 * 1024, 'x');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    while (fd >= 0 && ::write(fd, block.data(), 1) > 0) {
    }
    if (fd >= 0) ::close(fd);
  }

 private:
  std::string folder_;
  bool ok_ = false;
};

// A change of data folder moves every page or changes nothing. A service
// folder of the new tree that cannot be written, or a new folder on a full
// disk, stops the Save before it applies: the settings file, the running
// folder and the pages stay (a port's page in hand, a copy waiting in a
// service folder, a queue file of the inbox), nothing of the move is left in
// the new folder, and the message names the folder or page and the cause.
// A corrected Save then takes the real former folder's pages, each once.
TEST_F(ConfigurationTest, ASaveWhosePagesCannotAllBePlacedChangesNothing) {
  struct Case {
    const char* what;
    // Spoils the new folder next; empty when this run cannot.
    std::function<std::string(const std::string& next)> spoil;
    std::function<void(const std::string& next)> mend;
    std::vector<std::string> named;  // in the message
  };
  std::unique_ptr<SmallFileSystem> small;
  const std::string former = root.file("former");
  const std::string q = former + "/MsgQueue";
  const Case cases[] = {
      {"a serial port folder of the new tree is immutable",
       [](const std::string& next) {
         fs::create_directories(next + "/MsgQueue/SerialOut/COM001");
         return test::SetImmutable(next + "/MsgQueue/SerialOut/COM001", true) ? std::string("chattr") : std::string();
       },
       [](const std::string& next) { test::SetImmutable(next + "/MsgQueue/SerialOut/COM001", false); },
       {"/MsgQueue/SerialOut/COM001 cannot be written (Path/File access error)."}},
      {"the new folder is on a full disk",
       [&](const std::string& next) {
         small = std::make_unique<SmallFileSystem>(next, "8m");
         if (!small->ok()) return std::string();
         CreateDataFolderTree(next);
         test::WriteText(next + "/Devices.DBS", std::string(9999 * DeviceRecord::kSize, '\0'));
         small->Fill();
         return std::string("tmpfs");
       },
       [&](const std::string&) { small.reset(); },
       {"Unable to move the pages of the former data folder into the new one; nothing was changed.",
        " cannot be placed into ", ": the disk is full (Err #:61 - Disk full)."}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string next = root.file("next" + std::to_string(++n));
    ConfigValues v = RunningWithPagesOn(former);
    const std::string inHand = q + "/TNPP/001212345_PN000.NP5";
    const std::string settingsBefore = test::ReadText(SettingsFilePath());
    const std::string spoiled = c.spoil(next);
    if (spoiled.empty()) {
      std::cout << "[  SKIPPED ] " << c.what << ": this run cannot " << (n == 1 ? "set the immutable flag" : "mount a tmpfs")
                << "\n";
      continue;
    }
    const std::multiset<std::string> nextBefore = FilesBelow(next);
    StartPortTimer(kPortTimerInterval);
    v.path = next;
    EXPECT_FALSE(SaveConfiguration(v, ctx));
    for (const std::string& part : c.named) EXPECT_NE(LastPrompt().find(part), std::string::npos) << LastPrompt();
    EXPECT_NE(LastPrompt().find(next), std::string::npos) << LastPrompt();
    EXPECT_EQ(gDatabasePath, former);
    EXPECT_TRUE(test::ReadText(SettingsFilePath()) == settingsBefore) << "the settings file changed";
    EXPECT_TRUE(PortTimerRunning()) << "the ports no longer run";
    // Each page is where it was, the port's still in its hands.
    EXPECT_EQ(FilesBelow(q), (std::multiset<std::string>{"001233333_PN000.NP5", "SerialOut/COM001/000912345_PN000.NP5",
                                                         "TNPP/.InHand.001212345_PN000.NP5"}));
    EXPECT_TRUE(IsPageInHand(inHand));
    EXPECT_EQ(FilesBelow(next), nextBefore) << "the new folder kept something of the move";
    EXPECT_TRUE(starts.empty());
    EXPECT_EQ(closed, 0);

    // Mended, the Save moves the real former folder's three pages, each once.
    c.mend(next);
    const std::string target = n == 1 ? next : root.file("next-mended");
    fs::create_directories(target);
    v.path = target;
    ASSERT_TRUE(SaveConfiguration(v, ctx)) << LastPrompt();
    EXPECT_EQ(gDatabasePath, target);
    EXPECT_TRUE(FilesBelow(q).empty());
    std::multiset<std::string> moved;
    for (const std::string& p : FilesBelow(target + "/MsgQueue")) moved.insert(p);
    EXPECT_EQ(moved, (std::multiset<std::string>{"001233333_PN000.NP5", "SerialOut/COM001/000912345_PN000.NP5",
                                                 "TNPP/001212345_PN000.NP5"}));
    EXPECT_EQ(test::ReadText(target + "/MsgQueue/TNPP/001212345_PN000.NP5"), "in hand\r\n");
    EXPECT_EQ(StatusMessage(), "Data folder changed: 1 queue file(s) of the inbox, 2 waiting in service folders, 0 "
                               "in hand of the former " + q + " moved into " + target + "/MsgQueue.");
    for (const std::string& p : FilesBelow(target + "/MsgQueue")) fs::remove(target + "/MsgQueue/" + p);
    starts.clear();
    closed = 0;
    exits = 0;
  }
}

// Folders compare as the file system has them. A name that differs from the
// data folder only in letter case is another folder: a Save to it moves each
// page there once. A symbolic link to the data folder is the data folder: a
// Save to it moves nothing.
TEST_F(ConfigurationTest, AFolderIsKnownByItsNameAsSpeltAndByItsPlaceOnDisk) {
  const std::string former = root.file("Data1"), q = former + "/MsgQueue";
  ConfigValues v = RunningWithPagesOn(former);
  const std::string inHand = q + "/TNPP/001212345_PN000.NP5";
  const std::multiset<std::string> before = FilesBelow(q);

  const std::string link = root.file("Link1");
  fs::create_directory_symlink(former, link);
  v.path = link;
  ASSERT_TRUE(SaveConfiguration(v, ctx)) << LastPrompt();
  EXPECT_EQ(gDatabasePath, link);
  EXPECT_EQ(FilesBelow(q), before);
  EXPECT_TRUE(IsPageInHand(link + "/MsgQueue/TNPP/001212345_PN000.NP5") || IsPageInHand(inHand));
  EXPECT_EQ(test::ReadText(programDir.file(gAppName + ".log")).find("Data folder changed"), std::string::npos);

  gDatabasePath = former;
  v = RunningOn(former);
  const std::string upper = root.file("DATA1");
  v.path = upper;
  sim.replies = {kMsgYes};  // create the folder
  ASSERT_TRUE(SaveConfiguration(v, ctx)) << LastPrompt();
  EXPECT_EQ(gDatabasePath, upper);
  EXPECT_EQ(gSystemSettings.Folder, upper);
  EXPECT_TRUE(FilesBelow(q).empty());
  EXPECT_EQ(FilesBelow(upper + "/MsgQueue"),
            (std::multiset<std::string>{"001233333_PN000.NP5", "SerialOut/COM001/000912345_PN000.NP5",
                                        "TNPP/001212345_PN000.NP5"}));
  EXPECT_EQ(StatusMessage(), "Data folder changed: 1 queue file(s) of the inbox, 2 waiting in service folders, 0 in "
                             "hand of the former " + q + " moved into " + upper + "/MsgQueue.");
}

// A settings file that cannot be written stops a Save that moves pages before
// any output gives back a page it holds: the port's and the PC card's pages
// stay in their hands under their names in hand (none is handed out to be
// taken a second time while its output still ends it), the new folder keeps
// no copy and no record of the move is left. Once the file can be written,
// the Save moves each page once.
TEST_F(ConfigurationTest, ASettingsFileThatCannotBeWrittenLeavesTheOutputsTheirPages) {
  const std::string former = root.file("former"), next = root.file("next"), q = former + "/MsgQueue";
  for (const char* sub : {"MsgQueue/TNPP", "MsgQueue/PCCardTX/TX1"}) fs::create_directories(former + "/" + sub);
  fs::create_directories(next);
  ConfigValues v = RunningOn(former);
  const std::string port = q + "/TNPP/001212345_PN000.NP5", card = q + "/PCCardTX/TX1/000322222_PN000.NP5";
  for (const std::string& p : {port, card}) {
    test::WriteText(p, "held\r\n");
    ASSERT_TRUE(TakePageInHand(p, "ID91"));
  }
  gTransmitterCards[0].FilePath = q + "/PCCardTX/TX1/.InHand.000322222_PN000.NP5";
  gTransmitterCards[0].State = 4;
  test::WriteText(q + "/001233333_PN000.NP5", "inbox\r\n");
  const std::multiset<std::string> before = FilesBelow(q);
  // The settings file's name is taken by a folder: the file cannot be written.
  const std::string settings = SettingsFilePath();
  const std::string settingsBefore = test::ReadText(settings);
  fs::remove(settings);
  fs::create_directory(settings);
  StartPortTimer(kPortTimerInterval);
  v.path = next;
  EXPECT_FALSE(SaveConfiguration(v, ctx));
  EXPECT_EQ(gDatabasePath, former);
  EXPECT_TRUE(PortTimerRunning());
  EXPECT_EQ(FilesBelow(q), before);
  EXPECT_TRUE(IsPageInHand(port));
  EXPECT_TRUE(IsPageInHand(card));
  EXPECT_EQ(gTransmitterCards[0].State, 4);
  EXPECT_TRUE(FilesBelow(next).empty());
  EXPECT_FALSE(fs::exists(programDir.file("DataFolderMove.txt")));
  EXPECT_TRUE(starts.empty());

  fs::remove(settings);
  test::WriteText(settings, settingsBefore);
  gTransmitterCards[0].State = 2;
  ASSERT_TRUE(SaveConfiguration(v, ctx)) << LastPrompt();
  EXPECT_TRUE(FilesBelow(q).empty());
  EXPECT_EQ(FilesBelow(next + "/MsgQueue"),
            (std::multiset<std::string>{"001233333_PN000.NP5", "PCCardTX/TX1/000322222_PN000.NP5",
                                        "TNPP/001212345_PN000.NP5"}));
  EXPECT_FALSE(fs::exists(programDir.file("DataFolderMove.txt")));
}

// The server is killed in the middle of a change of data folder: while it
// places the pages (the settings still name the former folder), and once the
// settings name the new one, before the former folder's pages went. The next
// start finishes the move, or undoes it: each page is in the folder served
// once, nothing of it is left in the other, and one log line says what was
// done; a start after that has nothing left to do.
TEST_F(ConfigurationTest, AStartFinishesOrUndoesAChangeOfDataFolderAKillCutShort) {
  struct Case {
    const char* what;
    const char* step;  // where the kill comes
    int count;         // at its count-th call
    bool applied;
  };
  const Case cases[] = {
      {"killed while placing", "placed", 2, false},
      {"killed after the settings were written", "finish", 1, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string former = root.file("former" + std::to_string(++n)), next = root.file("next" + std::to_string(n));
    const std::string q = former + "/MsgQueue", nq = next + "/MsgQueue";
    fs::create_directories(next);
    ConfigValues v = RunningWithPagesOn(former);
    const std::string logFile = programDir.file(gAppName + ".log");
    const size_t logBefore = test::ReadText(logFile).size();
    v.path = next;
    ASSERT_NO_FATAL_FAILURE(SaveKilledAt(v, c.step, c.count));

    // The start: no output holds a page yet.
    const std::string programFolder = gProgramFolder;
    ResetServerState();
    gProgramFolder = programFolder;
    ASSERT_TRUE(LoadSystemSettings());
    gDatabasePath = vb::Trim(gSystemSettings.Folder);
    ASSERT_EQ(gDatabasePath, c.applied ? next : former);
    for (int start = 0; start < 2; ++start) queuefiles::FinishRecordedMoves(queuefiles::InboxFolder(), "ID36");
    const std::string served = c.applied ? nq : q, other = c.applied ? q : nq;
    EXPECT_EQ(FilesBelow(served),
              (std::multiset<std::string>{"001233333_PN000.NP5", "SerialOut/COM001/000912345_PN000.NP5",
                                          c.applied ? "TNPP/001212345_PN000.NP5" : "TNPP/.InHand.001212345_PN000.NP5"}));
    EXPECT_TRUE(FilesBelow(other).empty());
    EXPECT_FALSE(fs::exists(programDir.file("DataFolderMove.txt")));
    const std::string log = test::ReadText(logFile).substr(logBefore);
    size_t lines = 0;
    for (size_t at = log.find("Data folder change finished at the start: "); at != std::string::npos;
         at = log.find("Data folder change finished at the start: ", at + 1))
      ++lines;
    EXPECT_EQ(lines, 1u) << log;
  }
}

// A change of data folder onto a share, the server killed while the share
// holds the Save's first or second making of a folder (the share makes it
// once the server is dead), or once the settings name the new folder. The
// start that follows removes every folder that Save made where the settings
// do not name, and keeps no record of them; a Save that took its folder
// keeps what it made.
TEST_F(ConfigurationTest, AStartRemovesTheFoldersOfASaveKilledBeforeItTookTheFolder) {
  struct Case {
    const char* what;
    int mkdir;  // the making of a folder the share holds; 0: killed after the settings were written
  } cases[] = {{"killed at its first folder", 1}, {"killed at its second folder", 2}, {"killed once applied", 0}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::HangingShare share;
    if (!share.ok()) GTEST_SKIP() << share.why();
    ConfigValues v = RunningWithPagesOn(root.file("former" + std::to_string(++n)));
    v.path = share.path() + "/NewData";
    sim.replies = {kMsgYes};  // create the folder
    if (c.mkdir == 0) {
      ASSERT_NO_FATAL_FAILURE(SaveKilledAt(v, "finish", 1));
    } else {
      share.HangAt("mkdir", c.mkdir);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        FolderLookLimit() = 60s;
        ConfigValues saved = v;
        SaveConfiguration(saved, ctx);
        ::_exit(3);
      }
      const auto until = std::chrono::steady_clock::now() + 30s;
      while (!share.Hung() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
      ::kill(child, SIGKILL);
      share.Answer();
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the Save ran unkilled";
      ASSERT_EQ(test::EntriesBelow(share.source()).size(), static_cast<size_t>(c.mkdir))
          << testing::PrintToString(test::EntriesBelow(share.source()));
    }

    // The start.
    const std::string programFolder = gProgramFolder;
    ResetServerState();
    gProgramFolder = programFolder;
    ASSERT_TRUE(LoadSystemSettings());
    gDatabasePath = vb::Trim(gSystemSettings.Folder);
    queuefiles::FinishRecordedMoves(queuefiles::InboxFolder(), "ID36");
    queuefiles::FinishRecordedSaveFolders();
    if (c.mkdir == 0) {
      EXPECT_EQ(gDatabasePath, v.path);
      EXPECT_TRUE(fs::is_directory(share.source() + "/NewData/MsgQueue/SerialOut/COM001"));
    } else {
      EXPECT_EQ(test::EntriesBelow(share.source()), std::vector<std::string>{});
    }
    EXPECT_FALSE(fs::exists(programDir.file("SaveFolders.txt")));
  }
}

// A Save of a change of data folder was stopped while it placed its pages
// (killed after the second), its copies left in the new folder and noted in
// the record; the same Save made again before any start (a retry on the
// running server) removes them before it places anything: each page is in
// the new folder once, under its own name, and the record is gone.
TEST_F(ConfigurationTest, ASaveMadeAgainAfterAnEarlierTryLeftCopiesPlacesEachPageOnce) {
  const std::string former = root.file("former"), next = root.file("next");
  const std::string q = former + "/MsgQueue", nq = next + "/MsgQueue";
  fs::create_directories(next);
  ConfigValues v = RunningWithPagesOn(former);
  v.path = next;
  ASSERT_NO_FATAL_FAILURE(SaveKilledAt(v, "placed", 2));
  ASSERT_EQ(FilesBelow(nq).size(), 2u);

  ASSERT_TRUE(SaveConfiguration(v, ctx)) << LastPrompt();
  EXPECT_EQ(gDatabasePath, next);
  EXPECT_TRUE(FilesBelow(q).empty());
  EXPECT_EQ(FilesBelow(nq), (std::multiset<std::string>{"001233333_PN000.NP5", "SerialOut/COM001/000912345_PN000.NP5",
                                                        "TNPP/001212345_PN000.NP5"}));
  EXPECT_FALSE(fs::exists(programDir.file("DataFolderMove.txt")));
}

// How often the log holds text since offset at.
size_t Occurrences(const std::string& log, const std::string& text, size_t at = 0) {
  size_t n = 0;
  for (at = log.find(text, at); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

// A start that finishes a change of data folder (the record holds only the
// move: what a Save leaves when an output kept a page in hand) is killed
// again and again: after placing the first page, after placing a thousand
// more, and as it removes the pages it placed from the former folder. Each
// start takes up what the one before left; once one runs to its end, each of
// the 3,000 pages (of the inbox, waiting in a service folder, in hand that no
// output holds) is in the new folder once and none is left in the former.
TEST_F(ConfigurationTest, AStartKilledWhileItFinishesAChangeOfDataFolderLeavesEachPageOnce) {
  const std::string former = root.file("Data1"), next = root.file("Data2");
  const std::string q = former + "/MsgQueue", nq = next + "/MsgQueue";
  fs::create_directories(q + "/TNPP");
  fs::create_directories(nq);
  RunningOn(next);  // the settings name the new folder: the Save applied
  std::multiset<std::string> expected;
  for (int k = 0; k < 3000; ++k) {
    const std::string name = "0012" + vb::ZeroPad(k, 5) + "_PN000.NP5", text = "page " + std::to_string(k) + "\r\n";
    test::WriteText(k % 3 == 0 ? q + "/" + name : k % 3 == 1 ? q + "/TNPP/" + name : q + "/TNPP/.InHand." + name,
                    text);
    expected.insert(text);
  }
  test::WriteText(programDir.file("DataFolderMove.txt"), "Move\t" + q + "\t" + nq + "\n");
  auto contents = [](const std::string& folder) {
    std::multiset<std::string> out;
    for (const std::string& f : FilesBelow(folder)) out.insert(test::ReadText(folder + "/" + f));
    return out;
  };

  struct Kill {
    const char* step;
    int count;
  };
  for (const Kill& kill : {Kill{"placed", 1}, Kill{"placed", 1000}, Kill{"removed", 700}}) {
    SCOPED_TRACE(std::string(kill.step) + " " + std::to_string(kill.count));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int calls = 0;
      queuefiles::MoveStepHook() = [&](const char* step) {
        if (std::string(step) == kill.step && ++calls == kill.count) ::raise(SIGKILL);
      };
      queuefiles::FinishRecordedMoves(nq, "ID36");
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the start ran unkilled";
    // What the kill left: each page is in one folder or both, never twice in one.
    std::multiset<std::string> both = contents(q);
    for (const std::string& page : contents(nq)) both.insert(page);
    for (const std::string& page : expected) EXPECT_GE(both.count(page), 1u) << page;
  }
  const std::string logFile = programDir.file(gAppName + ".log");
  const size_t logBefore = test::ReadText(logFile).size();
  for (int start = 0; start < 2; ++start) queuefiles::FinishRecordedMoves(nq, "ID36");
  const std::multiset<std::string> moved = contents(nq);
  int twice = 0;
  for (const std::string& page : expected) twice += moved.count(page) > 1 ? static_cast<int>(moved.count(page)) - 1 : 0;
  EXPECT_EQ(twice, 0);
  EXPECT_TRUE(moved == expected) << moved.size() << " files in the new folder";
  EXPECT_TRUE(FilesBelow(q).empty());
  EXPECT_FALSE(fs::exists(programDir.file("DataFolderMove.txt")));
  EXPECT_EQ(Occurrences(test::ReadText(logFile), "Data folder change finished at the start: ", logBefore), 1u);
}

// What a record holds is followed only inside the folders its moves name,
// with this server's queue folder one of them. A line that does not fit, or a
// move that cannot be followed yet, is left in the record and told once; a
// record that cannot be read at all is set aside under another name and told
// with it. The start never waits on it, and nothing outside the recorded
// folders is removed or moved.
TEST_F(ConfigurationTest, ARecordOfAChangeOfDataFolderIsFollowedOnlyInsideItsFolders) {
  struct Case {
    const char* what;
    // Writes the record (or what stands in its place) for these folders:
    // former, new (served now), documents (a user's, outside the queues).
    std::function<void(const std::string& record, const std::string& q, const std::string& nq,
                       const std::string& documents)>
        make;
    bool formerMoved;   // the page of the former folder is in the new one afterwards
    const char* kept;   // the record afterwards, with {q}, {nq}, {doc} in it; nullptr: set aside
    const char* told;   // a text the log holds once
  };
  auto text = [](const std::string& t) {
    return [t](const std::string& record, const std::string& q, const std::string& nq, const std::string& doc) {
      std::string s = t;
      for (const auto& [key, value] : {std::pair<std::string, std::string>{"{q}", q}, {"{nq}", nq}, {"{doc}", doc},
                                       {"{ini}", SettingsFilePath()}})
        for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at)) s.replace(at, key.size(), value);
      test::WriteText(record, s);
    };
  };
  const Case cases[] = {
      {"a page and its copy are one file, the settings file", text("Move\t{q}\t{nq}\nPlaced\t{ini}\t{ini}\n"), true,
       "Placed\t{ini}\t{ini}\n", "1 line(s) that fit no move of its folders are left there unfollowed: Placed\t"},
      {"a user's document, a copy of it in the new queue",
       text("Move\t{q}\t{nq}\nPlaced\t{doc}/001299999_PN000.NP5\t{nq}/001299999_PN000.NP5\n"), true,
       "Placed\t{doc}/001299999_PN000.NP5\t{nq}/001299999_PN000.NP5\n", "1 line(s) that fit no move"},
      {"a page named through .. out of the former folder",
       text("Move\t{q}\t{nq}\nPlaced\t{q}/../../Documents/001299999_PN000.NP5\t{nq}/001299999_PN000.NP5\n"), true,
       "Placed\t{q}/../../Documents/001299999_PN000.NP5\t{nq}/001299999_PN000.NP5\n", "1 line(s) that fit no move"},
      {"a move out of a folder that is no queue folder", text("Move\t{doc}\t{nq}\n"), false, "Move\t{doc}\t{nq}\n",
       "1 line(s) that fit no move of its folders are left there unfollowed: Move\t"},
      {"a move whose folders are not this server's", text("Move\t{q}\t{doc}/Other/MsgQueue\n"), false,
       "Move\t{q}\t{doc}/Other/MsgQueue\n", "does not name this server's queue folder"},
      {"a move whose former folder is missing", text("Move\t{doc}/Gone/MsgQueue\t{nq}\n"), false,
       "Move\t{doc}/Gone/MsgQueue\t{nq}\n", "/Gone is missing or does not answer; its pages will be moved into"},
      {"a garbled record", text("\x7f" "ELF\x02\x01\x01 \x01\x02\x03\n\xff\xfe"), false, nullptr,
       "it holds no entry of a move): it is set aside as "},
      {"a FIFO in its place",
       [](const std::string& record, const std::string&, const std::string&, const std::string&) {
         ASSERT_EQ(::mkfifo(record.c_str(), 0644), 0);
       },
       false, nullptr, "DataFolderMove.txt is not a regular file)): it is set aside as "},
      {"a folder in its place",
       [](const std::string& record, const std::string&, const std::string&, const std::string&) {
         fs::create_directory(record);
       },
       false, nullptr, "DataFolderMove.txt is a folder, not a file)): it is set aside as "},
      {"a record larger than any move needs",
       [](const std::string& record, const std::string& q, const std::string& nq, const std::string&) {
         test::WriteText(record, "Move\t" + q + "\t" + nq + "\n");
         fs::resize_file(record, uintmax_t{1} << 30);  // sparse: no disk is used
       },
       false, nullptr, "DataFolderMove.txt is larger than 67108864 bytes)): it is set aside as "},
  };
  const std::string record = programDir.file("DataFolderMove.txt"), logFile = programDir.file(gAppName + ".log");
  const std::string ini = SettingsFilePath();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = root.file("case" + std::to_string(++n));
    const std::string q = dir + "/Data1/MsgQueue", nq = dir + "/Data2/MsgQueue", doc = dir + "/Documents";
    for (const std::string& f : {q, nq, doc + "/Other/MsgQueue"}) fs::create_directories(f);
    RunningOn(dir + "/Data2");
    const std::string iniBefore = test::ReadText(ini);
    test::WriteText(q + "/001200001_PN000.NP5", "former\r\n");
    // A user's document under a queue name, and a copy of it in the new queue.
    test::WriteText(doc + "/001299999_PN000.NP5", "document\r\n");
    test::WriteText(nq + "/001299999_PN000.NP5", "document\r\n");
    test::WriteText(doc + "/Other/MsgQueue/001288888_PN000.NP5", "other\r\n");
    for (const std::string& aside : {record + ".unread", record})
      if (fs::exists(aside) || fs::is_symlink(aside)) fs::remove_all(aside);
    c.make(record, q, nq, doc);
    const size_t logBefore = test::ReadText(logFile).size();

    queuefiles::FinishRecordedMoves(nq, "ID36");

    // Nothing outside the recorded folders went.
    EXPECT_TRUE(test::ReadText(ini) == iniBefore) << "the settings file changed";
    EXPECT_EQ(FilesBelow(doc), (std::multiset<std::string>{"001299999_PN000.NP5", "Other/MsgQueue/001288888_PN000.NP5"}));
    EXPECT_EQ(test::ReadText(doc + "/001299999_PN000.NP5"), "document\r\n");
    std::multiset<std::string> inNew{"001299999_PN000.NP5"};
    if (c.formerMoved) inNew.insert("001200001_PN000.NP5");
    EXPECT_EQ(FilesBelow(nq), inNew);
    EXPECT_EQ(FilesBelow(q).size(), c.formerMoved ? 0u : 1u);
    const std::string log = test::ReadText(logFile);
    EXPECT_EQ(Occurrences(log, c.told, logBefore), 1u) << log.substr(logBefore);
    if (c.kept) {
      std::string kept = c.kept;
      for (const auto& [key, value] :
           {std::pair<std::string, std::string>{"{q}", q}, {"{nq}", nq}, {"{doc}", doc}, {"{ini}", ini}})
        for (size_t at = kept.find(key); at != std::string::npos; at = kept.find(key, at))
          kept.replace(at, key.size(), value);
      EXPECT_EQ(test::ReadText(record), kept);
      EXPECT_FALSE(fs::exists(record + ".unread"));
    } else {
      EXPECT_FALSE(fs::exists(record) || fs::is_symlink(record));
      EXPECT_TRUE(fs::exists(record + ".unread"));
      EXPECT_NE(log.find(record + ".unread", logBefore), std::string::npos) << log.substr(logBefore);
    }
  }

  // The missing former folder is back: a later start moves its pages.
  const std::string dir = root.file("case6");
  RunningOn(dir + "/Data2");
  fs::create_directories(dir + "/Documents/Gone/MsgQueue");
  test::WriteText(dir + "/Documents/Gone/MsgQueue/001277777_PN000.NP5", "back\r\n");
  test::WriteText(record, "Move\t" + dir + "/Documents/Gone/MsgQueue\t" + dir + "/Data2/MsgQueue\n");
  queuefiles::FinishRecordedMoves(dir + "/Data2/MsgQueue", "ID36");
  EXPECT_TRUE(FilesBelow(dir + "/Documents/Gone/MsgQueue").empty());
  EXPECT_EQ(test::ReadText(dir + "/Data2/MsgQueue/001277777_PN000.NP5"), "back\r\n");
  EXPECT_FALSE(fs::exists(record));
}

// A Save killed once it had placed two of three pages (the settings written:
// a start finishes the move), and the former data folder is away at the next
// start (a share not mounted at boot): the start keeps the move and says so,
// and the copy placed before the stop is sent from the new folder meanwhile.
// Once the folder is back, a start removes the page that went as that copy
// and moves the others: each page once, none sent twice.
TEST_F(ConfigurationTest, AChangeWhoseFormerFolderIsAwayAtTheStartIsFinishedOnceItIsBackWithEachPageOnce) {
  const std::string former = root.file("Data1"), away = root.file("Data1.away"), next = root.file("Data2");
  const std::string q = former + "/MsgQueue", nq = next + "/MsgQueue";
  fs::create_directories(q);
  fs::create_directories(nq);
  RunningOn(next);
  for (const char* page : {"001200001_PN000.NP5", "001200002_PN000.NP5", "001200003_PN000.NP5"})
    test::WriteText(q + "/" + page, std::string("page ") + page + "\r\n");
  // The record as the kill left it: the first page placed, the second's line
  // written but its copy not made yet.
  ASSERT_EQ(::link((q + "/001200001_PN000.NP5").c_str(), (nq + "/001200001_PN000.NP5").c_str()), 0);
  const std::string record = programDir.file("DataFolderMove.txt");
  test::WriteText(record, "Move\t" + q + "\t" + nq + "\nPlaced\t" + q + "/001200001_PN000.NP5\t" + nq +
                              "/001200001_PN000.NP5\nPlaced\t" + q + "/001200002_PN000.NP5\t" + nq +
                              "/001200002_PN000.NP5\n");
  const std::string logFile = programDir.file(gAppName + ".log");

  fs::rename(former, away);
  size_t logBefore = test::ReadText(logFile).size();
  queuefiles::FinishRecordedMoves(nq, "ID36");
  EXPECT_EQ(Occurrences(test::ReadText(logFile), "the former data folder " + former + " is missing or does not answer",
                        logBefore),
            1u);
  EXPECT_EQ(FilesBelow(nq), std::multiset<std::string>{"001200001_PN000.NP5"});
  // The copy is sent from the new folder: its file is gone.
  fs::remove(nq + "/001200001_PN000.NP5");

  fs::rename(away, former);
  logBefore = test::ReadText(logFile).size();
  queuefiles::FinishRecordedMoves(nq, "ID36");
  EXPECT_EQ(FilesBelow(nq), (std::multiset<std::string>{"001200002_PN000.NP5", "001200003_PN000.NP5"}));
  EXPECT_TRUE(FilesBelow(q).empty());
  EXPECT_FALSE(fs::exists(record));
  EXPECT_EQ(Occurrences(test::ReadText(logFile),
                        "Data folder change finished at the start: 2 queue file(s) of the inbox, 0 waiting in service "
                        "folders, 0 in hand of the former " + q + " moved into " + nq + "; 1 it had placed there "
                        "before the stop removed from " + q + ".",
                        logBefore),
            1u)
      << test::ReadText(logFile).substr(logBefore);
}

// A master whose Save moves its data folder leaves in the former folder's
// Mode.txt what an orderly stop leaves there: its standby, whose settings
// still name that folder, keeps a page written into its own inbox instead of
// handing it into a queue no server serves, and says why once.
TEST_F(ConfigurationTest, AFolderAMasterLeftIsMarkedAsLeftAndItsStandbyHandsNoPageIntoIt) {
  const std::string former = root.file("Data"), next = root.file("Data2"), own = root.file("Standby");
  fs::create_directories(former + "/MsgQueue");
  fs::create_directories(next);
  fs::create_directories(own + "/MsgQueue");
  ConfigValues v = RunningOn(former);
  WriteModeFile(former, kModeActiveMaster);  // as the master's start wrote it
  test::WriteText(former + "/MsgQueue/001200001_PN000.NP5", "inbox\r\n");
  v.path = next;
  ASSERT_TRUE(SaveConfiguration(v, ctx)) << LastPrompt();
  EXPECT_EQ(test::ReadText(next + "/MsgQueue/001200001_PN000.NP5"), "inbox\r\n");
  EXPECT_EQ(test::ReadText(former + "/Mode.txt"), "0\r\n");
  EXPECT_EQ(test::ReadText(next + "/Mode.txt"), "1\r\n");

  // Its standby, on the folder the master left.
  const std::string logFile = programDir.file(gAppName + ".log");
  const size_t logBefore = test::ReadText(logFile).size();
  gIsMasterServer = false;
  gMasterConfigured = false;
  gDatabasePath = former;
  gSecondaryPath = own;
  test::WriteText(own + "/MsgQueue/001200002_PN000.NP5", "standby\r\n");
  queuefiles::IdleListing idle;
  for (int pass = 0; pass < 3; ++pass) {
    pageowner::HandOverPages(pageowner::RouteOfPages(), idle, "ID91");
    sim.advance(2s);
  }
  EXPECT_EQ(FilesBelow(own + "/MsgQueue"), std::multiset<std::string>{"001200002_PN000.NP5"});
  EXPECT_TRUE(FilesBelow(former + "/MsgQueue").empty());
  EXPECT_EQ(Occurrences(test::ReadText(logFile),
                        "Standing by: the partner's Mode.txt in " + former +
                            " says its server is not the active master; the pages of " + own +
                            "/MsgQueue stay there until it shows an active master with its queue folder.",
                        logBefore),
            1u)
      << test::ReadText(logFile).substr(logBefore);
}

// A Save refused at the move leaves the ports alone: a COM1 COMP1 output
// whose equipment does not read holds a page (20 KB, part of it in the far
// end's buffer, the rest waiting in the port's queue); the new folder is a
// full disk. Once the equipment reads again it gets the page once, whole:
// nothing of it was flushed, handed back and sent a second time.
TEST_F(ConfigurationTest, ASaveRefusedAtTheMoveLeavesThePortsAndTheirPagesAlone) {
  const std::string former = root.file("former"), next = root.file("next");
  const std::string folder = former + "/MsgQueue/SerialOut/COM001";
  fs::create_directories(folder);
  fs::create_directories(former + "/System");
  ConfigValues v = RunningOn(former);
  gDatabaseExists = true;
  gMasterConfigured = true;
  gSystemSettings.ShowHelpMessage = false;
  gSystemSettings.ScheduledEventsFile = former + "/System/PPM_Events.DBS";
  test::WriteText(former + "/Devices.DBS", "");
  DeviceRecord pager = test::ActiveDevice(12, "S", "4", "1");
  pager.SendViaPort = 1;
  ASSERT_TRUE(WriteDeviceRecord(pager, 12));
  const auto bytes = test::SerialPortRecord(1, kProtocolComp1, "2").ToBytes();
  test::WriteBytes(former + "/System/CfgCOM.DBS", std::vector<uint8_t>(bytes.data(), bytes.data() + bytes.size()));
  test::PtyPair line;
  ASSERT_TRUE(line.ok());
  ASSERT_TRUE(test::WriteSerialDeviceMap(programDir.path(), {{1, line.path()}}));
  SmallFileSystem small(next, "8m");
  if (!small.ok()) GTEST_SKIP() << "this run cannot mount a tmpfs";
  CreateDataFolderTree(next);
  test::WriteText(next + "/Devices.DBS", std::string(9999 * DeviceRecord::kSize, '\0'));
  small.Fill();

  StartTickTimer(50);
  auto life = std::make_unique<ServerLifecycle>();
  life->hooks.endProgram = [] {};
  life->Load();
  ASSERT_TRUE(gCommPorts.size() >= 1 && gCommPorts[0] && gCommPorts[0]->PortOpen());
  std::string text;
  for (int k = 0; text.size() < 20000; ++k) text += "PAGE " + std::to_string(k) + " ";
  test::WriteText(folder + "/001212345_PN000.NP5", text + "\r\n");
  for (int k = 0; k < 100 && gCommPorts[0]->PendingOutput() == 0; ++k) sim.advance(50ms);
  ASSERT_GT(gCommPorts[0]->PendingOutput(), 0u) << "the page did not fill the line";

  // The apply itself (Save's wait for the port's exchange to end aside).
  v.path = next;
  EXPECT_FALSE(UpdateConfiguration(v, ctx));
  EXPECT_NE(LastPrompt().find("Unable to move the pages of the former data folder into the new one"),
            std::string::npos) << LastPrompt();
  EXPECT_EQ(gDatabasePath, former);
  // The equipment reads again: the page, once.
  const std::string sent = former + "/MsgArchive/PageSent", page = text + "\r";
  std::string got;
  for (int k = 0; k < 1200 && (files::ListFiles(sent).empty() || got.size() < page.size()); ++k) {
    sim.advance(50ms);
    got += line.Drain();
  }
  got += line.Receive(page.size() + 1 - got.size(), 1000);
  EXPECT_EQ(files::ListFiles(sent).size(), 1u);
  EXPECT_EQ(got.size(), page.size());
  EXPECT_TRUE(got == page) << "the equipment got " << got.size() << " bytes";
  EXPECT_EQ(test::ReadText(programDir.file(gAppName + ".log")).find("did not end it; handed out again"),
            std::string::npos);
  life->ExitApplication(true);
  life.reset();
  for (auto stop : {StopTickTimer, StopPortTimer, StopQueueTimer, StopScheduleTimer, StopSupervisionTimer}) stop();
  ResetInstallationDefaults();
}

// Record files the devices load must be regular files that can be read: a
// FIFO or a folder under a record's name stops the Save at once (a FIFO is
// never opened to wait for a writer), naming the file.
TEST_F(ConfigurationTest, ASaveToAFolderWhoseRecordFilesAreNotFilesChangesNothing) {
  struct Case {
    const char* what;
    const char* record;
    std::function<void(const std::string& path)> make;
    const char* why;
  };
  const Case cases[] = {
      {"a FIFO as the serial port table", "System/CfgCOM.DBS",
       [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
       " is not a regular file, not a record file."},
      {"a folder as the device file", "Devices.DBS", [](const std::string& path) { fs::create_directories(path); },
       " is a folder, not a record file."},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string former = root.file("former"), next = root.file("next" + std::to_string(++n));
    fs::create_directories(former);
    fs::create_directories(next + "/System");
    ConfigValues v = RunningOn(former);
    const std::string settingsBefore = test::ReadText(SettingsFilePath());
    c.make(next + "/" + c.record);
    v.path = next;
    EXPECT_FALSE(SaveConfiguration(v, ctx));
    EXPECT_EQ(LastPrompt(), "Unable to read the data files. Please confirm that you have the appropriate access "
                            "permissions.\r\n" + next + "/" + c.record + c.why);
    EXPECT_EQ(gDatabasePath, former);
    EXPECT_TRUE(test::ReadText(SettingsFilePath()) == settingsBefore) << "the settings file changed";
    EXPECT_TRUE(starts.empty());
    EXPECT_EQ(closed, 0);
  }
}

// A change of the data folder leaves no page in the former one, where nothing
// would serve it: the pages a port and a PC card hold there go back, and go
// with the inbox's and the copies waiting in each service folder into the
// same folders of the new one (a name taken there gives new digits) before
// the devices start on it. A page of an output that is not rebuilt (e-mail)
// stays in its hands, to be ended by it. The log and the status line count
// the pages.
TEST_F(ConfigurationTest, AChangeOfTheDataFolderMovesEveryPageOfTheFormerOneIntoTheNewOne) {
  const std::string former = root.file("former"), next = root.file("next");
  for (const char* sub : {"MsgQueue/TNPP", "MsgQueue/Email", "MsgQueue/SerialOut/COM001", "MsgQueue/PCCardTX/TX1"})
    fs::create_directories(former + "/" + sub);
  fs::create_directories(next + "/MsgQueue/SerialOut/COM001");
  ConfigValues v = RunningOn(former);
  const std::string q = former + "/MsgQueue", nq = next + "/MsgQueue";
  const std::string port = q + "/TNPP/001212345_PN000.NP5";
  const std::string card = q + "/PCCardTX/TX1/000322222_PN000.NP5";
  const std::string mail = q + "/Email/000511111_PN000.NP5";
  for (const std::string& p : {port, card, mail}) {
    test::WriteText(p, "held\r\n");
    ASSERT_TRUE(TakePageInHand(p, "ID91"));
  }
  gTransmitterCards[0].FilePath = q + "/PCCardTX/TX1/.InHand.000322222_PN000.NP5";
  gTransmitterCards[0].State = 2;
  test::WriteText(q + "/SerialOut/COM001/000912345_PN000.NP5", "waiting\r\n");
  test::WriteText(nq + "/SerialOut/COM001/000912345_PN000.NP5", "other\r\n");
  test::WriteText(q + "/001233333_PN000.NP5", "inbox\r\n");
  v.path = next;
  ASSERT_TRUE(SaveConfiguration(v, ctx));
  EXPECT_EQ(gDatabasePath, next);
  EXPECT_EQ(starts, std::vector<bool>{true});

  // Nothing is left in the former folder but the e-mail output's page.
  for (const char* sub : {"", "/TNPP", "/SerialOut/COM001", "/PCCardTX/TX1"})
    EXPECT_TRUE(files::ListFiles(q + sub).empty()) << sub;
  EXPECT_EQ(files::ListFiles(q + "/Email"), std::vector<std::string>{".InHand.000511111_PN000.NP5"});
  EXPECT_TRUE(IsPageInHand(mail));
  // Each page waits in the same folder of the new one, to be taken there.
  EXPECT_EQ(files::ListFiles(nq), std::vector<std::string>{"001233333_PN000.NP5"});
  EXPECT_EQ(files::ListFiles(nq + "/TNPP"), std::vector<std::string>{"001212345_PN000.NP5"});
  EXPECT_EQ(files::ListFiles(nq + "/PCCardTX/TX1"), std::vector<std::string>{"000322222_PN000.NP5"});
  const std::vector<std::string> serial = files::ListFiles(nq + "/SerialOut/COM001");
  ASSERT_EQ(serial.size(), 2u);
  std::string renamed;
  for (const std::string& name : serial) {
    if (name == "000912345_PN000.NP5") continue;
    renamed = name;
    EXPECT_EQ(name.substr(0, 4) + name.substr(9), "0009_PN000.NP5");
    EXPECT_EQ(test::ReadText(nq + "/SerialOut/COM001/" + name), "waiting\r\n");
  }
  EXPECT_EQ(test::ReadText(nq + "/SerialOut/COM001/000912345_PN000.NP5"), "other\r\n");
  const std::string line = "Data folder changed: 1 queue file(s) of the inbox, 3 waiting in service folders, 0 in "
                           "hand of the former " + q + " moved into " + nq + ".";
  const std::string log = test::ReadText(programDir.file(gAppName + ".log"));
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_NE(log.find("is moved into " + nq + "/SerialOut/COM001 as " + renamed), std::string::npos) << log;
  EXPECT_EQ(StatusMessage(), line);
  EXPECT_FALSE(StatusIsError());
}

// A former data folder that cannot be reached (a share that is gone) is named
// in the log and, in the error colour, on the status line; the Save goes on.
TEST_F(ConfigurationTest, AFormerDataFolderThatCannotBeReachedIsNamed) {
  const std::string former = root.file("gone"), next = root.file("next");
  fs::create_directories(next);
  ConfigValues v = RunningOn(former);
  v.path = next;
  ASSERT_TRUE(SaveConfiguration(v, ctx));
  EXPECT_EQ(gDatabasePath, next);
  const std::string line = "Data folder changed: the former data folder " + former +
                           " cannot be reached; the pages it holds stay there until it is the data folder again or "
                           "they are moved into " + next + "/MsgQueue.";
  EXPECT_NE(test::ReadText(programDir.file(gAppName + ".log")).find(line), std::string::npos);
  EXPECT_EQ(StatusMessage(), line);
  EXPECT_TRUE(StatusIsError());
}

// A former data folder that does not answer (a look at it hangs) is waited
// for no longer than the take-over's probe: it is named, and the Save goes on.
// A look at a share that does not answer: it hangs until let go.
std::atomic<bool> gHangingLookLetGo{false};
FolderLook HangingLook(const std::string&) {
  while (!gHangingLookLetGo) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return {};
}

TEST_F(ConfigurationTest, AFormerDataFolderThatDoesNotAnswerIsNamedAndTheSaveGoesOn) {
  const std::string former = root.file("hanging"), next = root.file("next");
  fs::create_directories(former);
  fs::create_directories(next);
  queuefiles::formerFolderLook() = HangingLook;
  ConfigValues v = RunningOn(former);
  v.path = next;
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(SaveConfiguration(v, ctx));
  const auto took = std::chrono::steady_clock::now() - began;
  queuefiles::formerFolderLook() = ListFolderLook;
  // The look that still hangs is let go.
  gHangingLookLetGo = true;
  EXPECT_LT(took, 30s);
  EXPECT_EQ(gDatabasePath, next);
  EXPECT_EQ(StatusMessage(), "Data folder changed: the former data folder " + former +
                                 " cannot be reached; the pages it holds stay there until it is the data folder "
                                 "again or they are moved into " + next + "/MsgQueue.");
  EXPECT_TRUE(StatusIsError());
}

// A former data folder that can be listed is reached, whatever its marker:
// with a FIFO as its Mode.txt (which would hold whoever opens it) its pages
// are moved all the same, and the Save does not wait for it.
TEST_F(ConfigurationTest, AFormerFolderWhoseMarkerDoesNotAnswerHasItsPagesMoved) {
  const std::string former = root.file("former"), next = root.file("next");
  fs::create_directories(former + "/MsgQueue/TNPP");
  fs::create_directories(next);
  ASSERT_EQ(::mkfifo((former + "/Mode.txt").c_str(), 0644), 0);
  for (const char* page : {"001200001_PN000.NP5", "001200002_PN000.NP5"})
    test::WriteText(former + "/MsgQueue/" + page, "inbox\r\n");
  for (const char* page : {"001200003_PN000.NP5", "001200004_PN000.NP5"})
    test::WriteText(former + "/MsgQueue/TNPP/" + page, "waiting\r\n");
  ConfigValues v = RunningOn(former);
  v.path = next;
  ASSERT_TRUE(SaveConfiguration(v, ctx));
  EXPECT_EQ(gDatabasePath, next);
  EXPECT_TRUE(FilesBelow(former + "/MsgQueue").empty());
  EXPECT_EQ(FilesBelow(next + "/MsgQueue"),
            (std::multiset<std::string>{"001200001_PN000.NP5", "001200002_PN000.NP5", "TNPP/001200003_PN000.NP5",
                                        "TNPP/001200004_PN000.NP5"}));
  EXPECT_EQ(StatusMessage(), "Data folder changed: 2 queue file(s) of the inbox, 2 waiting in service folders, 0 in "
                             "hand of the former " + former + "/MsgQueue moved into " + next + "/MsgQueue.");
  EXPECT_FALSE(StatusIsError());
}

// A master that stepped down keeps its pages in its data folder while it sees
// no active partner: a Save that changes that folder takes them along, and
// the pages that ended there with archive lines waiting have their lines
// written, none sent again. Nothing is left where no server looks.
TEST_F(ConfigurationTest, ASteppedDownMastersSaveTakesItsPagesAndEndedLinesAlong) {
  const std::string former = root.file("former"), next = root.file("next");
  fs::create_directories(former + "/MsgQueue/Leased");
  fs::create_directories(next);
  test::WriteText(former + "/MsgQueue/001233333_PN000.NP5", "inbox\r\n");
  test::WriteText(former + "/MsgQueue/Leased/001300002_PN000.NP5", "waiting\r\n");
  test::WriteText(former + "/MsgQueue/Leased/.Ended.001300001_PN000.NP5",
                  "1\nPageSent\t0013\t12/14/26 09:00:00, 52, 0, Leased pager, 0013, Sent once\nSent once\r\n");
  ConfigValues v = RunningOn(former);
  // Stepped down: still a master by its settings, no longer the active one.
  gMasterConfigured = true;
  gIsMasterServer = false;
  v.path = next;
  ASSERT_TRUE(SaveConfiguration(v, ctx)) << LastPrompt();
  EXPECT_EQ(gDatabasePath, next);
  EXPECT_EQ(exits, 1);  // restarted in the role its settings give
  EXPECT_TRUE(FilesBelow(former + "/MsgQueue").empty());
  EXPECT_EQ(FilesBelow(next + "/MsgQueue"),
            (std::multiset<std::string>{"001233333_PN000.NP5", "Leased/001300002_PN000.NP5"}));
  std::multiset<std::string> sent;
  for (const std::string& f : FilesBelow(next + "/MsgArchive/PageSent"))
    sent.insert(test::ReadText(next + "/MsgArchive/PageSent/" + f));
  EXPECT_EQ(sent, std::multiset<std::string>{"12/14/26 09:00:00, 52, 0, Leased pager, 0013, Sent once\r\n"});
}

// A standby, whose data folder is the active master's, changes its setting
// and moves none of the master's pages (a master that stepped down keeps its
// own pages in its data folder and takes them along: above).
TEST_F(ConfigurationTest, AStandbysSaveMovesNoPageOfTheMastersFolder) {
  const std::string masters = root.file("masters"), next = root.file("next");
  fs::create_directories(masters + "/MsgQueue/TNPP");
  fs::create_directories(next);
  test::WriteText(masters + "/MsgQueue/TNPP/001212345_PN000.NP5", "waiting\r\n");
  test::WriteText(masters + "/MsgQueue/001233333_PN000.NP5", "inbox\r\n");
  gSystemSettings.Folder = masters;
  gSystemSettings.Master = false;
  ASSERT_TRUE(SaveSystemSettings());
  gDatabasePath = masters;
  gIsMasterServer = false;
  gMasterConfigured = false;
  ConfigValues v = Fresh();
  v.path = next;
  ASSERT_TRUE(SaveConfiguration(v, ctx));
  EXPECT_EQ(gDatabasePath, next);
  EXPECT_EQ(files::ListFiles(masters + "/MsgQueue/TNPP"), std::vector<std::string>{"001212345_PN000.NP5"});
  EXPECT_EQ(files::ListFiles(masters + "/MsgQueue"), std::vector<std::string>{"001233333_PN000.NP5"});
  EXPECT_TRUE(files::ListFiles(next + "/MsgQueue").empty());
  EXPECT_EQ(test::ReadText(programDir.file(gAppName + ".log")).find("Data folder changed:"), std::string::npos);
}

// A Save pressed while the distributor pauses between the copies of a message
// answers at once: the copies left of that message are written first, then
// the pages move, so that every copy goes into the new folder, none is left
// in the former one, and a member that fails (Send via None) is archived and
// logged once. Device 41 takes six copies (Repeat 5), one a
// second; group 50's members 51 and 52 take two each, member 53 none.
TEST_F(ConfigurationTest, ASaveDuringAMultiCopyDistributionLeavesNoCopyBehind) {
  struct Case {
    const char* queueFile;
    std::multiset<std::string> copies;  // in the new folder's SerialOut/COM001
    int failed;                         // lines of the failed-page archive
  } cases[] = {
      {"004112345_PN000.NP5",
       {"T\r\n", "T (#1)\r\n", "T (#2)\r\n", "T (#3)\r\n", "T (#4)\r\n", "T (#5)\r\n"}, 0},
      {"005012345_PN000.NP5", {"T\r\n", "T (#1)\r\n", "T\r\n", "T (#1)\r\n"}, 1},
  };
  sim.setPumpStep(std::chrono::milliseconds(10));
  StartTickTimer(50);  // the pauses between copies count its ticks
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queueFile);
    const std::string former = root.file("former" + std::to_string(++n)), next = root.file("next" + std::to_string(n));
    fs::create_directories(former + "/MsgQueue/SerialOut/COM001");
    fs::create_directories(next);
    ConfigValues v = RunningOn(former);
    test::WriteText(former + "/Devices.DBS", "");
    DeviceRecord d = test::ActiveDevice(41, "S", "4", "2");
    d.SendViaPort = 1;
    d.Repeat = 5;
    ASSERT_TRUE(WriteDeviceRecord(d, 41));
    DeviceRecord group = test::ActiveDevice(50, "S", "4", "2");
    group.IsGroup = "Y";
    group.GroupNo = "05";
    ASSERT_TRUE(WriteDeviceRecord(group, 50));
    for (int member : {51, 52, 53}) {
      DeviceRecord m = test::ActiveDevice(member, "S", "4", "2");
      m.Group1 = "05";
      m.SendViaPort = member == 53 ? 0 : 1;
      m.Repeat = 1;
      ASSERT_TRUE(WriteDeviceRecord(m, member));
    }
    fs::copy_file(former + "/Devices.DBS", next + "/Devices.DBS");
    test::WriteText(former + "/MsgQueue/" + c.queueFile, "T^_-_^\r\n");
    v.path = next;
    closed = 0;
    // The pause after the copies of the case before ends first.
    while (DistributorHoldsFile()) sim.advance(std::chrono::milliseconds(50));
    // The first copy written, the file in hand and its pause running: the
    // Save answers at once, and the copies left are written before the
    // pages move, into the folders they were meant for.
    DistributeQueue();
    EXPECT_EQ(files::ListFiles(former + "/MsgQueue/SerialOut/COM001").size(), 1u);
    ASSERT_TRUE(DistributorHoldsFile());
    SaveConfiguration(v, ctx);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(gDatabasePath, next);
    EXPECT_TRUE(files::ListFiles(former + "/MsgQueue").empty());
    EXPECT_TRUE(files::ListFiles(former + "/MsgQueue/SerialOut/COM001").empty());
    std::multiset<std::string> lines;
    for (const std::string& name : files::ListFiles(next + "/MsgQueue/SerialOut/COM001"))
      lines.insert(test::ReadText(next + "/MsgQueue/SerialOut/COM001/" + name));
    EXPECT_EQ(lines, c.copies);
    EXPECT_TRUE(files::ListFiles(next + "/MsgQueue").empty());
    int failed = 0;
    for (const std::string& folder : {former, next})
      for (const std::string& name : files::ListFiles(folder + "/MsgArchive/PageFailed")) {
        const std::string text = test::ReadText(folder + "/MsgArchive/PageFailed/" + name);
        failed += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
      }
    EXPECT_EQ(failed, c.failed);
    const std::string log = test::ReadText(programDir.file(gAppName + ".log"));
    const std::string notSent = "Queue file " + std::string(c.queueFile) + " was not sent";
    EXPECT_EQ(log.find(notSent) != std::string::npos ? 1 : 0, c.failed) << log;
    EXPECT_EQ(log.find(notSent), log.rfind(notSent)) << log;
  }
  StopTickTimer();
}

TEST_F(ConfigurationTest, TheFillKeepsTheRunningPathsRoleAndPasswordUntilSave) {
  std::string failedMaster = root.file("master"), own = root.file("own");
  fs::create_directories(failedMaster);
  fs::create_directories(own);
  gSystemSettings.Folder = failedMaster;
  gSystemSettings.RemoteFolder = own;
  gSystemSettings.Master = false;
  SaveSystemSettings();
  ASSERT_TRUE(SetAdminPassword("1234"));
  // After a take-over the server works with its own folder as master.
  gDatabasePath = own;
  gSecondaryPath = failedMaster;
  gIsMasterServer = true;
  gDatabaseExists = true;
  ConfigValues v = LoadConfigurationValues();
  shown = v;
  ctx.shown = &shown;
  EXPECT_EQ(v.path, failedMaster);
  EXPECT_FALSE(v.master);
  EXPECT_TRUE(v.checkQueue);  // the active master does queue work
  EXPECT_EQ(gDatabasePath, own);
  EXPECT_EQ(gSecondaryPath, failedMaster);
  EXPECT_TRUE(gIsMasterServer);

  // Cancel closes the dialog; a password box left alone on Save keeps the
  // stored password, an edited one replaces it.
  CancelConfiguration(ctx);
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(CheckAdminPassword("1234"));
  v.path = own;
  v.master = true;
  ASSERT_TRUE(UpdateConfiguration(v, ctx));
  EXPECT_TRUE(CheckAdminPassword("1234"));
  EXPECT_TRUE(v.passwordSet);
  v.password = " 987 ";
  v.passwordChanged = true;
  ASSERT_TRUE(UpdateConfiguration(v, ctx));
  EXPECT_TRUE(CheckAdminPassword("987"));
  EXPECT_FALSE(CheckAdminPassword("1234"));
}

// A take-over while the Save waits (its folder waits serve the message loop,
// here in its busy pointer): the checks were about a standby, so the Save
// changes nothing, says so, and the server goes on as the active master on its
// own folder.
TEST_F(ConfigurationTest, ATakeOverWhileSavingChangesNothing) {
  const std::string master = root.file("master"), own = root.file("own");
  fs::create_directories(master);
  fs::create_directories(own);
  gIsMasterServer = false;
  gSystemSettings.Master = false;
  gSystemSettings.Folder = master;
  gSystemSettings.RemoteFolder = own;
  gSystemSettings.NetworkAlertMonitoringTime = 30;
  ASSERT_TRUE(SaveSystemSettings());
  gDatabasePath = master;
  gSecondaryPath = own;
  gDatabaseExists = true;
  ConfigValues v = Fresh();
  v.networkAlertTime = "045";
  ctx.setBusy = [&](bool busy) {
    if (!busy || gIsMasterServer) return;
    gIsMasterServer = true;
    gDatabasePath = own;
  };
  EXPECT_FALSE(UpdateConfiguration(v, ctx));
  EXPECT_EQ(LastPrompt(), "The role of this server changed while saving (this server took over as the active master): "
                          "nothing was changed. Please check the settings and save again.");
  EXPECT_TRUE(gIsMasterServer);
  EXPECT_EQ(gDatabasePath, own);
  EXPECT_EQ(gSecondaryPath, own);
  EXPECT_EQ(closed, 0);
  EXPECT_TRUE(starts.empty());
  ASSERT_TRUE(LoadSystemSettings());
  EXPECT_EQ(gSystemSettings.NetworkAlertMonitoringTime, 30);
}

// The fill of a settings file cut short tells it; a take-over that comes
// while that notice stands (the timers go on under a message) is kept: the
// fill puts back the running state of the moment, its notice told from the
// top of the loop once the fill is done.
TEST_F(ConfigurationTest, ATakeOverWhileTheFillTellsOfADamagedFileIsKept) {
  const std::string master = root.file("master"), own = root.file("own");
  gIsMasterServer = false;
  gDatabasePath = master;
  gSecondaryPath = own;
  test::WriteBytes(SettingsFilePath(), std::vector<uint8_t>(10, 0));
  sim.onMessage = [&](const MessageRequest&) {
    gIsMasterServer = true;
    gDatabasePath = own;
    return static_cast<int>(kMsgOk);
  };
  const ConfigValues v = Fresh();
  EXPECT_FALSE(v.master);
  sim.advance(std::chrono::milliseconds(50));
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].prompt.rfind("The settings file ", 0), 0u);
  EXPECT_TRUE(gIsMasterServer);
  EXPECT_EQ(gDatabasePath, own);
}

TEST_F(ConfigurationTest, AStoredRecordMarkedNotValidFillsTheDefaults) {
  const std::string own = root.file("own");
  fs::create_directories(own);
  gSystemSettings.Folder = root.file("elsewhere");
  gSystemSettings.NetworkAlertMonitoringTime = 30;
  gSystemSettings.Valid = false;
  SaveSystemSettings();
  // The running server keeps its own settings while the dialog is open.
  gSystemSettings.Valid = true;
  gSystemSettings.Folder = own;
  gDatabasePath = own;
  gDatabaseExists = false;
  ConfigValues v = Fresh();
  EXPECT_EQ(v.path, gProgramFolder);
  EXPECT_EQ(v.networkAlertTime, "015");
  EXPECT_EQ(gSystemSettings.Folder, own);
  EXPECT_EQ(gSystemSettings.NetworkAlertMonitoringTime, 30);
  EXPECT_EQ(gDatabasePath, own);
}

// Save waits for an exchange on a serial port to end, saying for which port,
// but no longer than 5 seconds: equipment that never answers holds no window.
TEST_F(ConfigurationTest, SaveWaitsAFewSecondsAtMostWhileASerialPortIsInAnExchange) {
  std::string data = root.path();
  gPortStates.resize(3);
  std::vector<std::string> shown;
  statusLine().show = [&](const std::string& text, bool) { shown.push_back(text); };
  const char* waiting = "Saving: waiting up to 5 seconds for the exchange on COM 2 to end...";
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> endsAfter;  // the exchange's end; none: never
    std::chrono::milliseconds savedAfter;                // at least
    std::chrono::milliseconds savedBefore;
    bool logged;  // the Save went on without the exchange's end
    const char* during = nullptr;  // a message the line gets while the Save waits
  };
  for (const Case& c : {Case{"ends", 500ms, 500ms, 1000ms, false},
                        Case{"a message comes meanwhile", 500ms, 500ms, 1000ms, false, "Alarm point 3 is open."},
                        Case{"never ends", std::nullopt, 5000ms, 5200ms, true}}) {
    SCOPED_TRACE(c.name);
    gPortStates[1].State = 2;
    ReportStatus("before");
    shown.clear();
    busyCalls.clear();
    Runtime::TimerId id = 0;
    if (c.endsAfter) id = sim.startTimer(static_cast<int>(c.endsAfter->count()), [] { gPortStates[1].State = 0; });
    Runtime::TimerId message = 0;
    if (c.during) message = sim.startTimer(200, [&c] { ReportStatus(c.during); });
    const auto start = sim.steadyNow();
    ConfigValues v = Fresh();
    v.path = data;
    ASSERT_TRUE(SaveConfiguration(v, ctx));
    const auto took = sim.steadyNow() - start;
    if (id) sim.stopTimer(id);
    if (message) sim.stopTimer(message);
    EXPECT_GE(took, c.savedAfter);
    EXPECT_LT(took, c.savedBefore);
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0], waiting);
    // The line comes back to what it showed before the wait, unless a newer
    // message came meanwhile: that one stays.
    EXPECT_EQ(shown[1], c.during ? c.during : "before");
    if (c.during) {
      EXPECT_EQ(std::count(shown.begin(), shown.end(), "before"), 0) << "the older message came back";
    }
    ASSERT_FALSE(busyCalls.empty());
    EXPECT_EQ(busyCalls.front(), true);
    const std::string log = test::ReadText(gProgramFolder + "/" + gAppName + ".log");
    EXPECT_EQ(log.find("did not wait any longer for the exchange on COM 2 to end") != std::string::npos, c.logged)
        << log;
  }
  gPortStates[1].State = 0;
}

// Backup Now copies the saved Database Path into the saved Secondary Path,
// the folder it checks: while a box shows a path that is not saved it
// copies nothing and asks for a Save first. Each refusal has its log line,
// naming the folder or file; with the boxes as saved the backup is made
// there alone.
TEST_F(ConfigurationTest, BackupNowChecksAndCopiesIntoTheSavedSecondaryPath) {
  const std::string a = root.file("a"), b = root.file("b"), typed = root.file("typed"), none = root.file("none");
  for (const std::string& folder : {a, b, typed}) fs::create_directories(folder);
  test::WriteText(a + "/Devices.DBS", "devices");
  test::WriteText(b + "/Devices.DBS", "saved partner");
  test::WriteText(typed + "/Devices.DBS", "typed partner");
  gDatabasePath = a;
  const std::string saveFirst =
      "Backup Now copies the saved Database Path into the saved Secondary Path. Save the settings first, then press "
      "Backup Now. Nothing was copied.";
  struct Case {
    const char* what;
    std::string savedSecondary, dataBox, secondaryBox;
    std::string prompt;  // its start
    std::string logged;
    ConfigField focus;
  };
  const std::vector<Case> cases = {
      {"a Secondary Path typed, another saved", b, a, typed,
       "The Secondary Path shown (" + PathInText(typed) + ") is not the one saved (" + PathInText(b) +
           "): " + saveFirst,
       "Backup Now copied nothing: The Secondary Path shown (" + typed + ") is not the one saved (" + b + "): ",
       ConfigField::SecondaryPath},
      {"a Secondary Path typed, none saved", "", a, typed,
       "The Secondary Path shown (" + PathInText(typed) + ") is not the one saved (none): " + saveFirst,
       "Backup Now copied nothing: The Secondary Path shown (" + typed + ") is not the one saved (none): ",
       ConfigField::SecondaryPath},
      {"a Database Path typed, another saved", b, typed, b,
       "The Database Path shown (" + PathInText(typed) + ") is not the one saved (" + PathInText(a) + "): " + saveFirst,
       "Backup Now copied nothing: The Database Path shown (" + typed + ") is not the one saved (" + a + "): ",
       ConfigField::DatabasePath},
      {"a saved Secondary Path without a device file", none, a, none,
       "Path does not exists or database file not found in this location.",
       "Backup Now copied nothing: there is no device file " + none + "/Devices.DBS.", ConfigField::SecondaryPath},
      {"the saved paths one folder", a, a, a, "Database Path and Secondary Path cannot be the same.",
       "Backup Now copied nothing: the Database Path " + a + " and the Secondary Path " + a + " are one folder.",
       ConfigField::SecondaryPath},
  };
  const std::string logFile = gProgramFolder + "/" + gAppName + ".log";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gSecondaryPath = c.savedSecondary;
    const size_t logged = test::ReadText(logFile).size();
    BackupNow(c.dataBox, c.secondaryBox, ctx);
    EXPECT_EQ(LastPrompt().rfind(c.prompt, 0), 0u) << LastPrompt();
    EXPECT_EQ(focus, c.focus);
    EXPECT_NE(test::ReadText(logFile).find(c.logged, logged), std::string::npos) << test::ReadText(logFile);
    EXPECT_EQ(test::ReadText(b + "/Devices.DBS"), "saved partner");
    EXPECT_EQ(test::ReadText(typed + "/Devices.DBS"), "typed partner");
    EXPECT_FALSE(fs::exists(b + "/Devices.BAK"));
    EXPECT_FALSE(fs::exists(typed + "/Devices.BAK"));
  }
  gSecondaryPath = b;
  BackupNow(a, b + "/", ctx);
  EXPECT_EQ(LastPrompt(), "Backup completed.");
  EXPECT_EQ(sim.messages.back().icon, kIconInformation);
  EXPECT_EQ(focus, ConfigField::DatabasePath);
  EXPECT_EQ(test::ReadText(b + "/Devices.DBS"), "devices");
  EXPECT_EQ(test::ReadText(b + "/Devices.BAK"), "saved partner");
  EXPECT_EQ(test::ReadText(typed + "/Devices.DBS"), "typed partner");
}

// Backup Now on a server that is not the active master copies nothing and
// names why, before any folder is asked: a standby, a master that stepped
// down, and a standby that took over (whose data folder is its Secondary
// Path: never "cannot be the same", which its boxes are not).
TEST_F(ConfigurationTest, BackupNowOnlyOnTheActiveMasterAndSaysWhyNot) {
  const std::string a = root.file("a"), b = root.file("b");
  fs::create_directories(a);
  fs::create_directories(b);
  test::WriteText(a + "/Devices.DBS", "devices");
  test::WriteText(b + "/Devices.DBS", "partner");
  struct Case {
    const char* what;
    bool master, configured;
    std::string data;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"a standby", false, false, a,
       "this server is the standby, not the active master, which makes the backups; nothing was written."},
      {"a master that stepped down", false, true, a,
       "this server stepped down: it is not the active master, which makes the backups; nothing was written."},
      {"a standby that took over", true, false, b,
       "this server took over as the active master and serves from its Secondary Path " + b +
           " itself: there is no partner's folder to back up into; nothing was written."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gIsMasterServer = c.master;
    gMasterConfigured = c.configured;
    gDatabasePath = c.data;
    gSecondaryPath = b;
    BackupNow(a, b, ctx);
    EXPECT_EQ(LastPrompt(), "The backup into " + b + " was not made: " + c.why);
    EXPECT_EQ(test::ReadText(b + "/Devices.DBS"), "partner");
    EXPECT_FALSE(fs::exists(b + "/Devices.BAK"));
  }
}

TEST_F(ConfigurationTest, SaveAsksAboutTheAdministratorAndCallSignDevices) {
  gDatabasePath = root.path();
  ASSERT_TRUE(CreateDeviceDatabase());
  for (auto [id, type] : {std::pair{12, "5"}, std::pair{13, "3"}, std::pair{14, "4"}})
    ASSERT_TRUE(WriteDeviceRecord(test::MakeDevice(id, type, "1"), id));
  struct Case {
    std::string admin, callSign;
    std::string prompt;
    int buttons, defaultButton, icon;
    std::vector<int> tabs;
    ConfigField focus;
  };
  const std::vector<Case> cases = {
      {"0099", "", "Device 0099 does not exist.", 0, 1, kIconExclamation, {}, ConfigField::AdminDevice},
      {"0012", "",
       "Device 0012 requires additional parameters to format the text message.\r\nThe device default parameters "
       "will be used to format the text message for this device. Continue? ",
       4, kMsgNo, kIconQuestion, {kTabAdministration}, ConfigField::AdminDevice},
      {"0013", "",
       "Device 0013 can not receive a text message. Instead, the device default alert will be used. Continue? ", 4,
       kMsgNo, kIconQuestion, {kTabAdministration}, ConfigField::AdminDevice},
      {"0014", "0099", "Device 0099 does not exist.", 0, 1, kIconExclamation, {kTabMessages},
       ConfigField::CallSignDevice},
      {"", "0013",
       "Device 0013 can not receive a text message. Instead, the device default alert will be used. Continue? ", 4,
       kMsgNo, kIconQuestion, {kTabMessages}, ConfigField::CallSignDevice},
  };
  for (const Case& c : cases) {
    ConfigValues v = Fresh();
    v.path = root.path();
    v.adminDevice = c.admin;
    v.callSign = !c.callSign.empty();
    v.callSignDevice = c.callSign;
    sim.messages.clear();
    sim.replies = {kMsgNo};
    tabs.clear();
    focus = ConfigField::None;
    EXPECT_FALSE(SaveConfiguration(v, ctx)) << c.admin << c.callSign;
    ASSERT_EQ(sim.messages.size(), 1u) << c.admin << c.callSign;
    EXPECT_EQ(sim.messages[0].prompt, c.prompt);
    EXPECT_EQ(sim.messages[0].buttons, c.buttons);
    EXPECT_EQ(sim.messages[0].defaultButton, c.defaultButton);
    EXPECT_EQ(sim.messages[0].icon, c.icon);
    EXPECT_EQ(tabs, c.tabs) << c.admin << c.callSign;
    EXPECT_EQ(focus, c.focus);
    EXPECT_TRUE(starts.empty());
  }
  // Yes goes on to the apply.
  ConfigValues v = Fresh();
  v.path = root.path();
  v.adminDevice = "0012";
  sim.replies = {kMsgYes};
  EXPECT_TRUE(SaveConfiguration(v, ctx));
  EXPECT_EQ(gSystemSettings.AdminDevice, 12);
}

// The Administrator Device is looked for in the device file of the data
// folder the Save sets, not in the one it leaves: a move to a folder that
// lacks it (a device file without it, or a new folder with none) is refused
// with nothing saved, and a move back to the folder that holds it is saved.
TEST_F(ConfigurationTest, TheAdministratorDeviceIsLookedForInTheDataFolderBeingSaved) {
  const std::string holds = root.file("holds"), lacks = root.file("lacks"), fresh = root.file("fresh");
  for (const std::string& folder : {holds, lacks}) {
    fs::create_directories(folder);
    gDatabasePath = folder;
    ASSERT_TRUE(CreateDeviceDatabase());
  }
  gDatabasePath = holds;
  ASSERT_TRUE(WriteDeviceRecord(test::MakeDevice(2, "4", "1"), 2));
  struct Case {
    const char* what;
    std::string from, to;
    bool saved;
  };
  const std::vector<Case> cases = {
      {"to a device file without it", holds, lacks, false},
      {"to a new folder", holds, fresh, false},
      {"back to the folder that holds it", lacks, holds, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConfigValues v = RunningOn(c.from);
    v.path = c.to;
    v.adminDevice = "0002";
    sim.messages.clear();
    sim.replies = {kMsgYes, kMsgYes};
    EXPECT_EQ(SaveConfiguration(v, ctx), c.saved);
    EXPECT_EQ(gDatabasePath, c.saved ? c.to : c.from);
    EXPECT_EQ(gSystemSettings.Folder, c.saved ? c.to : c.from);
    if (c.saved) {
      EXPECT_EQ(gSystemSettings.AdminDevice, 2);
    } else {
      ASSERT_FALSE(sim.messages.empty());
      EXPECT_EQ(sim.messages[0].prompt, "Device 0002 does not exist.");
      EXPECT_EQ(focus, ConfigField::AdminDevice);
      EXPECT_FALSE(fs::exists(fresh));
    }
  }
}

// A settings file that was not written stops the apply with the dialog open
// and nothing changed: the running server never works on settings that the
// file does not hold, and the administrator is not told they were saved.
TEST_F(ConfigurationTest, ASettingsFileThatCannotBeWrittenIsReportedAndStopsTheApply) {
  test::ImmutableGuard guard(programDir.path());
  if (!guard.ok()) GTEST_SKIP() << "no immutable flag on this file system";
  const std::string pathBefore = gDatabasePath;
  ConfigValues v = Fresh();
  std::string data = root.file("data");
  v.path = data;
  sim.replies = {kMsgYes};
  EXPECT_FALSE(SaveConfiguration(v, ctx));
  ASSERT_FALSE(sim.messages.empty());
  EXPECT_EQ(LastPrompt(), "Please confirm that the folder " + programDir.path() +
                              " exists and that you have the appropriate access permissions.");
  EXPECT_FALSE(fs::exists(data + "/MsgVoice"));
  EXPECT_TRUE(starts.empty());
  EXPECT_FALSE(gDatabaseExists);
  EXPECT_EQ(gDatabasePath, pathBefore);
  EXPECT_NE(gSystemSettings.Folder, data);
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(exits, 0);
  EXPECT_EQ(focus, ConfigField::DatabasePath);
  EXPECT_EQ(busyCalls, (std::vector<bool>{true, false}));
}

TEST_F(ConfigurationTest, NumericBoxCorrections) {
  using namespace configbox;
  EXPECT_EQ(CorrectNumericBox("7", kDialoutTimeout), "07");
  EXPECT_EQ(CorrectNumericBox("2", kDialoutTimeout), "03");
  EXPECT_EQ(CorrectNumericBox("25", kDialoutTimeout), "20");
  EXPECT_EQ(CorrectNumericBox("", kTestPageTime), "05");
  EXPECT_EQ(CorrectNumericBox("", kPrePageDelay), "");
  EXPECT_EQ(CorrectNumericBox("1000", kNetworkAlert), "999");
  EXPECT_EQ(CorrectNumericBox("12", kMaxWAPages, false), "9");
  EXPECT_EQ(CorrectDeviceBox("12"), "0012");
  EXPECT_EQ(CorrectDeviceBox(""), "");
  EXPECT_EQ(CorrectDeviceIDBox("0", 1), "0001");
  EXPECT_EQ(CorrectDeviceIDBox("", 9999), "9999");
  EXPECT_EQ(SpinStart(kNetworkAlert, 1000), 5);
  EXPECT_EQ(SpinStart(kAutoSwitchTime, 10), 10);
  EXPECT_EQ(SpinStart(kTestPageTime, 90), 90);
  EXPECT_EQ(PadNumber(1000, 3), "1000");
}

TEST_F(ConfigurationTest, TheTreeIsCreatedOneLevelAtATimeAndNeverAboveTheDataFolder) {
  std::string data = root.file("d");
  CreateDataFolderTree(data);
  int folders = 0;
  for (auto& e : fs::recursive_directory_iterator(data))
    if (e.is_directory()) ++folders;
  EXPECT_EQ(folders, 23);
  EXPECT_THROW(CreateDataFolderTree(root.file("x/y")), vb::VbException);
  EXPECT_FALSE(fs::exists(root.file("x")));
}

}  // namespace
}  // namespace orv
