// Qt's own messages on standard error, where the user of a server without a
// screen reads them beside the server's notices.
#pragma once

namespace orv {

// Drops the known notices of Qt's platform plugins that tell the user
// nothing; every other message goes on to the handler installed before.
// Installed once, before the QApplication.
void FilterQtPlatformNoise();

}  // namespace orv
