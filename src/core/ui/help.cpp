#include "core/ui/help.h"

#include <QDesktopServices>

#include "core/files.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/message.h"
#include "core/server_state.h"
#include "core/startup.h"

namespace orv {

namespace {
bool SystemOpener(const QUrl& url) { return QDesktopServices::openUrl(url); }

std::function<bool(const QUrl&)>& Opener() {
  static std::function<bool(const QUrl&)> opener = SystemOpener;
  return opener;
}
const StateReset kHelpReset([] { Opener() = SystemOpener; });

std::string HelpFileName() { return gHelpFile.empty() ? ProgramFile(gProductName + ".hlp") : gHelpFile; }
}  // namespace

void SetHelpOpener(std::function<bool(const QUrl&)> opener) { Opener() = std::move(opener); }

QString HelpPagePath() {
  std::string file = HelpFileName();
  size_t slash = file.rfind('/');
  std::string folder = slash == std::string::npos ? "." : file.substr(0, slash);
  std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  for (const char* ext : {".html", ".htm"}) {
    std::string found = files::FindNoCase(folder, stem + ext);
    if (!found.empty()) return QString::fromLocal8Bit(files::Join(folder, found).c_str());
  }
  return {};
}

QUrl HelpTopicUrl(const QString& page, int topic) {
  QUrl url = QUrl::fromLocalFile(page);
  if (topic > 0) url.setFragment(QString("topic%1").arg(topic));
  return url;
}

void ShowHelpTopic(int topic) {
  QString page = HelpPagePath();
  if (page.isEmpty()) {
    ShowMessage("The help file " + HelpFileName() + " (its page " + gProductName +
                    ".html) was not found in the program folder.",
                0, 1, kIconInformation);
    return;
  }
  if (!Opener()(HelpTopicUrl(page, topic)))
    LogError("Err #:5 - The help page " + page.toStdString() + " could not be opened", "ShowHelpTopic");
}

}  // namespace orv
