#include "core/ui/help.h"

#include <QCoreApplication>
#include <QHelpEngineCore>
#include <QHelpLink>
#include <QTemporaryDir>

#include "core/files.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/message.h"
#include "core/server_state.h"
#include "core/startup.h"
#include "core/ui/help_window.h"
#include "core/windows1252.h"

namespace orv {

namespace {
bool ShowInHelpWindow(const QUrl& url) {
  HelpWindow* window = HelpWindow::Instance(HelpDocumentationPath());
  if (!window) return false;
  window->ShowTopic(url);
  return true;
}

std::function<bool(const QUrl&)>& Opener() {
  static std::function<bool(const QUrl&)> opener = ShowInHelpWindow;
  return opener;
}
const StateReset kHelpReset([] { Opener() = ShowInHelpWindow; });

std::string HelpFileName() { return gHelpFile.empty() ? ProgramFile(gProductName + ".hlp") : gHelpFile; }

// The Qt help file beside a help file of the given name: the same name with
// ".qch", found without regard to case.
QString DocumentationBeside(const std::string& file) {
  size_t slash = file.rfind('/');
  std::string folder = slash == std::string::npos ? "." : file.substr(0, slash);
  std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  size_t dot = name.rfind('.');
  std::string found = files::FindNoCase(folder, (dot == std::string::npos ? name : name.substr(0, dot)) + ".qch");
  if (found.empty()) return {};
  return QString::fromLocal8Bit(files::Join(folder, found).c_str());
}

QString TopicId(int topic) { return QStringLiteral("topic%1").arg(topic); }
}  // namespace

void SetHelpOpener(std::function<bool(const QUrl&)> opener) {
  Opener() = opener ? std::move(opener) : std::function<bool(const QUrl&)>(ShowInHelpWindow);
}

QString HelpDocumentationPath() {
  QString beside = DocumentationBeside(HelpFileName());
  if (!beside.isEmpty()) return beside;
  // Run from the build folder or an installed program: the file made with
  // the program lies beside it.
  if (QCoreApplication::instance()) {
    const std::string program = QCoreApplication::applicationDirPath().toStdString() + "/" + gProductName + ".hlp";
    return DocumentationBeside(program);
  }
  return {};
}

QUrl HelpTopicUrl(int topic) {
  const QString documentation = HelpDocumentationPath();
  if (documentation.isEmpty()) return {};
  // The topics are looked up in a collection of their own, made for the look-up.
  QTemporaryDir dir;
  if (!dir.isValid()) return {};
  QUrl url;
  {
    QHelpEngineCore core(dir.filePath(QStringLiteral("lookup.qhc")));
    core.setReadOnly(false);
    if (!core.setupData()) return {};
    core.registerDocumentation(documentation);
    const QList<QHelpLink> links = core.documentsForIdentifier(TopicId(topic));
    if (!links.isEmpty()) {
      url = links.first().url;
      url.setFragment(TopicId(topic));
    } else if (topic > 0) {
      // A topic kept out of the contents and the index (its window is one no
      // user opens) is found by the name of its page.
      const QUrl page(QStringLiteral("qthelp://%1/doc/%2.html")
                          .arg(QHelpEngineCore::namespaceName(documentation))
                          .arg(topic));
      if (!core.fileData(page).isEmpty()) url = page;
    }
  }
  return url;
}

void ShowHelpTopic(int topic) {
  if (HelpDocumentationPath().isEmpty()) {
    ShowMessage("The help file " + PathInText(HelpFileName()) + " (its help " + gProductName +
                    ".qch) was not found in the program folder.",
                0, 1, kIconInformation);
    return;
  }
  QUrl url = HelpTopicUrl(topic);
  if (url.isEmpty() && topic != 0) {
    LogError("Err #:5 - The help has no topic " + std::to_string(topic) + "; the overview is shown", "ShowHelpTopic");
    url = HelpTopicUrl(0);
  }
  if (url.isEmpty() || !Opener()(url))
    LogError("Err #:5 - The help topic " + std::to_string(topic) + " could not be opened", "ShowHelpTopic");
}

}  // namespace orv
