// orvanta-server: the paging and alerting server.
//
//   orvanta-server [--program-folder DIR]
//   orvanta-server --help
//
// The program folder holds the settings, the logs and the installation file;
// it defaults to the working directory (the usage: command_line.cpp). Without
// a display the server runs on Qt's offscreen platform and echoes its
// messages on standard error.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/program.h"
#include "console/ui/main_form.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/ui/command_icons.h"
#include "core/ui/qt_messages.h"
#include "core/runtime.h"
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

// The program folder as an absolute path without a trailing slash; the
// working directory when none is given.
std::string AbsoluteFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::path p = folder.empty() ? std::filesystem::current_path(ec) : std::filesystem::path(folder);
  p = std::filesystem::absolute(p, ec);
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  // The command line is read before anything is started or written: a wrong
  // one must not leave an installation in the working directory.
  const std::string programName = std::filesystem::path(argv[0]).filename().string();
  const orv::CommandLine cl = orv::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (cl.action == orv::CommandLine::Action::kUsage) {
    std::fputs(orv::UsageText(programName).c_str(), stdout);
    return 0;
  }
  if (cl.action == orv::CommandLine::Action::kError) {
    std::fprintf(stderr, "%s: %s\n\n%s", orv::gAppName.c_str(), cl.error.c_str(), orv::UsageText(programName).c_str());
    return 2;
  }
  orv::gProgramFolder = AbsoluteFolder(cl.programFolder);
  if (!orv::files::IsDirectory(orv::gProgramFolder)) {
    std::fprintf(stderr,
                 orv::files::Exists(orv::gProgramFolder) ? "%s: the program folder %s exists but is not a folder\n"
                                                         : "%s: the program folder %s does not exist\n",
                 orv::gAppName.c_str(), orv::gProgramFolder.c_str());
    return 1;
  }

  bool headless = !HasDisplay();
  if (headless) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::fprintf(stderr, "%s: no display found; running on the offscreen platform (windows are not shown)\n",
                 orv::gAppName.c_str());
  }

  // The user's first lines are the server's own, not a platform's notices.
  orv::FilterQtPlatformNoise();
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
    // The stop runs at the top of the loop, never inside a pass that the
    // signal came in (the distributor's between two files among them).
    orv::runtime().runAtTop([&] {
      // The exit ends the program itself once the program's own work has
      // stopped and the marker files and settings are written (an exit
      // already under way, the signal come in one of its yields, too).
      if (program.mainForm()) {
        program.mainForm()->lifecycle().ExitOnSignal();
        return;
      }
      EndProgram();
    });
  });

  // Without a display there is no taskbar icon to turn to: the refusal names
  // the process that holds the folder, and the status says it was refused.
  if (program.Start() == orv::StartResult::AlreadyRunning) return offscreen ? 1 : 0;
  return app.exec();
}
