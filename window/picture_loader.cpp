#include "window/picture_loader.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include "drill/display.h"

namespace tavik::window {

namespace {

[[noreturn]] void Fail(const QString& path, const char* reason) {
  throw drill::PictureError(path.toStdString(), reason);
}

}  // namespace

QImage LoadPicture(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) Fail(path, "ファイルが見つかりません (file not found)");
  if (info.isDir()) Fail(path, "ファイルではなくフォルダーです (a folder, not a file)");
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) Fail(path, "ファイルを読めません (permission denied)");
  if (file.size() == 0) Fail(path, "ファイルが空です (empty file)");

  QImageReader reader(&file);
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

QString PictureFailureText(const QString& path, const QString& reason) {
  return QStringLiteral(
             "画像を読み込めませんでした。\n%1\n\n%2\n\n"
             "プログラムと同じフォルダーにある DAT フォルダーを確かめるか、"
             "Guitar Tavik を入れ直してください。プログラムを終了します。")
      .arg(path, reason);
}

}  // namespace tavik::window
