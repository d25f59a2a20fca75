#include "window/picture_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "drill/display.h"
#include "window/gif_layout.h"

namespace tavik::window {

namespace {

[[noreturn]] void Fail(const QString& path, const char* reason) {
  throw drill::PictureError(path.toStdString(), reason);
}

[[noreturn]] void FailToOpen(const QString& path, int error) {
  if (error == ENOENT || error == ENOTDIR) Fail(path, "ファイルが見つかりません (file not found)");
  if (error == EACCES || error == EPERM) Fail(path, "ファイルを読めません (permission denied)");
  const std::string reason = std::string("ファイルを読めません (") + std::strerror(error) + ")";
  Fail(path, reason.c_str());
}

int Byte(const QByteArray& bytes, qsizetype at) { return static_cast<unsigned char>(bytes[at]); }

int Le16(const QByteArray& bytes, qsizetype at) {
  return Byte(bytes, at) | Byte(bytes, at + 1) << 8;
}

// The size of a colour table whose presence and size a GIF packs into one flags byte.
qsizetype ColourTableBytes(int flags) {
  if ((flags & gif::kColourTablePresent) == 0) return 0;
  return gif::kColourBytes * (2 << (flags & gif::kColourTableSizeBits));
}

// Walks a GIF's blocks: true when each one is whole and at least one image is. Qt's reader
// shows a file cut short half drawn, without an error, so the cut is found here.
bool GifBlocksComplete(const QByteArray& file) {
  const qsizetype end = file.size();
  qsizetype at = gif::Header::kSize + ColourTableBytes(Byte(file, gif::Header::kFlags));
  const auto sub_blocks = [&] {
    while (at < end) {
      const int length = Byte(file, at++);
      if (length == 0) return true;
      at += length;
    }
    return false;
  };
  bool image_seen = false;
  while (at < end) {
    switch (Byte(file, at++)) {
      case gif::kTrailer:
        return image_seen;
      case gif::kExtension:  // past its label
        if (++at > end || !sub_blocks()) return false;
        break;
      case gif::kImage:
        if (at + gif::ImageDescriptor::kSize > end) return false;
        at += gif::ImageDescriptor::kSize +
              ColourTableBytes(Byte(file, at + gif::ImageDescriptor::kFlags));
        if (++at > end || !sub_blocks()) return false;  // past the code size
        image_seen = true;
        break;
      default:
        return false;
    }
  }
  return image_seen;  // whole blocks without the trailer: every image is complete
}

// Only a regular file is read, and it is opened without blocking: a FIFO or a device in its
// place would otherwise hold the window for good.
QByteArray ReadPictureFile(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  struct stat info {};
  if (stat(name.constData(), &info) != 0) FailToOpen(path, errno);
  if (S_ISDIR(info.st_mode)) Fail(path, "ファイルではなくフォルダーです (a folder, not a file)");
  if (!S_ISREG(info.st_mode)) Fail(path, "普通のファイルではありません (not a regular file)");

  const int fd = open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) FailToOpen(path, errno);
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    close(fd);
    Fail(path, "ファイルを読めません (cannot be read)");
  }
  // Checked again on what was opened: the name may have been given to something else since.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    Fail(path, "普通のファイルではありません (not a regular file)");
  }
  if (info.st_size == 0) Fail(path, "ファイルが空です (empty file)");
  if (info.st_size > kMaxPictureBytes) Fail(path, "画像が大きすぎます (picture too large)");
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) Fail(path, "ファイルを読めません (cannot be read)");
  return bytes;
}

QImage LoadOne(const QString& path) {
  QByteArray bytes = ReadPictureFile(path);
  const bool is_gif = bytes.startsWith(gif::kSignature87a) || bytes.startsWith(gif::kSignature89a);
  if (is_gif && (bytes.size() < gif::Header::kSize || !GifBlocksComplete(bytes))) {
    Fail(path, "画像ファイルが壊れています (damaged picture)");
  }
  // A GIF is decoded onto its logical screen, whatever the size of its frames.
  if (is_gif && (Le16(bytes, gif::Header::kScreenWidth) > kMaxPictureSide ||
                 Le16(bytes, gif::Header::kScreenHeight) > kMaxPictureSide)) {
    Fail(path, "画像が大きすぎます (picture too large)");
  }

  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  if (!reader.canRead()) Fail(path, "画像ファイルではありません (not a picture)");
  const QSize size = reader.size();
  if (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide) {
    Fail(path, "画像が大きすぎます (picture too large)");
  }
  QImage image = reader.read();
  if (image.isNull()) Fail(path, "画像ファイルが壊れています (damaged picture)");
  return image;
}

bool Missing(const QString& path) {
  struct stat info {};
  return stat(QFile::encodeName(path).constData(), &info) != 0 && errno == ENOENT;
}

}  // namespace

QString DoubleSizePath(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  const qsizetype at = dot > slash + 1 ? dot : path.size();
  return path.left(at) + QStringLiteral("@2x") + path.mid(at);
}

QImage LoadPicture(const QString& path, qreal device_pixel_ratio) {
  if (device_pixel_ratio <= 1.0) return LoadOne(path);
  const QString double_size = DoubleSizePath(path);
  if (Missing(double_size)) return LoadOne(path);
  QImage image = LoadOne(double_size);
  if (device_pixel_ratio != 2.0) {
    // Resampled once here, smoothly, rather than by the painter at every repaint.
    const QSize fitted(static_cast<int>(std::lround(image.width() / 2.0 * device_pixel_ratio)),
                       static_cast<int>(std::lround(image.height() / 2.0 * device_pixel_ratio)));
    image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  image.setDevicePixelRatio(device_pixel_ratio);
  return image;
}

QString PictureFailureText(const QString& path, const QString& reason) {
  return QStringLiteral(
             "画像を読み込めませんでした。\n%1\n\n%2\n\n"
             "プログラムと同じフォルダーにある DAT フォルダーを確かめるか、"
             "Guitar Tavik を入れ直してください。プログラムを終了します。")
      .arg(path, reason);
}

}  // namespace tavik::window
