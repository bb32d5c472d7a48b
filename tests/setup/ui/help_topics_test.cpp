// The help made with the program: it has its overview and guides, F1 in a
// window opens the help window at that window's topic, and the index and the
// full-text search find the topics.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEngine>
#include <QHelpIndexModel>
#include <QHelpLink>
#include <QHelpSearchEngine>
#include <QHelpSearchQueryWidget>
#include <QHelpSearchResult>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include "core/registry.h"
#include "core/settings.h"
#include "records/code_tables.h"
#include "core/ui/form_helpers.h"
#include "core/ui/help.h"
#include "core/ui/help_window.h"
#include "setup/ui/configure_form.h"
#include "setup/ui/email_paging_form.h"
#include "support/test_support.h"
#include "support/widget_finders.h"

namespace orv {
namespace {

class HelpTopicsTest : public test::RuntimeTest {
 protected:
  void TearDown() override {
    test::DeleteWindows<HelpWindow>();
    RuntimeTest::TearDown();
  }
};

// The topics of the windows are walked window by window in the windows'
// tests; here the pages every help has: the overview, the list of windows and
// the guides, each with its heading.
TEST_F(HelpTopicsTest, TheHelpHasItsOverviewAndGuides) {
  const QString documentation = HelpDocumentationPath();
  ASSERT_FALSE(documentation.isEmpty()) << "the build makes Orvanta.qch";
  QTemporaryDir dir;
  QHelpEngineCore core(dir.filePath("check.qhc"));
  core.setReadOnly(false);
  ASSERT_TRUE(core.setupData());
  ASSERT_TRUE(core.registerDocumentation(documentation)) << core.error().toStdString();
  EXPECT_EQ(HelpTopicUrl(0).path(), "/doc/overview.html");
  for (const char* page : {"overview.html", "windows.html", "guide-1-first-configuration.html"}) {
    const QByteArray text = core.fileData(QUrl(QString("qthelp://org.orvanta.server/doc/") + page));
    EXPECT_TRUE(text.contains("<h1>")) << page;
  }
}

// The plain text of a topic of the help made with the program.
QString TopicText(const char* page) {
  QTemporaryDir dir;
  QHelpEngineCore core(dir.filePath("topic.qhc"));
  core.setReadOnly(false);
  if (!core.setupData() || !core.registerDocumentation(HelpDocumentationPath())) return {};
  QTextDocument doc;
  doc.setHtml(QString::fromUtf8(core.fileData(QUrl(QString("qthelp://org.orvanta.server/doc/") + page))));
  return doc.toPlainText().simplified();
}

// The help says what the program does: the login looks at neither letter
// case nor blanks at either end, and Configure pauses some outputs, not all
// sending.
TEST_F(HelpTopicsTest, TheTopicsSayWhatTheProgramDoes) {
  ASSERT_TRUE(SetAdminPassword(FieldBytes(QString::fromUtf8("Gr\u00FC\u00DFe\u20AC1"))));
  EXPECT_TRUE(CheckAdminPassword(FieldBytes(QString::fromUtf8("GR\u00DC\u00DFE\u20AC1"))));
  EXPECT_TRUE(CheckAdminPassword(FieldBytes(QString::fromUtf8(" gr\u00FC\u00DFe\u20AC1  "))));
  EXPECT_FALSE(CheckAdminPassword(FieldBytes(QString::fromUtf8("Gr\u00FC\u00DFe\u20AC"))));
  const QString login = TopicText("1170.html");
  ASSERT_FALSE(login.isEmpty());
  EXPECT_TRUE(login.contains("Letter case and blanks at either end are not looked at")) << login.toStdString();
  EXPECT_FALSE(login.contains("Letter case counts")) << login.toStdString();

  const QString notice = "Please note: All messaging activity is postponed until Configure screen is closed.";
  for (const char* page : {"102100.html", "1.html"}) {
    SCOPED_TRACE(page);
    const QString text = TopicText(page);
    // The notice is quoted as the program shows it, and the topic says what
    // goes on meanwhile.
    EXPECT_TRUE(text.contains(notice));
    EXPECT_TRUE(text.contains("the distributor and the other serial outputs go on sending")) << text.toStdString();
    EXPECT_FALSE(text.contains("all messaging waits") || text.contains("all sending waits")) << text.toStdString();
  }
}

TEST_F(HelpTopicsTest, F1InAWindowOpensItsTopicInTheHelpWindow) {
  ASSERT_TRUE(LoadSystemSettings());
  ZT_GEN_EmailPaging window(nullptr);
  window.show();
  ASSERT_TRUE(test::ActivateByUser(&window));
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
  auto searchFinds = [search](const QString& words, const QString& page) {
    QSignalSpy found(search, &QHelpSearchEngine::searchingFinished);
    search->search(words);
    if (found.isEmpty() && !found.wait(60000)) return false;
    for (const QHelpSearchResult& r : search->searchResults(0, search->searchResultCount()))
      if (r.url().path() == page) return true;
    return false;
  };
  // The window makes its search index in the background: until it is done a
  // search finds nothing, so the search is repeated until the index is there.
  bool mailPage = false;
  for (int attempt = 0; attempt < 240 && !mailPage; ++attempt) {
    mailPage = searchFinds("IMAP", "/doc/106110.html");
    if (!mailPage) QTest::qWait(250);
  }
  EXPECT_TRUE(mailPage);
  // A user who looks for where outgoing mail goes finds it.
  EXPECT_TRUE(searchFinds("SMTP", "/doc/106110.html"));
  EXPECT_TRUE(searchFinds("outgoing", "/doc/settings.html"));
  help->close();
}

// A user who reads a failure's reason on the System Monitor ("TX N/A") finds
// the topic that explains it by typing those words in the Search box, and the
// Index lists each reason; every reason of the table of reason words.
TEST_F(HelpTopicsTest, SearchAndIndexFindEveryFailureReason) {
  ShowHelpTopic(0);
  QPointer<HelpWindow> help;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* h = qobject_cast<HelpWindow*>(w)) help = h;
  ASSERT_FALSE(help.isNull());
  QHelpSearchEngine* search = help->engine()->searchEngine();
  QHelpIndexModel* index = help->engine()->indexModel();
  QSignalSpy keywords(index, &QHelpIndexModel::indexCreated);
  auto* box = search->queryWidget()->findChild<QLineEdit*>();
  ASSERT_NE(box, nullptr);
  // The pages a search typed in the Search box lists.
  auto pagesFound = [&](const QString& words) {
    box->setText(words);
    QSignalSpy found(search, &QHelpSearchEngine::searchingFinished);
    QTest::keyClick(box, Qt::Key_Return);
    QStringList pages;
    if (found.isEmpty() && !found.wait(60000)) return pages;
    for (const QHelpSearchResult& r : search->searchResults(0, search->searchResultCount())) pages << r.url().path();
    return pages;
  };
  // The window makes its search index in the background: until it is done a
  // search finds nothing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return pagesFound("IMAP").contains("/doc/106110.html"); }, 60000));
  if (index->rowCount() == 0) {
    ASSERT_TRUE(keywords.wait(60000));
  }
  const CodeEntries reasons = FailureReasonEntries();
  ASSERT_FALSE(reasons.empty());
  for (const CodeEntry& reason : reasons) {
    const QString words = QString::fromStdString(reason.text);
    SCOPED_TRACE(reason.text);
    const QStringList pages = pagesFound(words);
    EXPECT_TRUE(pages.contains("/doc/106000.html")) << pages.join(", ").toStdString();
    QStringList listed;
    for (const QHelpLink& link : help->engine()->documentsForKeyword(words)) listed << link.url.path();
    EXPECT_TRUE(listed.contains("/doc/106000.html")) << listed.join(", ").toStdString();
  }
}

TEST(HelpSearchQueryTest, WordsTheIndexCannotTakeAreLookedForAsPhrases) {
  const struct {
    const char* typed;
    const char* query;
  } cases[] = {
      {"TX N/A", "TX \"N/A\""},
      {"  Device   N/A ", "Device \"N/A\""},
      {"No Connect", "No Connect"},
      {"mail*", "mail*"},
      {"e-mail OR smtp", "\"e-mail\" OR smtp"},
      {"\"No Connect\" N/A", "\"No Connect\" \"N/A\""},
      {"\"open phrase", "\"open phrase\""},
      {"- / ( TX", "TX"},
  };
  for (const auto& c : cases) EXPECT_EQ(HelpSearchQuery(c.typed).toStdString(), c.query) << c.typed;
}

}  // namespace
}  // namespace orv
