// The pictures of the commands: each one its own, from the icon theme or the
// program's resources, and the program's icon in the About window.
#include "core/ui/command_icons.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QToolBar>
#include <map>

#include "core/ui/about.h"
#include "core/ui/setup_widgets.h"
#include "support/test_support.h"

namespace orv {
namespace {

QImage IconDrawn(const QIcon& icon) { return icon.pixmap(22, 22).toImage().convertToFormat(QImage::Format_ARGB32); }

bool IconBlank(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) != 0) return false;
  return true;
}

class ToolWindow : public SetupWindow {
 public:
  using SetupWindow::SetupWindow;
  using SetupWindow::addToolButton;
};

// The image names the windows' tool bars and buttons ask for.
const char* const kWindowImages[] = {"Save",    "Cancel",    "Close",     "Help",     "Search",     "Print",
                                     "Preview", "Record",    "Play",      "Stop",     "Update",     "Ok",
                                     "Add",     "Delete",    "Open",      "Clear",    "Image",      "Indicator",
                                     "Randomize", "Reports", "SoundOn",   "SoundOff", "MonitorOn",  "MonitorOff",
                                     "PrinterOn", "PrinterOff", "Back",     "Forward",    "Home"};

TEST(CommandIconsTest, EveryCommandDrawsAPictureOfItsOwn) {
  UseIconTheme();
  ASSERT_EQ(QIcon::themeName(), kIconThemeName);
  std::map<std::string, QImage> seen;
  for (const char* name : kWindowImages) {
    SCOPED_TRACE(name);
    const QImage drawn = IconDrawn(CommandIcon(name));
    ASSERT_FALSE(drawn.isNull());
    EXPECT_FALSE(IconBlank(drawn));
    for (const auto& [other, image] : seen) EXPECT_NE(drawn, image) << "looks like " << other;
    seen.emplace(name, drawn);
  }
  // A name no command has gives no picture rather than another command's.
  EXPECT_TRUE(CommandIcon("NoSuchCommand").isNull());
  // Image names compare without regard to case.
  EXPECT_EQ(IconDrawn(CommandIcon("print")), seen["Print"]);
}

// Pictures that read as another command on the screen are not used: Edit
// is no pair of refresh arrows, Delete no shredder (a keyboard at tool-bar
// size), Stop no empty square (a check box); Stop is filled in its middle.
TEST(CommandIconsTest, EditDeleteAndStopShowWhatTheyDo) {
  UseIconTheme();
  struct Case {
    const char* image;
    const char* misleading;
  } cases[] = {{"Update", "view-refresh"}, {"Delete", "edit-delete"}, {"Stop", "media-playback-stop"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    const QIcon misleading = QIcon::fromTheme(QLatin1String(c.misleading));
    ASSERT_FALSE(misleading.isNull());
    EXPECT_NE(IconDrawn(CommandIcon(c.image)), IconDrawn(misleading));
  }
  const QImage stop = IconDrawn(CommandIcon("Stop"));
  const QRgb middle = stop.pixel(stop.width() / 2, stop.height() / 2);
  EXPECT_EQ(qAlpha(middle), 255);
  EXPECT_LT(qGray(middle), 96);
}

TEST(CommandIconsTest, ProgramIconInAboutAndOnAWindowsToolBar) {
  const QImage program = IconDrawn(ProgramIcon());
  ASSERT_FALSE(program.isNull());
  EXPECT_FALSE(IconBlank(program));

  QWidget owner;
  auto* about = new ZT_SYS_About(&owner);
  auto* pic = about->findChild<QLabel*>("pic_Question");
  ASSERT_NE(pic, nullptr);
  const int side = pic->pixmap().width();
  EXPECT_EQ(pic->pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
            ProgramIcon().pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32));
  delete about;

  ToolWindow window(nullptr, "ZT_Test", 0);
  for (const char* image : {"Save", "Cancel", "Help"})
    window.addToolButton(QString("cmd") + image, image, image, image, [] {});
  EXPECT_EQ(IconDrawn(window.toolAction("cmdSave")->icon()), IconDrawn(CommandIcon("Save")));
  EXPECT_NE(IconDrawn(window.toolAction("cmdCancel")->icon()), IconDrawn(window.toolAction("cmdHelp")->icon()));
}

}  // namespace
}  // namespace orv
