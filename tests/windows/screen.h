// The screen of the window tests: a small laptop's, at 96 dots an inch.
#pragma once

namespace orv::test {

constexpr int kScreenWidth = 1366;
constexpr int kScreenHeight = 768;
// The height a dialog may take on that screen: the rest is for its title bar
// and the desktop's panel.
constexpr int kDialogHeight = 720;

}  // namespace orv::test
