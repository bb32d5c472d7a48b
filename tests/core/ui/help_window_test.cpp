// The help window as a help viewer: Back, Forward and Home move about the
// pages read, one click on a contents entry opens its page, the contents show
// every title whole, Print prints the page shown, F1 opens the window's own
// topic and Esc closes the window. A link opens its page in the window, by
// the mouse and by Enter; the help asked for in a window that waits for its
// answer (the login) can be used and gives the input back when it closes.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QHelpContentModel>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QPointer>
#include <QPrinter>
#include <QShortcut>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTest>
#include <functional>

#include "core/ui/about.h"
#include "core/ui/form_helpers.h"
#include "core/ui/help.h"
#include "core/ui/help_window.h"
#include "core/ui/login.h"
#include "support/help_links.h"
#include "support/test_support.h"
#include "support/widget_finders.h"

namespace orv {
namespace {

class HelpWindowTest : public test::RuntimeTest {
 protected:
  void TearDown() override {
    PrinterChooser() = savedChooser;
    test::DeleteWindows<HelpWindow>();
    RuntimeTest::TearDown();
  }
  // The help window opened at a topic, its contents made.
  HelpWindow* OpenAt(int topic) {
    ShowHelpTopic(topic);
    HelpWindow* help = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* h = qobject_cast<HelpWindow*>(w)) help = h;
    if (!help) return nullptr;
    QHelpContentModel* model = help->engine()->contentModel();
    if (model->rowCount() == 0) {
      QSignalSpy made(model, &QHelpContentModel::contentsCreated);
      if (model->rowCount() == 0) (void)made.wait(30000);
    }
    QCoreApplication::processEvents();
    return help;
  }
  static QString Page(HelpWindow* help) { return help->browser()->source().fileName(); }
  // The contents entry of a page.
  static QModelIndex EntryOf(HelpWindow* help, const QString& page) {
    return help->contents()->indexOf(QUrl("qthelp://org.orvanta.server/doc/" + page));
  }

  std::function<bool(QPrinter&, QWidget*)> savedChooser = PrinterChooser();
};

TEST_F(HelpWindowTest, BackForwardHomeAndOneClickOnTheContents) {
  HelpWindow* help = OpenAt(kLoginHelpTopic);
  ASSERT_NE(help, nullptr) << "the build makes Orvanta.qch";
  EXPECT_TRUE(help->isVisible());
  EXPECT_EQ(Page(help), "1170.html");
  QAction* back = help->command("cmdBack");
  QAction* forward = help->command("cmdForward");
  ASSERT_NE(back, nullptr);
  ASSERT_NE(forward, nullptr);
  EXPECT_FALSE(back->isEnabled()) << "nothing was read before";

  // One click on an entry opens its page.
  QHelpContentWidget* contents = help->contents();
  contents->expandAll();
  const QModelIndex guide = EntryOf(help, "guide-1-first-configuration.html");
  ASSERT_TRUE(guide.isValid());
  contents->scrollTo(guide);
  QTest::mouseClick(contents->viewport(), Qt::LeftButton, {}, contents->visualRect(guide).center());
  EXPECT_EQ(Page(help), "guide-1-first-configuration.html");
  EXPECT_TRUE(back->isEnabled());

  // Another topic opened from a window is the next page of the same window.
  ShowHelpTopic(kAboutHelpTopic);
  EXPECT_EQ(Page(help), QString("%1.html").arg(kAboutHelpTopic));
  EXPECT_EQ(contents->currentIndex(), EntryOf(help, QString("%1.html").arg(kAboutHelpTopic)))
      << "the contents show where the page stands";

  back->trigger();
  EXPECT_EQ(Page(help), "guide-1-first-configuration.html");
  back->trigger();
  EXPECT_EQ(Page(help), "1170.html");
  EXPECT_FALSE(back->isEnabled());
  ASSERT_TRUE(forward->isEnabled());
  forward->trigger();
  EXPECT_EQ(Page(help), "guide-1-first-configuration.html");
  help->command("cmdHome")->trigger();
  EXPECT_EQ(Page(help), "overview.html");
}

TEST_F(HelpWindowTest, ContentsShowEveryTitleWhole) {
  HelpWindow* help = OpenAt(0);
  ASSERT_NE(help, nullptr);
  QHelpContentWidget* contents = help->contents();
  contents->expandAll();
  QCoreApplication::processEvents();
  EXPECT_EQ(contents->textElideMode(), Qt::ElideNone);
  QHelpContentModel* model = help->engine()->contentModel();
  int entries = 0;
  std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
    for (int r = 0; r < model->rowCount(parent); ++r) {
      const QModelIndex at = model->index(r, 0, parent);
      const QString title = at.data().toString();
      const QRect shown = contents->visualRect(at);
      // The title's cell holds the whole title.
      EXPECT_GE(shown.width(), contents->fontMetrics().horizontalAdvance(title)) << title.toStdString();
      ++entries;
      walk(at);
    }
  };
  walk(QModelIndex());
  EXPECT_GT(entries, 10);
}

TEST_F(HelpWindowTest, PrintPrintsThePageShown) {
  HelpWindow* help = OpenAt(kLoginHelpTopic);
  ASSERT_NE(help, nullptr);
  QTemporaryDir dir;
  const QString pdf = dir.filePath("page.pdf");
  int asked = 0;
  PrinterChooser() = [&](QPrinter& printer, QWidget*) {
    ++asked;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    return true;
  };
  help->command("cmdPrint")->trigger();
  EXPECT_EQ(asked, 1);
  QFile file(pdf);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.read(4) == "%PDF");

  // Cancelled in the printer dialog, nothing is printed.
  PrinterChooser() = [&](QPrinter&, QWidget*) { return false; };
  EXPECT_FALSE(help->Print());
}

TEST_F(HelpWindowTest, F1OpensItsOwnTopicAndEscClosesIt) {
  HelpWindow* help = OpenAt(kLoginHelpTopic);
  ASSERT_NE(help, nullptr);
  ASSERT_TRUE(test::ActivateByUser(help));
  QTest::keyClick(help->browser(), Qt::Key_F1);
  EXPECT_EQ(Page(help), QString("%1.html").arg(kHelpWindowHelpTopic));
  QPointer<HelpWindow> open(help);
  QTest::keyClick(help->browser(), Qt::Key_Escape);
  EXPECT_TRUE(open.isNull() || !open->isVisible());
}

TEST_F(HelpWindowTest, ALinkOpensItsPageByTheMouseAndByEnter) {
  HelpWindow* help = OpenAt(kLoginHelpTopic);
  ASSERT_NE(help, nullptr);
  ASSERT_TRUE(test::ActivateByUser(help));
  HelpBrowser* page = help->browser();
  const QList<test::PageLink> links = test::LinksOf(page->document());
  ASSERT_GE(links.size(), 2);
  EXPECT_EQ(links[0].href, "1.html");

  // A click on the link opens the page it names; Back returns.
  ASSERT_TRUE(test::ClickLink(page, links[0]));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Page(help) == "1.html"; })) << Page(help).toStdString();
  EXPECT_FALSE(page->toPlainText().isEmpty());
  help->command("cmdBack")->trigger();
  EXPECT_EQ(Page(help), "1170.html");
  EXPECT_TRUE(help->command("cmdForward")->isEnabled());

  // Tab reaches the links one by one; Enter opens the one chosen.
  page->moveCursor(QTextCursor::Start);
  page->setFocus();
  QTest::keyClick(page, Qt::Key_Tab);
  ASSERT_TRUE(page->textCursor().charFormat().isAnchor() || page->textCursor().hasSelection());
  QTest::keyClick(help->windowHandle(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Page(help) == "1.html"; })) << Page(help).toStdString();
  help->command("cmdBack")->trigger();
  EXPECT_EQ(Page(help), "1170.html");
}

TEST_F(HelpWindowTest, AnAddressOutsideTheHelpSaysWhatItIs) {
  HelpWindow* help = OpenAt(kLoginHelpTopic);
  ASSERT_NE(help, nullptr);
  HelpBrowser* page = help->browser();
  const QUrl outside("http://example.invalid/page");
  emit page->highlighted(outside);
  EXPECT_EQ(page->toolTip(), outside.toString());
  emit page->highlighted(QUrl("qthelp://org.orvanta.server/doc/1.html"));
  EXPECT_TRUE(page->toolTip().isEmpty());
}

TEST_F(HelpWindowTest, HelpOverAWindowThatWaitsForItsAnswerCanBeUsed) {
  // The login waits for its answer: every other window is blocked meanwhile.
  ZT_SYS_Login login(nullptr, [](const std::string&) { return false; });
  login.setWindowModality(Qt::ApplicationModal);
  login.show();
  ASSERT_TRUE(test::WaitActive(&login));
  QTest::keyClick(login.windowHandle(), Qt::Key_F1);
  QPointer<HelpWindow> help;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* h = qobject_cast<HelpWindow*>(w); h && h->isVisible()) help = h;
  ASSERT_FALSE(help.isNull());
  EXPECT_EQ(Page(help), QString("%1.html").arg(kLoginHelpTopic));
  ASSERT_TRUE(test::WaitActive(help)) << "the help takes the input";

  // A link, the contents and the keys reach the help window.
  const QList<test::PageLink> links = test::LinksOf(help->browser()->document());
  ASSERT_FALSE(links.isEmpty());
  ASSERT_TRUE(test::ClickLink(help->browser(), links[0]));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Page(help) == "1.html"; })) << Page(help).toStdString();
  QHelpContentWidget* contents = help->contents();
  QHelpContentModel* model = help->engine()->contentModel();
  if (model->rowCount() == 0) {
    QSignalSpy made(model, &QHelpContentModel::contentsCreated);
    if (model->rowCount() == 0) {
      ASSERT_TRUE(made.wait(30000));
    }
  }
  QCoreApplication::processEvents();
  const QModelIndex overview = EntryOf(help, "overview.html");
  ASSERT_TRUE(overview.isValid());
  contents->scrollTo(overview);
  QTest::mouseClick(help->windowHandle(), Qt::LeftButton, {},
                    contents->viewport()->mapTo(help, contents->visualRect(overview).center()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Page(help) == "overview.html"; })) << Page(help).toStdString();

  // Esc closes it, and the login has the input again.
  QTest::keyClick(help->windowHandle(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return help.isNull() || !help->isVisible(); }));
  EXPECT_TRUE(test::WaitActive(&login));
  EXPECT_TRUE(login.isVisible());

  // Its Close button does the same.
  QTest::keyClick(login.windowHandle(), Qt::Key_F1);
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* h = qobject_cast<HelpWindow*>(w); h && h->isVisible()) help = h;
  ASSERT_FALSE(help.isNull());
  ASSERT_TRUE(test::WaitActive(help));
  QWidget* close = help->findChild<QToolBar*>("tbrHelp")->widgetForAction(help->command("cmdClose"));
  ASSERT_NE(close, nullptr);
  QTest::mouseClick(help->windowHandle(), Qt::LeftButton, {}, close->mapTo(help, close->rect().center()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return help.isNull() || !help->isVisible(); }));
  EXPECT_TRUE(test::WaitActive(&login));
  login.close();
}

}  // namespace
}  // namespace orv
