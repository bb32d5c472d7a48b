// Old pager database files as the old system wrote them, for the tests of
// the conversion and of the windows that open what it converted.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orv::test {

// One old record of 368 + w characters: separators "|", every field blank
// unless set. Positions are 1-based as the old layout gives them for w = 7;
// the fields from the dial-out number on move by w - 7.
struct OldPager {
  std::map<std::string, std::string> f;
  std::string Text(int w) const {
    const int d = w - 7;
    std::string r(static_cast<size_t>(368 + w), ' ');
    // Separators before every field (position 1 and between fields).
    r[0] = '|';
    auto put = [&](int pos, int width, const std::string& name) {
      std::string v = f.count(name) ? f.at(name) : "";
      v.resize(static_cast<size_t>(width), ' ');
      r.replace(static_cast<size_t>(pos - 1), static_cast<size_t>(width), v);
      if (pos - 2 >= 0 && r[static_cast<size_t>(pos - 2)] == ' ') r[static_cast<size_t>(pos - 2)] = '|';
    };
    put(2, 4, "PagerID");
    put(7, 4, "ActivityCount");
    put(12, 50, "PagerName");
    put(63, 1, "ServiceLetter");
    put(65, 7, "PagerCapcode");
    put(73, 1, "ModeDigit");
    put(75, 1, "PagerTypeLetter");
    put(77, 1, "InUseFlag");
    put(79, 1, "GroupFlag");
    for (int n = 1; n <= 10; ++n) put(81 + 2 * (n - 1), 1, "GroupCode" + std::to_string(n));
    put(101, 1, "FormatLetter");
    put(103, 4, "DivertToID");
    put(108, 1, "TimeStampFlag");
    put(110, w, "WideareaCapcode");
    put(118 + d, 16, "DialoutNumber");
    put(135 + d, 16, "LocationA");
    put(152 + d, 7, "WideareaPassword");
    put(160 + d, 9, "SerialNo");
    put(170 + d, 7, "StockNo");
    put(178 + d, 7, "ModelNo");
    put(186 + d, 3, "Manufacturer");
    put(190 + d, 1, "Unused1");
    put(192 + d, 4, "Unused2");
    put(197 + d, 50, "Unused3");
    put(248 + d, 60, "Unused4");
    put(309 + d, 50, "CommentText");
    put(360 + d, 16, "LocationB");
    return r;
  }
};

inline std::vector<uint8_t> OldFile(const std::vector<OldPager>& pagers, int w) {
  std::string all;
  for (const OldPager& p : pagers) all += p.Text(w);
  return std::vector<uint8_t>(all.begin(), all.end());
}

inline OldPager InUse(const std::string& id) {
  OldPager p;
  p.f["PagerID"] = id;
  p.f["InUseFlag"] = "Y";
  return p;
}

}  // namespace orv::test
