// The screen of the window tests: a small laptop's, at 96 dots an inch.
#pragma once

namespace orv::test {

constexpr int kScreenWidth = 1366;
constexpr int kScreenHeight = 768;

}  // namespace orv::test
