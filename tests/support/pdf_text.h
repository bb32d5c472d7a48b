// The text of a PDF file as pdftotext lays it out (empty when it cannot be read).
#pragma once

#include <cstdio>
#include <string>

namespace orv::test {

inline std::string PdfText(const std::string& pdf) {
  const std::string cmd = "pdftotext -layout '" + pdf + "' - 2>/dev/null";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

}  // namespace orv::test
