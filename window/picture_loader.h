#pragma once

#include <QImage>
#include <QString>

namespace tavik::window {

// Pictures larger than this are refused before any pixel is decoded.
inline constexpr int kMaxPictureSide = 4096;
// A picture file longer than this is refused before it is read.
inline constexpr qint64 kMaxPictureBytes = qint64{16} * 1024 * 1024;

// Loads a picture file; throws drill::PictureError saying what is wrong with it. Where a
// logical pixel has more than one device pixel, the picture drawn at twice the size beside it
// ("DEL@2x.gif" for "DEL.gif") is loaded instead when there is one, fitted to that ratio; the
// returned image's device pixel ratio says which, and its logical size is the picture's.
QImage LoadPicture(const QString& path, qreal device_pixel_ratio = 1.0);

// The name of the picture drawn at twice the size: "@2x" before the file's suffix.
QString DoubleSizePath(const QString& path);

// The message box text for a picture that failed to load.
QString PictureFailureText(const QString& path, const QString& reason);

}  // namespace tavik::window
