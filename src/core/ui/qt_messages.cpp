#include "core/ui/qt_messages.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>

namespace orv {

namespace {

// Each one by its whole text, so that no other message goes with it.
constexpr const char* kPlatformNoise[] = {
    // The offscreen platform has no window system to pass a window's size
    // limits on to, and says so for every window it shows (the main window
    // at each start).
    "This plugin does not support propagateSizeHints()",
};

QtMessageHandler gNextHandler = nullptr;

void FilterHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg)
    for (const char* noise : kPlatformNoise)
      if (message == QLatin1String(noise)) return;
  if (gNextHandler) {
    gNextHandler(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
  }
}

}  // namespace

void FilterQtPlatformNoise() {
  QtMessageHandler before = qInstallMessageHandler(FilterHandler);
  // Installed again: the handler before it stays the next one.
  if (before != FilterHandler) gNextHandler = before;
}

}  // namespace orv
