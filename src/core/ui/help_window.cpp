#include "core/ui/help_window.h"

#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpIndexWidget>
#include <QHelpLink>
#include <QHelpSearchEngine>
#include <QHelpSearchQueryWidget>
#include <QHelpSearchResultWidget>
#include <QLineEdit>
#include <QPointer>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "core/ui/command_icons.h"
#include "core/ui/form_helpers.h"

namespace orv {

HelpBrowser::HelpBrowser(QHelpEngine* engine, QWidget* parent) : QTextBrowser(parent), engine_(engine) {
  setObjectName("txtHelpPage");
  setOpenExternalLinks(true);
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

  auto* split = new QSplitter(this);
  tabs_ = new QTabWidget(split);
  tabs_->setObjectName("tabHelp");
  QHelpContentWidget* contents = engine_->contentWidget();
  contents->setObjectName("lvwContents");
  tabs_->addTab(contents, QStringLiteral("&Contents"));

  auto* indexPage = new QWidget(tabs_);
  auto* indexLayout = new QVBoxLayout(indexPage);
  indexFilter_ = new QLineEdit(indexPage);
  indexFilter_->setObjectName("txtIndexFilter");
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
  layout->addWidget(split);
  resize(TwipsToPixels(12000), TwipsToPixels(8000));

  connect(contents, &QHelpContentWidget::linkActivated, browser_, [this](const QUrl& url) { browser_->setSource(url); });
  connect(index, &QHelpIndexWidget::documentActivated, browser_,
          [this](const QHelpLink& link, const QString&) { browser_->setSource(link.url); });
  connect(index, &QHelpIndexWidget::documentsActivated, browser_, [this](const QList<QHelpLink>& links, const QString&) {
    if (!links.isEmpty()) browser_->setSource(links.first().url);
  });
  connect(indexFilter_, &QLineEdit::textChanged, index, [index](const QString& text) { index->filterIndices(text); });
  connect(indexFilter_, &QLineEdit::returnPressed, index, &QHelpIndexWidget::activateCurrentItem);
  connect(search->queryWidget(), &QHelpSearchQueryWidget::search, search,
          [search] { search->search(search->queryWidget()->searchInput()); });
  connect(search->resultWidget(), &QHelpSearchResultWidget::requestShowLink, browser_,
          [this](const QUrl& url) { browser_->setSource(url); });
  connect(engine_->contentModel(), &QHelpContentModel::contentsCreated, contents, [contents] { contents->expandToDepth(1); });
  search->reindexDocumentation();
}

HelpWindow::~HelpWindow() = default;

void HelpWindow::ShowTopic(const QUrl& url) {
  browser_->setSource(url);
  show();
  raise();
  activateWindow();
}

}  // namespace orv
