// The help of every window, reached through the main window as a user reaches
// it (the windows the main window registers, the dialogs their buttons open,
// the Visual Control Panel's indicator editor), and of the main window, the
// login and the help window themselves: F1 opens the window's own topic, and
// that topic names every caption the window shows in any of its states
// (every tab, every kind of device in the device panels, every protocol's
// options, every device of Alert Confirmation): labels, buttons, check boxes,
// tool-bar buttons, column headers, group and tab titles, each as a whole
// word written as the window writes it (access-key marks left out). A new
// window or a new control without help fails here. The Network Alerts
// window, the pre-programmed text picker and the activity simulator, which
// no menu command opens, are checked as well.
//
// The contents list the topic of every window a user can open and of no
// other; F1 in a window that waits for its answer leaves a help window that
// takes the input. Every link of every topic opens a page with text, and no
// topic has a broken character name or a doubled word.
//
// The test prints, per topic, the captions its topic lacks:
//   build-dev/tests/test_windows --gtest_filter='HelpWalk.*'
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpContentItem>
#include <QHelpContentModel>
#include <QHelpEngine>
#include <QHelpEngineCore>
#include <QHelpIndexModel>
#include <QHelpLink>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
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
#include "panel/ui/control_panel_window.h"
#include "panel/ui/indicator_editor.h"
#include "presets/ui/phrase_book_windows.h"
#include "setup/ui/simulator_form.h"
#include "support/help_links.h"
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

// Whether text names the caption: as a whole word or words, written as the
// window writes it ("Add" is not named by "address" nor by "add").
bool Names(const QString& text, const QString& caption) {
  const QRegularExpression word("(?<![A-Za-z0-9_])" + QRegularExpression::escape(caption) + "(?![A-Za-z0-9_])");
  return word.match(text).hasMatch();
}

// A tab or list entry changes the window's controls at once, through its own
// signals; the work they post (layouts) is delivered here, whatever its
// count.
void Settle() { QCoreApplication::sendPostedEvents(); }

// Calls visit in every state of the window whose controls differ: as it
// opened, on each tab of its tab controls, for each kind of device of a
// device panel and each receiver kind of that, for each protocol of the
// serial port editor and each indicator type of the indicator editor. The
// window is left as it was.
void ForEachState(QWidget* window, const std::function<void()>& visit) {
  visit();
  for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
    if (tabs->window() != window || !tabs->isVisibleTo(window)) continue;
    const int was = tabs->currentIndex();
    for (int i = 0; i < tabs->count(); ++i) {
      if (i == was || !tabs->isTabEnabled(i)) continue;
      tabs->setCurrentIndex(i);
      Settle();
      visit();
    }
    tabs->setCurrentIndex(was);
    Settle();
  }
  // Each entry of a list, and within it each entry of the list it fills.
  std::function<void(const QStringList&)> lists = [&](const QStringList& names) {
    if (names.isEmpty()) return;
    auto* list = window->findChild<QComboBox*>(names.first());
    if (!list || !list->isVisibleTo(window) || !list->isEnabled()) {
      lists(names.mid(1));
      return;
    }
    const int was = list->currentIndex();
    for (int i = 0; i < list->count(); ++i) {
      list->setCurrentIndex(i);
      Settle();
      if (i != was) visit();
      lists(names.mid(1));
    }
    list->setCurrentIndex(was);
    Settle();
  };
  lists({"cmbDeviceType", "cmbReceiverType"});
  if (window->objectName() == "ZT_GEN_SetupCOMAdd") lists({"cmbProtocol"});
  if (qobject_cast<ZT_GEN_VisualControlPanelIndicatorAdd*>(window)) lists({"cmbType", "cmbSubType"});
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

// The topics of the contents (file names such as "102100.html"), once the
// help window has made them.
QStringList ContentsTopics(HelpWindow* help) {
  QHelpContentModel* model = help->engine()->contentModel();
  if (model->rowCount() == 0) {
    QSignalSpy made(model, &QHelpContentModel::contentsCreated);
    if (model->rowCount() == 0) (void)made.wait(30000);
  }
  QStringList out;
  std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
    for (int r = 0; r < model->rowCount(parent); ++r) {
      const QModelIndex at = model->index(r, 0, parent);
      if (QHelpContentItem* item = model->contentItemAt(at)) out << item->url().fileName();
      walk(at);
    }
  };
  walk(QModelIndex());
  return out;
}

// The help window, opened at a topic with the program's own opener.
HelpWindow* RealHelpAt(int topic) {
  SetHelpOpener({});
  ShowHelpTopic(topic);
  HelpWindow* help = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* h = qobject_cast<HelpWindow*>(w); h && h->isVisible()) help = h;
  return help;
}

class HelpWalk : public test::ProgramWindowsTest {
 protected:
  void SetUp() override {
    ProgramWindowsTest::SetUp();
    textsMade = std::make_unique<HelpTexts>();
    CatchF1();
  }
  void TearDown() override {
    SetHelpOpener({});
    test::DeleteWindows<HelpWindow>();
    ProgramWindowsTest::TearDown();
  }
  // F1 is caught here: the address it would open is kept.
  void CatchF1() {
    SetHelpOpener([this](const QUrl& url) {
      opened = url;
      return true;
    });
  }

  // F1 in the window; the address it opened, empty when none.
  QUrl PressF1(QWidget* window) {
    opened = QUrl();
    window->raise();
    if (!test::ActivateByUser(window)) {
      ADD_FAILURE() << window->objectName().toStdString() << " does not become the active window";
      return QUrl();
    }
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus && focus->window() == window ? focus : window, Qt::Key_F1);
    QCoreApplication::processEvents();
    return opened;
  }

  // F1 opens a topic of the window's own, and the topic names every caption
  // the window shows in any of its states. reachable: a user can open the
  // window (its topic belongs in the contents).
  void Check(const QString& path, QWidget* window, bool reachable = true) {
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
    QStringList captions;
    ForEachState(window, [&] {
      for (const QString& c : CaptionsOf(window))
        if (!captions.contains(c)) captions << c;
    });
    QStringList lacking;
    for (const QString& c : captions)
      if (!Names(text, c)) lacking << "\"" + c + "\"";
    missing[topic].insert(lacking.begin(), lacking.end());
    where[topic].insert(window->objectName());
    titles[topic] = texts().title(url);
    if (reachable) opensFromWindows.insert(url.fileName());
    else unreachable.insert(url.fileName());
  }

  // F1 in a window that waits for its answer (shown modal, as the program
  // shows it): the help window comes, takes the keys, and Esc gives them back.
  void CheckHelpOverWaitingWindow(const QString& path, QWidget* window) {
    SetHelpOpener({});
    QPointer<HelpWindow> help;
    if (!test::WaitActive(window)) faults << path + ": the waiting window does not become active";
    QTest::keyClick(window->windowHandle(), Qt::Key_F1);
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* h = qobject_cast<HelpWindow*>(w); h && h->isVisible()) help = h;
    if (!help) {
      faults << path + ": F1 in the waiting window shows no help window";
    } else if (!test::WaitActive(help)) {
      faults << path + ": the help over the waiting window takes no input";
    } else {
      QTest::keyClick(help->windowHandle(), Qt::Key_Escape);
      if (!QTest::qWaitFor([&] { return help.isNull() || !help->isVisible(); }))
        faults << path + ": Esc does not close the help over the waiting window";
      else if (!test::WaitActive(window))
        faults << path + ": the waiting window does not get the input back when the help closes";
    }
    test::DeleteWindows<HelpWindow>();
    CatchF1();
  }

  QUrl opened;
  std::unique_ptr<HelpTexts> textsMade;
  HelpTexts& texts() { return *textsMade; }
  QStringList faults, visited;
  std::map<int, std::set<QString>> missing, where;
  std::map<int, QString> titles;
  std::set<QString> opensFromWindows, unreachable;
};

TEST_F(HelpWalk, F1InEveryWindowOpensItsTopicWhichNamesEveryCaption) {
  ASSERT_TRUE(texts().ready()) << "the build makes Orvanta.qch";
  Check("Main", form.get());
  // A window whose menu item is hidden is visited, but no user opens it.
  QStringList hidden;
  for (Command c : test::WindowCommands())
    if (QAction* a = form->commandAction(c); a && !a->isVisible())
      hidden << "Main > " + QString(a->text()).remove('&').trimmed() + " > ";
  test::ForEachRegisteredWindow(*form, [&](const QString& path, QWidget* window) {
    bool reachable = true;
    for (const QString& h : hidden) reachable = reachable && !path.startsWith(h);
    Check(path, window, reachable);
    // Alert Confirmation shows one device after the other, each with the
    // panel of its kind.
    if (window->objectName() == "ZT_GEN_ConfirmAlert") {
      QPointer<QWidget> w(window);
      QPointer<QAbstractButton> skip(window->findChild<QAbstractButton*>("cmdSkip"));
      for (int i = 0; i < 20 && w && w->isVisible() && skip && skip->isEnabled(); ++i) {
        skip->click();
        Settle();
        if (!w || !w->isVisible()) break;
        Check(path + " [" + w->windowTitle() + "]", w, reachable);
      }
      return;
    }
    // The Visual Control Panel's indicator editor opens from the panel's
    // pop-up menu.
    if (auto* panel = qobject_cast<ZT_GEN_VisualControlPanel*>(window)) {
      panel->indicatorsOption(0)->trigger();
      Settle();
      auto* editor = test::Open<ZT_GEN_VisualControlPanelIndicatorAdd>();
      if (!editor) {
        faults << path + " > Add Indicator: no indicator editor opens";
      } else {
        Check(path + " > Add Indicator > " + editor->objectName(), editor, reachable);
        editor->close();
        test::FlushDeletes();
      }
    }
  });
  {
    ZT_SYS_Login login(form.get(), [](const std::string&) { return false; });
    login.show();
    Check("Main > Admin Login > ZT_SYS_Login", &login);
  }
  {
    // The program opens the login as a window that waits for its answer.
    ZT_SYS_Login login(form.get(), [](const std::string&) { return false; });
    login.setWindowModality(Qt::ApplicationModal);
    login.show();
    CheckHelpOverWaitingWindow("Main > Admin Login > ZT_SYS_Login", &login);
  }
  // The windows no menu command opens: the Network Alerts window comes by
  // itself when an alert arrives, the pre-programmed text picker opens from
  // Add Text, the activity simulator is a window for tests only.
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
    Check("Activity simulator > ZT_GEN_Simulator", &simulator, false);
  }
  // The help window itself, with its Index and Search pages.
  HelpWindow* help = RealHelpAt(0);
  ASSERT_NE(help, nullptr);
  CatchF1();
  Check("Main > Help Topics > ZT_Help", help);

  // The contents list the topic of every window a user can open, and no
  // topic of a window no user can open.
  const QStringList contents = ContentsTopics(help);
  ASSERT_FALSE(contents.isEmpty());
  for (const QString& page : opensFromWindows)
    if (!contents.contains(page)) faults << "the contents lack " + page + ", the topic of a window a user opens";
  for (const QString& page : contents)
    if (TopicOf(QUrl(page)) > 0 && !opensFromWindows.count(page))
      faults << "the contents list " + page + ", the topic of a window no user can open";
  // Nor does the index list such a topic by its title, nor an empty entry.
  QHelpIndexModel* index = help->engine()->indexModel();
  if (index->rowCount() == 0) {
    QSignalSpy made(index, &QHelpIndexModel::indexCreated);
    if (index->rowCount() == 0) (void)made.wait(30000);
  }
  ASSERT_GT(index->rowCount(), 0);
  for (int r = 0; r < index->rowCount(); ++r) {
    const QString entry = index->data(index->index(r, 0), Qt::DisplayRole).toString();
    if (entry.trimmed().isEmpty()) faults << QString("the index has an empty entry (row %1)").arg(r);
    for (const QString& page : unreachable)
      if (entry == titles[TopicOf(QUrl(page))]) faults << "the index lists \"" + entry + "\", a window no user can open";
  }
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

// A character name that lost its "&" ("startsldquo;") or that the help does
// not know ("&ldqou;"), in a topic's text.
QStringList BrokenCharacterNames(const QString& html, const QString& plain) {
  static const QRegularExpression lost("(?<!&)(ldquo|rdquo|lsquo|rsquo|nbsp|mdash|ndash|hellip|quot);");
  static const QRegularExpression unknown("&#?[A-Za-z0-9]+;");
  QStringList out;
  for (auto it = lost.globalMatch(html); it.hasNext();) {
    const auto m = it.next();
    out << html.mid(std::max<qsizetype>(0, m.capturedStart() - 30), m.capturedLength() + 30).simplified();
  }
  for (auto it = unknown.globalMatch(plain); it.hasNext();) out << it.next().captured();
  return out;
}

// A word or a group of up to three words written twice in a row ("When
// When", "such as such as") within one paragraph, heading or list entry.
// Quotations of the program's own texts count as written: they keep what
// the program shows.
QStringList DoubledWords(const QTextDocument& doc) {
  static const QRegularExpression quoted(QString::fromUtf8("\u201C[^\u201D]*\u201D"));
  static const QRegularExpression doubled("\\b(\\w+(?:\\s+\\w+){0,2})\\s+\\1\\b");
  QStringList out;
  for (QTextBlock b = doc.begin(); b != doc.end(); b = b.next()) {
    const QString text = b.text().replace(quoted, " ").simplified();
    for (auto it = doubled.globalMatch(text); it.hasNext();) {
      const auto m = it.next();
      out << text.mid(std::max<qsizetype>(0, m.capturedStart() - 20), m.capturedLength() + 40);
    }
  }
  return out;
}

TEST_F(HelpWalk, EveryLinkOfEveryTopicOpensItsPageAndEveryTopicReadsCleanly) {
  HelpWindow* help = RealHelpAt(0);
  ASSERT_NE(help, nullptr) << "the build makes Orvanta.qch";
  ASSERT_TRUE(test::WaitActive(help));
  const QStringList contents = ContentsTopics(help);
  ASSERT_FALSE(contents.isEmpty());
  const QString space = QHelpEngineCore::namespaceName(HelpDocumentationPath());
  QList<QUrl> pages = help->engine()->files(space, QString(), QStringLiteral("html"));
  ASSERT_GT(pages.size(), 40);
  std::sort(pages.begin(), pages.end(), [](const QUrl& a, const QUrl& b) { return a.toString() < b.toString(); });
  HelpBrowser* browser = help->browser();
  QStringList faults;
  int followed = 0;
  for (const QUrl& page : pages) {
    const QString name = page.fileName();
    const QString html = QString::fromUtf8(help->engine()->fileData(page));
    browser->setSource(page);
    Settle();
    for (const QString& broken : BrokenCharacterNames(html, browser->toPlainText()))
      faults << name + ": a broken character name: " + broken;
    for (const QString& twice : DoubledWords(*browser->document()))
      faults << name + ": a doubled word: " + twice;
    const bool listed = contents.contains(name);
    for (const test::PageLink& link : test::LinksOf(browser->document())) {
      const QUrl target = page.resolved(QUrl(link.href));
      if (!test::ClickLink(browser, link)) {
        faults << name + ": the link " + link.href + " cannot be clicked";
        continue;
      }
      ++followed;
      Settle();
      const QUrl shown = browser->source();
      if (shown.path() != target.path() || shown.fragment() != target.fragment()) {
        faults << name + ": the link " + link.href + " opens " + shown.toString();
      } else if (browser->toPlainText().trimmed().isEmpty()) {
        faults << name + ": the link " + link.href + " opens a page without text";
      } else if (!target.fragment().isEmpty()) {
        const QString there = QString::fromUtf8(help->engine()->fileData(target.adjusted(QUrl::RemoveFragment)));
        if (!there.contains("id=\"" + target.fragment() + "\"") && !there.contains("name=\"" + target.fragment() + "\""))
          faults << name + ": the link " + link.href + " names a place its page lacks";
      }
      if (listed && TopicOf(target) > 0 && !contents.contains(target.fileName()))
        faults << name + ": the link " + link.href + " leads to the topic of a window no user can open";
      if (shown != page) {
        browser->setSource(page);
        Settle();
      }
    }
  }
  EXPECT_GT(followed, 100);
  EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << qPrintable(faults.join("\n"));
}

}  // namespace
}  // namespace orv
