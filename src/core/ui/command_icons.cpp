#include "core/ui/command_icons.h"

#include <QStandardPaths>
#include <QStringList>
#include <mutex>

namespace orv {

namespace {

struct CommandPicture {
  const char* image;  // the name the windows ask for
  const char* theme;  // the theme's icon, or nullptr
  const char* own;    // the program's SVG where the theme has none
};

// One line per command picture; each line names a picture of its own.
constexpr CommandPicture kCommandPictures[] = {
    {"Save", "document-save", nullptr},
    {"Cancel", "process-stop", nullptr},
    {"Close", nullptr, ":/orvanta/icons/close.svg"},
    {"Help", "help-browser", nullptr},
    {"Search", "system-search", nullptr},
    {"Print", "document-print", nullptr},
    {"Back", "go-previous", nullptr},
    {"Forward", "go-next", nullptr},
    {"Home", "go-home", nullptr},
    {"Preview", "document-print-preview", nullptr},
    {"Record", "media-record", nullptr},
    {"Play", "media-playback-start", nullptr},
    // The theme's player stop is an empty square that reads as a check box.
    {"Stop", nullptr, ":/orvanta/icons/stop.svg"},
    // "Update" is the image of the Edit commands: a pencil over a page.
    {"Update", "accessories-text-editor", nullptr},
    {"Ok", nullptr, ":/orvanta/icons/ok.svg"},
    {"Add", "list-add", nullptr},
    // The theme's edit-delete is a shredder that reads as a keyboard.
    {"Delete", "user-trash", nullptr},
    {"Open", "document-open", nullptr},
    {"SaveAs", "document-save-as", nullptr},
    {"Clear", "edit-clear", nullptr},
    {"Image", "image-x-generic", nullptr},
    {"Indicator", nullptr, ":/orvanta/icons/indicator.svg"},
    {"Randomize", nullptr, ":/orvanta/icons/randomize.svg"},
    {"Reports", "x-office-document", nullptr},
    {"SoundOn", "audio-volume-high", nullptr},
    {"SoundOff", "audio-volume-muted", nullptr},
    {"MonitorOn", "utilities-system-monitor", nullptr},
    {"MonitorOff", nullptr, ":/orvanta/icons/monitor-off.svg"},
    {"PrinterOn", "printer", nullptr},
    {"PrinterOff", nullptr, ":/orvanta/icons/printer-off.svg"},
};

const CommandPicture* FindCommandPicture(const QString& image) {
  for (const auto& p : kCommandPictures)
    if (image.compare(QLatin1String(p.image), Qt::CaseInsensitive) == 0) return &p;
  return nullptr;
}

}  // namespace

void UseIconTheme() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The themes are looked for where the system keeps them (the data
    // folders' "icons"), also on platforms whose own theme names no folders.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
      const QString icons = data + QStringLiteral("/icons");
      if (!paths.contains(icons)) paths.append(icons);
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(QLatin1String(kIconThemeName));
  });
}

QIcon CommandIcon(const QString& image) {
  UseIconTheme();
  const CommandPicture* p = FindCommandPicture(image);
  if (!p) return {};
  if (p->own) return QIcon(QLatin1String(p->own));
  // Without the theme installed the command shows its caption only.
  return QIcon::fromTheme(QLatin1String(p->theme));
}

QIcon ProgramIcon() { return QIcon(QStringLiteral(":/orvanta/icons/orvanta.svg")); }

}  // namespace orv
