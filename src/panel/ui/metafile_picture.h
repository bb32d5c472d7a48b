// Windows metafile pictures (WMF and EMF) as images: WMF drawn by libwmf, EMF
// turned into SVG by libemf2svg and drawn by Qt's SVG module.
#pragma once

#include <QByteArray>
#include <QImage>

namespace orv {

enum class MetafileKind { None, Wmf, Emf };

// What the bytes are, by their header (placeable or plain WMF, EMF).
MetafileKind MetafileKindOf(const QByteArray& bytes);
// The picture drawn at its own size (at most kMaxMetafileSide pixels a side,
// the aspect kept); a null image when the bytes are no metafile or cannot be
// drawn.
inline constexpr int kMaxMetafileSide = 4096;
QImage ReadMetafilePicture(const QByteArray& bytes);

}  // namespace orv
