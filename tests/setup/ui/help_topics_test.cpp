// The help made with the program: every window's help topic is in it, F1 in a
// window opens the help window at that window's topic, and the index and the
// full-text search find the topics.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEngine>
#include <QHelpIndexModel>
#include <QHelpLink>
#include <QHelpSearchEngine>
#include <QHelpSearchResult>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <map>

#include "alerts/ui/network_alert_window.h"
#include "console/ui/confirm_alert_window.h"
#include "console/ui/main_form.h"
#include "core/settings.h"
#include "core/ui/help.h"
#include "core/ui/help_window.h"
#include "core/ui/login.h"
#include "directory/ui/batch_programmer_window.h"
#include "directory/ui/conversion_window.h"
#include "directory/ui/device_editor_window.h"
#include "panel/ui/control_panel_window.h"
#include "panel/ui/indicator_editor.h"
#include "presets/preset_messages.h"
#include "presets/schedules.h"
#include "presets/ui/phrase_book_windows.h"
#include "presets/voice_messages.h"
#include "setup/ui/configure_form.h"
#include "setup/ui/email_paging_form.h"
#include "setup/ui/line_forms.h"
#include "setup/ui/serial_port_editor_window.h"
#include "setup/ui/serial_port_list_window.h"
#include "setup/ui/simulator_form.h"
#include "support/test_support.h"
#include "support/widget_finders.h"
#include "triggers/trigger_tables.h"
#include "triggers/ui/pendant_programmer_window.h"

namespace orv {
namespace {

struct WindowTopic {
  const char* window;
  int topic;
};

// Every window of the program with its help topic.
const WindowTopic kWindowTopics[] = {
    {"ZT_MainForm", kMainFormHelpTopic},
    {"ZT_SYS_Login", kLoginHelpTopic},
    {"ZT_GEN_NetworkAlert", kNetworkAlertHelpTopic},
    {"ZT_GEN_ConfirmAlert", kConfirmAlertHelpTopic},
    {"ZT_GEN_Configure", kConfigureHelpTopic},
    {"ZT_GEN_SetupCOM", kSerialPortListHelpTopic},
    {"ZT_GEN_SetupCOMAdd", kSerialPortEditorHelpTopic},
    {"ZT_GEN_SetupPABX", kPabxListHelpTopic},
    {"ZT_GEN_SetupPABXAdd", kPabxEditHelpTopic},
    {"ZT_GEN_SetupLine", kMeetMeListHelpTopic},
    {"ZT_GEN_SetupLineAdd", kMeetMeEditHelpTopic},
    {"ZT_GEN_EmailPaging", kEmailPagingHelpTopic},
    {"ZT_GEN_Simulator", kSimulatorHelpTopic},
    {"ZT_GEN_UserAdd", kDeviceEditorHelpTopic},
    {"ZT_GEN_DBProgrammer", kBatchProgrammerHelpTopic},
    {"ZT_GEN_DBConversion", kConversionHelpTopic},
    {"ZT_GEN_WirelessProgrammer", kProgrammerHelpTopic},
    {"ZT_PPM_MessagesAlarm", kAlarmPointListHelpTopic},
    {"ZT_PPM_MessagesAlarmAdd", kAlarmPointEditHelpTopic},
    {"ZT_PPM_MessagesFreetext", kDataStreamListHelpTopic},
    {"ZT_PPM_MessagesFreetextAdd", kDataStreamEditHelpTopic},
    {"ZT_PPM_MessagesWireless", kWirelessListHelpTopic},
    {"ZT_PPM_MessagesWirelessAdd", kWirelessEditHelpTopic},
    {"ZT_PPM_MessagesWirelessLocator", kLocatorListHelpTopic},
    {"ZT_PPM_MessagesWirelessLocatorAdd", kLocatorEditHelpTopic},
    {"ZT_PPM_MessagesPABX", kAlphaPhoneListHelpTopic},
    {"ZT_PPM_MessagesPABXAdd", kAlphaPhoneEditHelpTopic},
    {"ZT_PPM_MessagesVoice", kVoiceListHelpTopic},
    {"ZT_PPM_MessagesVoiceAdd", kVoiceDialogHelpTopic},
    {"ZT_PPM_MessagesDukane", kDukaneListHelpTopic},
    {"ZT_PPM_MessagesDukaneAdd", kDukaneEditHelpTopic},
    {"ZT_PPM_MessagesScheduledEvents", kScheduleHelpTopic},
    {"ZT_PPM_MessagesScheduledEventsAdd", kScheduleEditHelpTopic},
    {"ZT_GEN_PreProgText", kPhraseListHelpTopic},
    {"ZT_GEN_PreProgTextAdd", kPhraseDialogHelpTopic},
    {"ZT_GEN_PreProgTextSelect", kPhrasePickerHelpTopic},
    {"Reports", 106000},          // the report window keeps its number to itself
    {"ZT_GEN_SystemMonitor", 70400},     // so does the System Monitor
    {"ZT_GEN_VisualControlPanel", kControlPanelHelpTopic},
    {"ZT_GEN_VisualControlPanelIndicatorAdd", kIndicatorEditorHelpTopic},
};

class HelpTopicsTest : public test::RuntimeTest {
 protected:
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "ZT_Help") delete w;
    RuntimeTest::TearDown();
  }
};

TEST_F(HelpTopicsTest, EveryWindowHasItsOwnTopic) {
  const QString documentation = HelpDocumentationPath();
  ASSERT_FALSE(documentation.isEmpty()) << "the build makes Orvanta.qch";
  QTemporaryDir dir;
  QHelpEngineCore core(dir.filePath("check.qhc"));
  core.setReadOnly(false);
  ASSERT_TRUE(core.setupData());
  ASSERT_TRUE(core.registerDocumentation(documentation)) << core.error().toStdString();
  std::map<int, std::string> owner;
  for (const auto& w : kWindowTopics) {
    SCOPED_TRACE(w.window);
    // One topic per window: no two windows share a number.
    auto [it, fresh] = owner.emplace(w.topic, w.window);
    EXPECT_TRUE(fresh) << "topic " << w.topic << " is also " << it->second << "'s";
    const QList<QHelpLink> links = core.documentsForIdentifier(QString("topic%1").arg(w.topic));
    ASSERT_EQ(links.size(), 1) << "topic " << w.topic;
    const QByteArray page = core.fileData(links.first().url);
    EXPECT_TRUE(page.contains("<h1>")) << links.first().url.toString().toStdString();
    EXPECT_EQ(HelpTopicUrl(w.topic).path(), links.first().url.path());
  }
  // The overview and the guides are there as well.
  for (const char* page : {"overview.html", "windows.html", "guide-1-first-configuration.html"})
    EXPECT_FALSE(core.fileData(QUrl(QString("qthelp://org.orvanta.server/doc/") + page)).isEmpty()) << page;
}

TEST_F(HelpTopicsTest, F1InAWindowOpensItsTopicInTheHelpWindow) {
  ASSERT_TRUE(LoadSystemSettings());
  ZT_GEN_EmailPaging window(nullptr);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(test::WaitActive(&window));
  QTest::keyClick(test::Child<QLineEdit>(&window, "txtUserInfo"), Qt::Key_F1);
  QPointer<HelpWindow> help;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* h = qobject_cast<HelpWindow*>(w)) help = h;
  ASSERT_FALSE(help.isNull());
  EXPECT_TRUE(help->isVisible());
  EXPECT_EQ(help->browser()->source().path(), "/doc/106110.html");
  EXPECT_EQ(help->browser()->documentTitle(), "Email Forwarding & User Information");
  EXPECT_TRUE(help->browser()->toPlainText().contains("Mailbox"));

  // Help in another window reuses the help window at that window's topic.
  ShowHelpTopic(kConfigureHelpTopic);
  EXPECT_EQ(help->browser()->source().path(), QString("/doc/%1.html").arg(kConfigureHelpTopic));

  // The index finds a topic by a word of its index entries.
  QHelpIndexModel* index = help->engine()->indexModel();
  QSignalSpy indexed(index, &QHelpIndexModel::indexCreated);
  if (index->rowCount() == 0) {
    ASSERT_TRUE(indexed.wait(60000));
  }
  auto* filter = help->findChild<QLineEdit*>("txtIndexFilter");
  ASSERT_NE(filter, nullptr);
  filter->setText("mailbox");
  ASSERT_GT(index->rowCount(), 0);
  EXPECT_TRUE(index->data(index->index(0, 0), Qt::DisplayRole).toString().startsWith("mailbox", Qt::CaseInsensitive));

  // The full-text search finds the page that explains a word.
  QHelpSearchEngine* search = help->engine()->searchEngine();
  auto searchFindsMailPage = [search] {
    QSignalSpy found(search, &QHelpSearchEngine::searchingFinished);
    search->search("IMAP");
    if (found.isEmpty() && !found.wait(60000)) return false;
    for (const QHelpSearchResult& r : search->searchResults(0, search->searchResultCount()))
      if (r.url().path() == "/doc/106110.html") return true;
    return false;
  };
  // The window makes its search index in the background: until it is done a
  // search finds nothing, so the search is repeated until the index is there.
  bool mailPage = false;
  for (int attempt = 0; attempt < 240 && !mailPage; ++attempt) {
    mailPage = searchFindsMailPage();
    if (!mailPage) QTest::qWait(250);
  }
  EXPECT_TRUE(mailPage);
  help->close();
}

}  // namespace
}  // namespace orv
