// The help window: the help file's contents, index and full-text search
// beside the page shown, with Back, Forward, Home (the overview), Print and
// Close above it. One window for the program; it is opened at a topic and
// stays open while the user reads, reused by the next Help. A single click
// on a contents entry opens its page; Esc closes the window; F1 opens the
// window's own topic.
#pragma once

#include <QTextBrowser>
#include <QUrl>
#include <QWidget>
#include <memory>

class QAction;
class QHelpContentWidget;
class QHelpEngine;
class QLineEdit;
class QSplitter;
class QTabWidget;
class QTemporaryDir;

namespace orv {

// The words typed in the Search box as a query of the help's full-text index.
// A word of letters, digits and "_" (with a "*" after it for its beginnings)
// stays as typed, and so do AND, OR, NOT and a phrase in double quotes; any
// other word ("N/A", "TX-1", "e-mail") is looked for as the phrase of its
// parts, which the index cannot take as typed and would answer with nothing.
QString HelpSearchQuery(const QString& typed);

class HelpBrowser : public QTextBrowser {
  Q_OBJECT

 public:
  HelpBrowser(QHelpEngine* engine, QWidget* parent);
  QVariant loadResource(int type, const QUrl& name) override;
  // A page of the help file (a link between topics resolves to one).
  static bool IsHelpPage(const QUrl& url);
  // Opens a link clicked or chosen with Enter: a page of the help here, any
  // other address in the desktop's browser.
  void FollowLink(const QUrl& url);

 private:
  QHelpEngine* engine_;
};

class HelpWindow : public QWidget {
  Q_OBJECT

 public:
  // The help window over the help file at path (made on first use).
  static HelpWindow* Instance(const QString& documentation);
  ~HelpWindow() override;
  void ShowTopic(const QUrl& url);
  HelpBrowser* browser() const { return browser_; }
  QHelpEngine* engine() const { return engine_; }
  QTabWidget* tabs() const { return tabs_; }
  QHelpContentWidget* contents() const { return contents_; }
  // The tool-bar command by its object name: "cmdBack", "cmdForward",
  // "cmdHome", "cmdPrint", "cmdClose".
  QAction* command(const QString& name) const;
  // The printer dialog, then the page shown; false when cancelled.
  bool Print();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  HelpWindow(std::unique_ptr<QTemporaryDir> collectionDir, QHelpEngine* engine, const QString& documentation);
  std::unique_ptr<QTemporaryDir> collectionDir_;
  QHelpEngine* engine_;
  QString documentation_;
  void ShowInContents(const QUrl& url);
  void FitContentsPane();
  QSplitter* split_;
  QTabWidget* tabs_;
  QHelpContentWidget* contents_;
  QLineEdit* indexFilter_;
  HelpBrowser* browser_;
};

}  // namespace orv
