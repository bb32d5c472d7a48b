#include "core/ui/help_window.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QHeaderView>
#include <QHelpContentItem>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpIndexWidget>
#include <QHelpLink>
#include <QHelpSearchEngine>
#include <QHelpSearchQueryWidget>
#include <QHelpSearchResultWidget>
#include <QLineEdit>
#include <QPointer>
#include <QPrinter>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "core/message.h"
#include "core/ui/box_text.h"
#include "core/ui/command_icons.h"
#include "core/ui/form_helpers.h"
#include "core/ui/help.h"

namespace orv {

QString HelpSearchQuery(const QString& typed) {
  auto plain = [](QChar c) { return c.isLetterOrNumber() || c == u'_' || c.unicode() >= 0x80; };
  QStringList words;
  for (qsizetype i = 0; i < typed.size();) {
    if (typed[i].isSpace()) {
      ++i;
      continue;
    }
    if (typed[i] == u'"') {
      // A phrase typed in quotes; one left open ends with the text.
      const qsizetype end = typed.indexOf(u'"', i + 1);
      const QString inside = typed.mid(i + 1, end < 0 ? -1 : end - i - 1);
      if (!inside.trimmed().isEmpty()) words << u'"' + inside + u'"';
      i = end < 0 ? typed.size() : end + 1;
      continue;
    }
    qsizetype end = i;
    while (end < typed.size() && !typed[end].isSpace() && typed[end] != u'"') ++end;
    const QString word = typed.mid(i, end - i);
    i = end;
    const QString stem = word.endsWith(u'*') ? word.chopped(1) : word;
    if (!stem.isEmpty() && std::all_of(stem.begin(), stem.end(), plain)) words << word;
    else if (std::any_of(word.begin(), word.end(), plain)) words << u'"' + word + u'"';
  }
  return words.join(u' ');
}

HelpBrowser::HelpBrowser(QHelpEngine* engine, QWidget* parent) : QTextBrowser(parent), engine_(engine) {
  setObjectName("txtHelpPage");
  // Links are followed here: a page of the help file opens in this browser
  // (and goes into Back and Forward); left to the desktop, a "qthelp:"
  // address finds no program to open it.
  setOpenLinks(false);
  connect(this, &QTextBrowser::anchorClicked, this, &HelpBrowser::FollowLink);
  // A link that leaves the help names its address while the pointer is on it.
  connect(this, qOverload<const QUrl&>(&QTextBrowser::highlighted), this, [this](const QUrl& url) {
    setToolTip(IsHelpPage(url) || url.isEmpty() ? QString() : url.toString());
  });
}

bool HelpBrowser::IsHelpPage(const QUrl& url) { return url.scheme() == QLatin1String("qthelp"); }

void HelpBrowser::FollowLink(const QUrl& url) {
  if (IsHelpPage(url)) {
    setSource(url);
    return;
  }
  // An address outside the help goes to the desktop's browser.
  if (!QDesktopServices::openUrl(url))
    ShowMessage("This link leads out of the help, to " + url.toString().toStdString() +
                    ", and no web browser was found to open it.",
                0, 1, kIconInformation);
}

QVariant HelpBrowser::loadResource(int type, const QUrl& name) {
  if (name.scheme() == QLatin1String("qthelp")) return engine_->fileData(name);
  return QTextBrowser::loadResource(type, name);
}

namespace {
QPointer<HelpWindow>& CurrentHelpWindow() {
  static QPointer<HelpWindow> window;
  return window;
}
}  // namespace

HelpWindow* HelpWindow::Instance(const QString& documentation) {
  QPointer<HelpWindow>& current = CurrentHelpWindow();
  if (current && current->documentation_ == documentation) return current;
  delete current.data();
  if (documentation.isEmpty()) return nullptr;
  // The collection the engine keeps (and the search index beside it) goes in
  // a folder of this window's own: the program folder need not be writable.
  auto dir = std::make_unique<QTemporaryDir>();
  if (!dir->isValid()) return nullptr;
  auto* engine = new QHelpEngine(dir->filePath(QStringLiteral("Orvanta.qhc")));
  engine->setReadOnly(false);
  if (!engine->setupData() ||
      (!engine->registeredDocumentations().contains(QHelpEngineCore::namespaceName(documentation)) &&
       !engine->registerDocumentation(documentation))) {
    delete engine;
    return nullptr;
  }
  current = new HelpWindow(std::move(dir), engine, documentation);
  return current;
}

HelpWindow::HelpWindow(std::unique_ptr<QTemporaryDir> collectionDir, QHelpEngine* engine,
                       const QString& documentation)
    : QWidget(nullptr, Qt::Window), engine_(engine), documentation_(documentation) {
  setObjectName("ZT_Help");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Orvanta Help"));
  setWindowIcon(ProgramIcon());
  engine_->setParent(this);
  // The folder goes once the engine that uses it is gone.
  QTemporaryDir* dir = collectionDir.release();
  connect(engine_, &QObject::destroyed, [dir] { delete dir; });

  auto* bar = new QToolBar(this);
  bar->setObjectName("tbrHelp");
  bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  auto command = [&](const char* name, const QString& caption, const char* image, const QString& tip,
                     std::function<void()> run) {
    QAction* a = bar->addAction(CommandIcon(QLatin1String(image)), caption);
    a->setObjectName(QLatin1String(name));
    a->setToolTip(tip);
    connect(a, &QAction::triggered, this, [run] { run(); });
    return a;
  };
  QAction* back = command("cmdBack", QStringLiteral("&Back"), "Back", QStringLiteral("The page shown before (Alt+Left)"),
                          [this] { browser_->backward(); });
  QAction* forward = command("cmdForward", QStringLiteral("&Forward"), "Forward",
                             QStringLiteral("The page left by Back (Alt+Right)"), [this] { browser_->forward(); });
  command("cmdHome", QStringLiteral("H&ome"), "Home", QStringLiteral("The overview of the help"), [this] {
    const QList<QHelpLink> links = engine_->documentsForIdentifier(QStringLiteral("topic0"));
    if (!links.isEmpty()) browser_->setSource(links.first().url);
  });
  bar->addSeparator();
  command("cmdPrint", QStringLiteral("&Print"), "Print", QStringLiteral("Print the page shown (Ctrl+P)"),
          [this] { Print(); });
  command("cmdClose", QStringLiteral("&Close"), "Close", QStringLiteral("Close the help (Esc)"), [this] { close(); });
  back->setEnabled(false);
  forward->setEnabled(false);

  auto* split = new QSplitter(this);
  split_ = split;
  split->setObjectName("splHelp");
  split->setChildrenCollapsible(false);
  tabs_ = new QTabWidget(split);
  tabs_->setObjectName("tabHelp");
  contents_ = engine_->contentWidget();
  contents_->setObjectName("lvwContents");
  // A title shows whole: the column is as wide as its longest title, and the
  // list scrolls sideways when the pane is narrower.
  contents_->setTextElideMode(Qt::ElideNone);
  contents_->header()->setStretchLastSection(false);
  contents_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  contents_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  tabs_->addTab(contents_, QStringLiteral("&Contents"));

  auto* indexPage = new QWidget(tabs_);
  auto* indexLayout = new QVBoxLayout(indexPage);
  indexFilter_ = new QLineEdit(indexPage);
  indexFilter_->setObjectName("txtIndexFilter");
  HoldAnyText(indexFilter_);
  indexFilter_->setPlaceholderText(QStringLiteral("Type a word to look for"));
  QHelpIndexWidget* index = engine_->indexWidget();
  index->setObjectName("lvwIndex");
  indexLayout->addWidget(indexFilter_);
  indexLayout->addWidget(index);
  tabs_->addTab(indexPage, QStringLiteral("&Index"));

  auto* searchPage = new QWidget(tabs_);
  auto* searchLayout = new QVBoxLayout(searchPage);
  QHelpSearchEngine* search = engine_->searchEngine();
  search->queryWidget()->setObjectName("txtSearch");
  search->resultWidget()->setObjectName("lvwSearchResults");
  searchLayout->addWidget(search->queryWidget());
  searchLayout->addWidget(search->resultWidget());
  tabs_->addTab(searchPage, QStringLiteral("&Search"));

  browser_ = new HelpBrowser(engine_, split);
  split->addWidget(tabs_);
  split->addWidget(browser_);
  split->setStretchFactor(1, 3);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(bar);
  layout->addWidget(split);
  resize(TwipsToPixels(13500), TwipsToPixels(9000));
  connect(engine_->contentModel(), &QHelpContentModel::contentsCreated, contents_, [this] {
    contents_->expandToDepth(1);
    FitContentsPane();
    ShowInContents(browser_->source());
  });

  connect(browser_, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
  connect(browser_, &QTextBrowser::sourceChanged, this, [this](const QUrl& url) { ShowInContents(url); });
  // One click on a contents entry opens its page, as Enter and a double click do.
  connect(contents_, &QHelpContentWidget::linkActivated, browser_, [this](const QUrl& url) { browser_->setSource(url); });
  connect(contents_, &QAbstractItemView::clicked, browser_, [this](const QModelIndex& at) {
    if (QHelpContentItem* item = engine_->contentModel()->contentItemAt(at)) browser_->setSource(item->url());
  });
  connect(index, &QHelpIndexWidget::documentActivated, browser_,
          [this](const QHelpLink& link, const QString&) { browser_->setSource(link.url); });
  connect(index, &QHelpIndexWidget::documentsActivated, browser_, [this](const QList<QHelpLink>& links, const QString&) {
    if (!links.isEmpty()) browser_->setSource(links.first().url);
  });
  connect(indexFilter_, &QLineEdit::textChanged, index, [index](const QString& text) { index->filterIndices(text); });
  connect(indexFilter_, &QLineEdit::returnPressed, index, &QHelpIndexWidget::activateCurrentItem);
  connect(search->queryWidget(), &QHelpSearchQueryWidget::search, search,
          [search] { search->search(HelpSearchQuery(search->queryWidget()->searchInput())); });
  connect(search->resultWidget(), &QHelpSearchResultWidget::requestShowLink, browser_,
          [this](const QUrl& url) { browser_->setSource(url); });

  // The keys of a help viewer: F1 the help on this window, Ctrl+P Print,
  // Alt+Left and Alt+Right Back and Forward (the browser's own), Esc closes.
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(f1, &QShortcut::activated, this, [] { ShowHelpTopic(kHelpWindowHelpTopic); });
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(esc, &QShortcut::activated, this, &QWidget::close);
  auto* print = new QShortcut(QKeySequence::Print, this);
  connect(print, &QShortcut::activated, this, [this] { Print(); });
  search->reindexDocumentation();
}

QAction* HelpWindow::command(const QString& name) const { return findChild<QAction*>(name); }

bool HelpWindow::Print() {
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(browser_->documentTitle());
  if (!PrinterChooser()(printer, this)) return false;
  browser_->print(&printer);
  return true;
}

void HelpWindow::ShowInContents(const QUrl& url) {
  // The entry of the page shown is selected (without opening it again).
  const QModelIndex at = contents_->indexOf(url);
  if (!at.isValid()) return;
  QSignalBlocker quiet(contents_);
  contents_->setCurrentIndex(at);
  contents_->scrollTo(at);
}

HelpWindow::~HelpWindow() = default;

void HelpWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Once the window has its size on the screen.
  QTimer::singleShot(0, this, [this] { FitContentsPane(); });
}

void HelpWindow::FitContentsPane() {
  // The pane of the contents is as wide as the longest title shown (half the
  // window at most) with what lies around the titles:
  // the tab's and the list's frames and the list's vertical scroll bar. It is
  // measured on the window as shown: a width worked out before, from the
  // window's size, is shared out again by the splitter and may come short by
  // a pixel, which a sideways scroll bar then scrolls.
  if (!split_->isVisible() || contents_->model()->rowCount() == 0) return;
  contents_->resizeColumnToContents(0);
  const QList<int> sizes = split_->sizes();
  if (sizes.size() != 2) return;
  const QScrollBar* bar = contents_->verticalScrollBar();
  const int around = sizes[0] - contents_->viewport()->width() + (bar->isVisible() ? 0 : bar->sizeHint().width());
  const int total = sizes[0] + sizes[1];
  const int left = std::min(contents_->header()->length() + around, total / 2);
  split_->setSizes({left, std::max(total - left, 1)});
}

void HelpWindow::ShowTopic(const QUrl& url) {
  browser_->setSource(url);
  // A window that waits for its answer (the login, a message) blocks every
  // other window: the help asked for there comes over it and takes the input
  // itself until it is closed, and the window below gets it back then.
  QWidget* waiting = QApplication::activeModalWidget();
  if (waiting && waiting != this && windowModality() != Qt::ApplicationModal) {
    hide();
    setWindowModality(Qt::ApplicationModal);
    winId();
    windowHandle()->setTransientParent(waiting->window()->windowHandle());
  }
  show();
  raise();
  activateWindow();
}

}  // namespace orv

#include "moc_help_window.cpp"
