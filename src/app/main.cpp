// orvanta-server: the paging and alerting server.
//
//   orvanta-server [--program-folder DIR]
//
// The program folder holds the settings, the logs and the installation file;
// it defaults to the working directory. Without a display the server runs on
// Qt's offscreen platform and echoes its messages on standard error.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/program.h"
#include "console/ui/main_form.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/ui/command_icons.h"
#include "queue/distributor.h"
#include "queue/readers.h"

namespace {

int gSignalPipe[2] = {-1, -1};

void OnTerminationSignal(int sig) {
  // Only the write is safe here; the event loop does the shut-down.
  unsigned char b = static_cast<unsigned char>(sig);
  [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &b, 1);
}

bool HasDisplay() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// Ends the process at once, without unwinding: every file the server writes is
// already closed, and the kernel drops the single-instance lock.
[[noreturn]] void EndProgram() {
  std::fflush(nullptr);
  ::_exit(0);
}

std::string ProgramFolderFromArgs(int argc, char** argv, bool& ok) {
  std::string folder;
  ok = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--program-folder") == 0) {
      if (i + 1 >= argc) {
        ok = false;
        return {};
      }
      folder = argv[++i];
    } else if (std::strncmp(argv[i], "--program-folder=", 17) == 0) {
      folder = argv[i] + 17;
    }
  }
  std::error_code ec;
  std::filesystem::path p = folder.empty() ? std::filesystem::current_path(ec) : std::filesystem::path(folder);
  p = std::filesystem::absolute(p, ec);
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  bool argsOk = true;
  orv::gProgramFolder = ProgramFolderFromArgs(argc, argv, argsOk);
  if (!argsOk) {
    std::fprintf(stderr, "usage: %s [--program-folder DIR]\n", argv[0]);
    return 2;
  }
  if (!orv::files::IsDirectory(orv::gProgramFolder)) {
    std::fprintf(stderr, "%s: the program folder %s does not exist\n", orv::gAppName.c_str(),
                 orv::gProgramFolder.c_str());
    return 1;
  }

  bool headless = !HasDisplay();
  if (headless) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::fprintf(stderr, "%s: no display found; running on the offscreen platform (windows are not shown)\n",
                 orv::gAppName.c_str());
  }

  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);  // the main window hides in the tray
  QApplication::setApplicationName(QString::fromStdString(orv::gAppName));
  QApplication::setWindowIcon(orv::ProgramIcon());
  orv::UseIconTheme();
  bool offscreen = QApplication::platformName() == "offscreen";

  orv::Program program(offscreen);
  program.endProgram = [] { EndProgram(); };

  // SIGTERM and SIGINT take the orderly shut-down of Exit, without its question.
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    struct sigaction sa{};
    sa.sa_handler = OnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
  }
  QSocketNotifier signalNotifier(gSignalPipe[0], QSocketNotifier::Read);
  QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&] {
    unsigned char b = 0;
    while (::read(gSignalPipe[0], &b, 1) > 0) {
    }
    std::fprintf(stderr, "%s: signal received, shutting down\n", orv::gAppName.c_str());
    // A signal that comes while the distributor has an inbox file in hand (in
    // the pause between its copies) lets it finish that file first, so that
    // its copies are not all sent again after the restart.
    orv::AfterFileInHand([&] {
      // An exit already under way (the signal came in one of its yields) ends
      // the program itself once the marker files and settings are written.
      if (program.mainForm() && !program.mainForm()->lifecycle().ExitOnSignal()) return;
      EndProgram();
    });
  });

  if (program.Start() == orv::StartResult::AlreadyRunning) return 0;
  return app.exec();
}
