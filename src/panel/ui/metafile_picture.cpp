/*
 * Turns the bytes of a Windows metafile into a QImage. ReadMetafilePicture picks the path from the
 * kind MetafileKindOf finds in the header: libwmf plays a WMF into PNG bytes that Qt loads, while
 * an EMF becomes SVG that Qt paints on a white image. Both paths cap the sides at
 * kMaxMetafileSide, and a failure on either comes back as a null image.
 */
#include "panel/ui/metafile_picture.h"

#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/gd.h>

namespace orv {

namespace {

// Reads four bytes, lowest first: D7 CD C6 9A gives 0x9AC6CDD7. The cast to uint8_t stops a byte
// above 127 from being sign-extended. Nothing checks the length here, so callers must do it first,
// as MetafileKindOf does.
uint32_t MetafileU32(const QByteArray& b, int at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return v;
}

uint16_t MetafileU16(const QByteArray& b, int at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

// libwmf calls this for each piece of PNG output, with the context set in device->sink; returning
// the full length reports the piece as written.
int AppendToBytes(void* context, char* buffer, int length) {
  static_cast<QByteArray*>(context)->append(buffer, length);
  return length;
}

// libwmf draws the picture with its own true-colour raster device and hands
// it over as PNG; the picture is what the metafile draws, at the size its
// header gives.
QImage ReadWmf(const QByteArray& bytes) {
  wmfAPI* api = nullptr;
  wmfAPI_Options options;
  std::memset(&options, 0, sizeof options);
  options.function = wmf_gd_function;
  // The library's own messages would go to standard error; a failure is
  // reported by the caller instead.
  const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
    if (api) wmf_api_destroy(api);
    return {};
  }
  // Stays empty unless the picture was played to its end, which is what the test before
  // loadFromData relies on.
  QByteArray png;
  // wmf_mem_open reads the buffer in place for as long as the API lives.
  QByteArray input = bytes;
  wmfD_Rect bbox;
  unsigned int width = 0, height = 0;
  if (wmf_mem_open(api, reinterpret_cast<unsigned char*>(input.data()), static_cast<long>(input.size())) ==
          wmf_E_None &&
      wmf_scan(api, 0, &bbox) == wmf_E_None && wmf_display_size(api, &width, &height, 96, 96) == wmf_E_None &&
      width > 0 && height > 0) {
    // 8192 by 2048 becomes 4096 by 1024. The upper bound keeps the casts to int valid, and the
    // lower one leaves a very thin picture at least one pixel.
    if (width > kMaxMetafileSide || height > kMaxMetafileSide) {
      QSize size(static_cast<int>(std::min(width, 1u << 20)), static_cast<int>(std::min(height, 1u << 20)));
      size.scale(kMaxMetafileSide, kMaxMetafileSide, Qt::KeepAspectRatio);
      width = static_cast<unsigned int>(std::max(size.width(), 1));
      height = static_cast<unsigned int>(std::max(size.height(), 1));
    }
    wmf_gd_t* device = WMF_GD_GetData(api);
    device->type = wmf_gd_png;
    device->flags |= WMF_GD_OUTPUT_MEMORY | WMF_GD_OWN_BUFFER;
    device->sink.context = &png;
    device->sink.function = AppendToBytes;
    device->bbox = bbox;
    device->width = width;
    device->height = height;
    // A failed play may have sent some output already, so that part is dropped.
    if (wmf_play(api, 0, &bbox) != wmf_E_None) png.clear();
  }
  wmf_api_destroy(api);
  QImage image;
  if (!png.isEmpty()) image.loadFromData(png, "PNG");
  return image;
}

QByteArray EmfToSvg(const QByteArray& bytes) {
  generatorOptions options;
  std::memset(&options, 0, sizeof options);
  char empty[] = "";
  options.nameSpace = empty;
  options.emfplus = true;
  options.svgDelimiter = true;
  QByteArray input = bytes;
  char* out = nullptr;
  size_t length = 0;
  const int ok = emf2svg(input.data(), static_cast<size_t>(input.size()), &out, &length, &options);
  QByteArray svg;
  if (ok && out) svg = QByteArray(out, static_cast<qsizetype>(length));
  // The library allocates the buffer and the caller frees it; the bytes were copied into svg
  // before, and freeing a null pointer does nothing.
  std::free(out);
  return svg;
}

}  // namespace

// Each length test comes before the reads it covers. An EMF also begins with the value 1, but its
// second word is 0, so asking for 9 header words (18 bytes) keeps it from passing as a plain WMF.
MetafileKind MetafileKindOf(const QByteArray& bytes) {
  if (bytes.size() >= 22 && MetafileU32(bytes, 0) == 0x9AC6CDD7u) return MetafileKind::Wmf;  // placeable
  if (bytes.size() >= 18) {
    const uint16_t type = MetafileU16(bytes, 0), headerWords = MetafileU16(bytes, 2), version = MetafileU16(bytes, 4);
    if ((type == 1 || type == 2) && headerWords == 9 && (version == 0x0100 || version == 0x0300))
      return MetafileKind::Wmf;
  }
  if (bytes.size() >= 88 && MetafileU32(bytes, 0) == 1 && MetafileU32(bytes, 40) == 0x464D4520u)  // " EMF"
    return MetafileKind::Emf;
  return MetafileKind::None;
}

QImage ReadMetafilePicture(const QByteArray& bytes) {
  const MetafileKind kind = MetafileKindOf(bytes);
  if (kind == MetafileKind::None) return {};
  if (kind == MetafileKind::Wmf) return ReadWmf(bytes);
  const QByteArray svg = EmfToSvg(bytes);
  if (svg.isEmpty()) return {};
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) return {};
  QSize size = renderer.defaultSize();
  if (size.isEmpty()) return {};
  if (size.width() > kMaxMetafileSide || size.height() > kMaxMetafileSide)
    size.scale(kMaxMetafileSide, kMaxMetafileSide, Qt::KeepAspectRatio);
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return {};
  // A new QImage holds undefined pixels, and the picture need not cover all of them.
  image.fill(Qt::white);
  QPainter painter(&image);
  renderer.render(&painter);
  painter.end();
  return image;
}

}  // namespace orv
