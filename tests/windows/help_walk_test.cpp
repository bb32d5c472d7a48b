// The help of every window, reached through the main window as a user reaches
// it (the windows the main window registers and the dialogs their buttons
// open), and of the main window, the login and the help window themselves:
// F1 opens the window's own topic, and that topic names every caption the
// window shows (labels, buttons, check boxes, tool-bar buttons, column
// headers, group and tab titles; access-key marks left out). A new window or
// a new control without help fails here. The Network Alerts window, the
// pre-programmed text picker and the activity simulator, which no command
// opens, are checked as well.
//
// The test prints, per topic, the captions its topic lacks:
//   build-dev/tests/test_windows --gtest_filter='HelpWalk.*'
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEngineCore>
#include <QHelpLink>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTreeWidget>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "alerts/ui/network_alert_window.h"
#include "core/ui/help.h"
#include "core/ui/help_window.h"
#include "core/ui/login.h"
#include "presets/ui/phrase_book_windows.h"
#include "setup/ui/simulator_form.h"
#include "support/registered_windows.h"
#include "support/widget_finders.h"

namespace orv {
namespace {

// A caption as the topic should name it: no access-key marks, one blank
// between words, without a closing colon or the dots of a button that opens
// more.
QString Caption(QString text) {
  text.replace(QLatin1String("&&"), QLatin1String("\x01"));
  text.remove('&');
  text.replace(QChar(1), QChar('&'));
  text = text.simplified();
  while (text.endsWith(':') || text.endsWith('.') || text.endsWith(' ')) text.chop(1);
  return text.trimmed();
}

// Text a user reads as a caption: it has a letter (a number or a page count
// such as " / 3 " is a value, not a caption).
bool IsCaption(const QString& text) {
  static const QRegularExpression letter("[A-Za-z]");
  return text.contains(letter);
}

// The captions a window shows, each once: its own visible labels (not the
// ones that show a value: those without a letter), buttons, group and tab
// titles and the column headers of its lists.
QStringList CaptionsOf(QWidget* window) {
  QStringList out;
  // A column header shows '&' as it is; elsewhere it marks the access key.
  auto add = [&](const QString& raw, bool accessKeys = true) {
    const QString c = Caption(accessKeys ? raw : QString(raw).replace(QLatin1String("&"), QLatin1String("&&")));
    if (IsCaption(c) && !out.contains(c)) out << c;
  };
  // Shown in the window: visible and with room on screen (a row of switches
  // kept at no height for their access keys shows nothing).
  auto mine = [window](QWidget* w) {
    if (w->window() != window || !w->isVisibleTo(window)) return false;
    for (QWidget* p = w; p && p != window; p = p->parentWidget())
      if (p->width() <= 0 || p->height() <= 0) return false;
    return true;
  };
  for (QLabel* l : window->findChildren<QLabel*>())
    if (mine(l) && l->textFormat() != Qt::RichText && !l->text().startsWith('<')) add(l->text());
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
    if (mine(b)) add(b->text());
  for (QGroupBox* g : window->findChildren<QGroupBox*>())
    if (mine(g)) add(g->title());
  for (QTabBar* t : window->findChildren<QTabBar*>())
    if (mine(t))
      for (int i = 0; i < t->count(); ++i)
        if (t->isTabVisible(i)) add(t->tabText(i));
  for (QAbstractItemView* v : window->findChildren<QAbstractItemView*>()) {
    if (!mine(v) || !v->model()) continue;
    QHeaderView* header = nullptr;
    if (auto* tree = qobject_cast<QTreeView*>(v)) header = tree->isHeaderHidden() ? nullptr : tree->header();
    else if (auto* table = qobject_cast<QTableView*>(v))
      header = table->horizontalHeader()->isHidden() ? nullptr : table->horizontalHeader();
    if (!header) continue;
    for (int c = 0; c < header->count(); ++c)
      if (!header->isSectionHidden(c) && header->sectionSize(c) > 0)
        add(v->model()->headerData(c, Qt::Horizontal).toString(), false);
  }
  return out;
}

// The help file's topics as plain text, with the words of each in one line.
class HelpTexts {
 public:
  HelpTexts() : core_(dir_.filePath("walk.qhc")) {
    core_.setReadOnly(false);
    ready_ = core_.setupData() && core_.registerDocumentation(HelpDocumentationPath());
  }
  bool ready() const { return ready_; }
  QString text(const QUrl& url) {
    auto it = texts_.find(url.path());
    if (it != texts_.end()) return it->second;
    QTextDocument doc;
    doc.setHtml(QString::fromUtf8(core_.fileData(QUrl(url.toString(QUrl::RemoveFragment)))));
    return texts_[url.path()] = doc.toPlainText().simplified();
  }
  QString title(const QUrl& url) {
    QTextDocument doc;
    doc.setHtml(QString::fromUtf8(core_.fileData(QUrl(url.toString(QUrl::RemoveFragment)))));
    return doc.metaInformation(QTextDocument::DocumentTitle);
  }

 private:
  QTemporaryDir dir_;
  QHelpEngineCore core_;
  bool ready_ = false;
  std::map<QString, QString> texts_;
};

// The topic number of a help page's address ("/doc/106110.html"), or -1.
int TopicOf(const QUrl& url) {
  const QString name = url.fileName();
  bool ok = false;
  const int n = name.left(name.indexOf('.')).toInt(&ok);
  return ok ? n : name.startsWith("overview") ? 0 : -1;
}

class HelpWalk : public test::ProgramWindowsTest {
 protected:
  void SetUp() override {
    ProgramWindowsTest::SetUp();
    textsMade = std::make_unique<HelpTexts>();
    SetHelpOpener([this](const QUrl& url) {
      opened = url;
      return true;
    });
  }
  void TearDown() override {
    test::DeleteWindows<HelpWindow>();
    ProgramWindowsTest::TearDown();
  }

  // F1 in the window; the address it opened, empty when none.
  QUrl PressF1(QWidget* window) {
    opened = QUrl();
    window->raise();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    (void)test::WaitActive(window, 2000);
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus && focus->window() == window ? focus : window, Qt::Key_F1);
    QCoreApplication::processEvents();
    return opened;
  }

  // F1 opens a topic of the window's own, and the topic names every caption.
  void Check(const QString& path, QWidget* window) {
    visited << path;
    const QUrl url = PressF1(window);
    if (url.isEmpty()) {
      faults << path + ": F1 opens no help";
      return;
    }
    const int topic = TopicOf(url);
    if (topic <= 0) {
      faults << path + ": F1 opens " + url.path() + ", not a topic of the window's own";
      return;
    }
    const QString text = texts().text(url);
    if (text.isEmpty()) faults << path + ": the topic " + url.toString() + " has no text";
    QStringList lacking;
    for (const QString& c : CaptionsOf(window))
      if (!text.contains(c, Qt::CaseInsensitive)) lacking << "\"" + c + "\"";
    missing[topic].insert(lacking.begin(), lacking.end());
    where[topic].insert(window->objectName());
    titles[topic] = texts().title(url);
  }

  QUrl opened;
  std::unique_ptr<HelpTexts> textsMade;
  HelpTexts& texts() { return *textsMade; }
  QStringList faults, visited;
  std::map<int, std::set<QString>> missing, where;
  std::map<int, QString> titles;
};

TEST_F(HelpWalk, F1InEveryWindowOpensItsTopicWhichNamesEveryCaption) {
  ASSERT_TRUE(texts().ready()) << "the build makes Orvanta.qch";
  Check("Main", form.get());
  test::ForEachRegisteredWindow(*form, [&](const QString& path, QWidget* window) { Check(path, window); });
  {
    ZT_SYS_Login login(form.get(), [](const std::string&) { return false; });
    login.show();
    Check("Main > Admin Login > ZT_SYS_Login", &login);
  }
  // The windows no command opens: the Network Alerts window comes by itself
  // when an alert arrives, the pre-programmed text picker opens from a
  // message box's Add Text, the activity simulator is a test window.
  {
    ZT_GEN_NetworkAlert alerts(form.get());
    alerts.show();
    Check("Network alert > ZT_GEN_NetworkAlert", &alerts);
    alerts.close();
  }
  {
    ZT_GEN_PreProgTextSelect picker(form.get(), [](const std::string&) {}, [] {});
    picker.show();
    Check("Add Text > ZT_GEN_PreProgTextSelect", &picker);
  }
  {
    ZT_GEN_Simulator simulator(form.get());
    simulator.show();
    Check("Activity simulator > ZT_GEN_Simulator", &simulator);
  }
  // The help window itself.
  SetHelpOpener({});
  ShowHelpTopic(0);
  HelpWindow* help = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* h = qobject_cast<HelpWindow*>(w)) help = h;
  ASSERT_NE(help, nullptr);
  SetHelpOpener([this](const QUrl& url) {
    opened = url;
    return true;
  });
  Check("Main > Help Topics > ZT_Help", help);
  help->close();

  EXPECT_GT(visited.size(), 40) << qPrintable(visited.join("\n"));
  // A topic is one window's own; only the seven report windows share one,
  // and so do their seven previews.
  for (const auto& [topic, windows] : where) {
    if (windows.size() < 2) continue;
    const QString family = windows.begin()->left(11);
    bool reports = family == "ZT_REP_GEN_" || family == "ZT_RPT_GEN_";
    for (const QString& w : windows) reports = reports && w.startsWith(family);
    if (!reports)
      faults << QString("topic %1 is opened by %2 windows: %3")
                    .arg(topic)
                    .arg(windows.size())
                    .arg(QStringList(windows.begin(), windows.end()).join(", "));
  }
  QStringList report;
  for (const auto& [topic, lacking] : missing) {
    if (lacking.empty()) continue;
    QStringList windows(where[topic].begin(), where[topic].end());
    QStringList captions(lacking.begin(), lacking.end());
    const QString line = QString("topic %1 \"%2\" (%3) lacks %4 caption(s): %5")
                             .arg(topic)
                             .arg(titles[topic], windows.join(", "))
                             .arg(captions.size())
                             .arg(captions.join(", "));
    report << line;
    faults << line;
  }
  std::printf("Help walk: %d windows; topics lacking captions:\n%s\n", static_cast<int>(visited.size()),
              qPrintable(report.isEmpty() ? QString("(none)") : report.join("\n")));
  EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << qPrintable(faults.join("\n"));
}

}  // namespace
}  // namespace orv
