#include "core/ui/qt_messages.h"

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>
#include <string>
#include <vector>

namespace orv {
namespace {

std::vector<std::string> gQtMessagesPassedOn;
void CollectQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  gQtMessagesPassedOn.push_back(std::to_string(type) + " " + message.toStdString());
}

// Only the known notice of the offscreen platform is dropped, by its whole
// text and as a warning; every other message reaches the handler installed
// before the filter, also after the filter is installed a second time.
TEST(QtMessagesTest, TheOffscreenPlatformsNoticeIsDroppedAndEveryOtherMessagePasses) {
  gQtMessagesPassedOn.clear();
  QtMessageHandler before = qInstallMessageHandler(CollectQtMessage);
  FilterQtPlatformNoise();
  FilterQtPlatformNoise();
  qWarning("This plugin does not support propagateSizeHints()");
  qWarning("This plugin does not support propagateSizeHints() for this window");
  qWarning("QXcbConnection: XCB error: 3 (BadWindow)");
  qCritical("This plugin does not support propagateSizeHints()");
  qInfo("This plugin does not support propagateSizeHints()");
  qInstallMessageHandler(before);
  const std::string warning = std::to_string(QtWarningMsg) + " ", critical = std::to_string(QtCriticalMsg) + " ",
                    info = std::to_string(QtInfoMsg) + " ";
  EXPECT_EQ(gQtMessagesPassedOn, (std::vector<std::string>{
                           warning + "This plugin does not support propagateSizeHints() for this window",
                           warning + "QXcbConnection: XCB error: 3 (BadWindow)",
                           critical + "This plugin does not support propagateSizeHints()",
                           info + "This plugin does not support propagateSizeHints()",
                       }));
}

}  // namespace
}  // namespace orv
