// WMF and EMF pictures drawn through libwmf and libemf2svg: what is drawn lands
// where the metafile puts it, and what is no metafile gives no picture.
#include "panel/ui/metafile_picture.h"

#include <gtest/gtest.h>

#include "panel/ui/metafile_fixture.h"

namespace orv {
namespace {

TEST(MetafilePictureTest, WmfAndEmfAreDrawnAtTheirSize) {
  const QColor fill(200, 30, 40);
  struct Case {
    const char* name;
    QByteArray bytes;
    MetafileKind kind;
  } cases[] = {{"wmf", test::MakeWmf(fill), MetafileKind::Wmf}, {"emf", test::MakeEmf(fill), MetafileKind::Emf}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MetafileKindOf(c.bytes), c.kind);
    const QImage image = ReadMetafilePicture(c.bytes);
    ASSERT_FALSE(image.isNull());
    // A square picture of about 100 pixels: the rectangle fills its middle,
    // the corners stay white.
    EXPECT_NEAR(image.width(), image.height(), 2);
    EXPECT_GE(image.width(), 50);
    EXPECT_LE(image.width(), 200);
    const int w = image.width(), h = image.height();
    EXPECT_EQ(image.pixelColor(w / 2, h / 2).rgb(), fill.rgb());
    EXPECT_EQ(image.pixelColor(w / 10, h / 10).rgb(), QColor(Qt::white).rgb());
    EXPECT_EQ(image.pixelColor(w - w / 10, h - h / 10).rgb(), QColor(Qt::white).rgb());
  }
}

TEST(MetafilePictureTest, DamagedOrForeignBytesGiveNoPicture) {
  QByteArray wmf = test::MakeWmf(Qt::blue);
  QByteArray emf = test::MakeEmf(Qt::blue);
  struct Case {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"empty", QByteArray()},
      {"text", QByteArray("just text, no picture at all, long enough to look at every header field of both")},
      {"placeable header only", wmf.left(22)},
      {"wmf headers without records", wmf.left(40)},
      {"emf header only", emf.left(88)},
      {"zeros after a placeable key", QByteArray("\xD7\xCD\xC6\x9A", 4) + QByteArray(40, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(ReadMetafilePicture(c.bytes).isNull());
  }
}

}  // namespace
}  // namespace orv
