#pragma once

#include <QImage>
#include <QString>

namespace tavik::window {

// Pictures larger than this are refused before any pixel is decoded.
inline constexpr int kMaxPictureSide = 4096;

// Loads a picture file; throws drill::PictureError saying what is wrong with it.
QImage LoadPicture(const QString& path);

// The message box text for a picture that failed to load.
QString PictureFailureText(const QString& path, const QString& reason);

}  // namespace tavik::window
