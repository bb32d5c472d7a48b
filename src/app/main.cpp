// orvanta-server: the paging and alerting server.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/globals.h"

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--program-folder") == 0) orv::gProgramFolder = argv[i + 1];
  }
  QApplication app(argc, argv);
  std::fprintf(stderr, "%s %s: program folder %s\n", orv::gAppName.c_str(), orv::gVersion.c_str(),
               orv::gProgramFolder.c_str());
  return 0;
}
