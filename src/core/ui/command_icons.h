// The pictures of the commands and of the program. Every tool-bar and button
// image comes from one icon theme (Tango, from the system's icon folders);
// a command the theme has no picture for has its own small SVG in the
// program's resources, so that no command shows another command's picture.
#pragma once

#include <QIcon>
#include <QString>

namespace orv {

// The icon theme the program draws its commands from.
inline constexpr const char* kIconThemeName = "Tango";
// Names the theme for the whole program (idempotent; the commands' icons call it).
void UseIconTheme();

// The picture of a command by its image name ("Save", "Cancel", "Close",
// "Help", "Search", "Print", "Preview", "Record", "Play", "Stop", "Update",
// ...). An unknown name gives no picture at all.
QIcon CommandIcon(const QString& image);

// The program's own icon (window, tray, About).
QIcon ProgramIcon();

}  // namespace orv
