#include "window/picture_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "drill/display.h"

namespace tavik::window {
namespace {

QByteArray BuiltDiagram() {
  QFile file(QStringLiteral(TAVIK_APP_FOLDER "/DAT/[004]Gpow.gif"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return file.readAll();
}

// A few bytes of GIF whose screen and image claim 60000 x 60000 pixels: a decoder trusting the
// header would allocate 14 GB.
QByteArray EnormousGif() {
  const auto le16 = [](int value) {
    return QByteArray{1, static_cast<char>(value & 0xff)} + static_cast<char>(value >> 8);
  };
  QByteArray gif("GIF89a");
  gif += le16(60000) + le16(60000) + QByteArray("\x80\x00\x00", 3);  // 2-colour palette
  gif += QByteArray("\x00\x00\x00\xff\xff\xff", 6);
  gif += QByteArray("\x2c\x00\x00\x00\x00", 5) + le16(60000) + le16(60000) + '\0';
  gif += QByteArray("\x02\x02\x44\x01\x00\x3b", 6);  // a tiny image, then the trailer
  return gif;
}

struct BadPicture {
  const char* name;
  std::function<void(const QString& path)> make;
  const char* reason;
};

void Write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

TEST(PictureLoaderTest, SaysWhatIsWrongWithEachBadPicture) {
  const BadPicture cases[] = {
      {"missing", [](const QString&) {}, "file not found"},
      {"folder", [](const QString& path) { QDir().mkpath(path); }, "a folder, not a file"},
      {"empty", [](const QString& path) { Write(path, {}); }, "empty file"},
      {"text", [](const QString& path) { Write(path, "DEL\n"); }, "not a picture"},
      {"truncated", [](const QString& path) { Write(path, BuiltDiagram().left(600)); },
       "damaged picture"},
      {"enormous", [](const QString& path) { Write(path, EnormousGif()); }, "picture too large"},
  };
  QTemporaryDir dir;
  for (const BadPicture& bad : cases) {
    SCOPED_TRACE(bad.name);
    const QString path = dir.filePath(QString::fromLatin1(bad.name) + ".gif");
    bad.make(path);
    try {
      LoadPicture(path);
      ADD_FAILURE() << "loaded";
    } catch (const drill::PictureError& error) {
      EXPECT_EQ(error.file(), path.toStdString());
      EXPECT_NE(std::string(error.what()).find(bad.reason), std::string::npos) << error.what();
    }
  }
}

TEST(PictureLoaderTest, UnreadableFileIsReportedAsSuch) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  QTemporaryDir dir;
  const QString path = dir.filePath("locked.gif");
  Write(path, BuiltDiagram());
  QFile::setPermissions(path, {});
  EXPECT_THROW(LoadPicture(path), drill::PictureError);
}

TEST(PictureLoaderTest, LoadsTheBuiltPicturesAtTheirSize) {
  const QImage image = LoadPicture(QStringLiteral(TAVIK_APP_FOLDER "/DAT/DEL.gif"));
  EXPECT_EQ(image.size(), QSize(317, 213));
}

}  // namespace
}  // namespace tavik::window
