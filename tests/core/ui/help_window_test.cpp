// The help window as a help viewer: Back, Forward and Home move about the
// pages read, one click on a contents entry opens its page, the contents show
// every title whole, Print prints the page shown, F1 opens the window's own
// topic and Esc closes the window.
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
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "core/ui/about.h"
#include "core/ui/form_helpers.h"
#include "core/ui/help.h"
#include "core/ui/help_window.h"
#include "core/ui/login.h"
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
  help->activateWindow();
  ASSERT_TRUE(test::WaitActive(help));
  QTest::keyClick(help->browser(), Qt::Key_F1);
  EXPECT_EQ(Page(help), QString("%1.html").arg(kHelpWindowHelpTopic));
  QPointer<HelpWindow> open(help);
  QTest::keyClick(help->browser(), Qt::Key_Escape);
  EXPECT_TRUE(open.isNull() || !open->isVisible());
}

}  // namespace
}  // namespace orv
