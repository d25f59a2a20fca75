/*
 * Checks that LoadPicture gives pictures at the expected pixel and logical sizes, and throws
 * drill::PictureError carrying the path and a reason when it cannot. Good pictures come from the
 * DAT folder under TAVIK_APP_FOLDER, so that folder must be in place before these tests run. Bad
 * ones are made in a temporary folder per test, by cutting those pictures short, writing bytes by
 * hand or creating special files.
 */
#include "window/picture_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "drill/display.h"

namespace tavik::window {
namespace {

QByteArray Built(const char* name) {
  QFile file(QStringLiteral(TAVIK_APP_FOLDER "/DAT/") + QString::fromUtf8(name));
  // A failed open is recorded but does not stop the test; the caller then gets an empty array.
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return file.readAll();
}
QByteArray BuiltDiagram() { return Built("[004]Gpow.gif"); }

// Low byte first, as GIF stores its sizes: 60000 is 0xEA60 and becomes 60 EA. Holds for 0 to
// 65535.
QByteArray Le16(int value) {
  return QByteArray(1, static_cast<char>(value & 0xff)) + static_cast<char>(value >> 8);
}

// A few bytes of GIF with a 2-colour palette whose logical screen is screen x screen pixels and
// whose one frame is frame x frame: a decoder trusting the header would allocate gigabytes.
QByteArray GifWithScreen(int screen, int frame) {
  QByteArray gif("GIF89a");
  // The lengths are passed explicitly because these bytes contain zeros, at which a plain C string
  // would end.
  gif += Le16(screen) + Le16(screen) + QByteArray("\x80\x00\x00", 3);
  gif += QByteArray("\x00\x00\x00\xff\xff\xff", 6);
  gif += QByteArray("\x2c\x00\x00\x00\x00", 5) + Le16(frame) + Le16(frame) + '\0';
  gif += QByteArray("\x02\x02\x44\x01\x00\x3b", 6);  // a tiny image, then the trailer
  return gif;
}

// The name also serves as the file's name, so it must be unique among the cases and hold no slash.
struct BadPicture {
  const char* name;
  std::function<void(const QString& path)> make;
  const char* reason;
};

// The file is closed on return, so its bytes are on disk for the load that follows. A failed
// ASSERT leaves only this function, not the test that called it.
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
      {"cut to a third",
       [](const QString& path) {
         const QByteArray whole = Built("DEL.gif");
         Write(path, whole.left(whole.size() / 3));
       },
       "damaged picture"},
      {"enormous", [](const QString& path) { Write(path, GifWithScreen(60000, 60000)); },
       "picture too large"},
      {"enormous screen, small frame",
       [](const QString& path) { Write(path, GifWithScreen(60000, 10)); }, "picture too large"},
      // Opening a FIFO for reading would wait for a writer; it must be refused, not waited on.
      {"fifo", [](const QString& path) { ASSERT_EQ(mkfifo(QFile::encodeName(path), 0600), 0); },
       "not a regular file"},
      {"device", [](const QString& path) { ASSERT_TRUE(QFile::link("/dev/zero", path)); },
       "not a regular file"},
  };
  QTemporaryDir dir;
  for (const BadPicture& bad : cases) {
    SCOPED_TRACE(bad.name);
    const QString path = dir.filePath(QString::fromLatin1(bad.name) + ".gif");
    bad.make(path);
    try {
      // A load that returns falls through to the failure below; only a PictureError satisfies the
      // case.
      LoadPicture(path);
      ADD_FAILURE() << "loaded";
    } catch (const drill::PictureError& error) {
      EXPECT_EQ(error.file(), path.toStdString());
      // Matched as a substring, so the message may say more than the reason.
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

TEST(PictureLoaderTest, AFolderTheUserCannotEnterIsReportedAsSuch) {
  if (geteuid() == 0) GTEST_SKIP() << "root enters every folder";
  QTemporaryDir dir;
  const QString folder = dir.filePath("DAT");
  QDir().mkpath(folder);
  // Written while the folder can still be entered; the permissions go afterwards.
  Write(folder + "/DEL.gif", Built("DEL.gif"));
  QFile::setPermissions(folder, {});
  try {
    LoadPicture(folder + "/DEL.gif");
    ADD_FAILURE() << "loaded";
  } catch (const drill::PictureError& error) {
    EXPECT_NE(std::string(error.what()).find("permission denied"), std::string::npos)
        << error.what();
  }
  // Given back so that QTemporaryDir can empty and remove the folder. The checks above do not
  // return early, so a failed one still gets here.
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Where a logical pixel has two device pixels, the picture drawn at twice the size serves, at the
// same logical size; without one the ordinary picture does; a bad one is named, not skipped.
TEST(PictureLoaderTest, ChoosesTheDoubleSizePictureByDevicePixelRatio) {
  EXPECT_EQ(DoubleSizePath("/a/DAT/[005]Ampow.gif"), "/a/DAT/[005]Ampow@2x.gif");
  const QString built = QStringLiteral(TAVIK_APP_FOLDER "/DAT/DEL.gif");
  struct Case {
    qreal ratio;
    QSize pixels;
  };
  // At 1.5 the sides 475.5 and 319.5 round up to 476 and 320; divided by 1.5 again they give 317.3
  // and 213.3, which round to the logical 317 by 213.
  for (const Case& c : {Case{1.0, {317, 213}}, Case{2.0, {634, 426}}, Case{1.5, {476, 320}}}) {
    SCOPED_TRACE(c.ratio);
    const QImage image = LoadPicture(built, c.ratio);
    EXPECT_EQ(image.size(), c.pixels);
    EXPECT_EQ(image.deviceIndependentSize().toSize(), QSize(317, 213));
  }

  QTemporaryDir dir;
  const QString alone = dir.filePath("DEL.gif");
  Write(alone, Built("DEL.gif"));
  // With no double-size file beside it, the ordinary picture keeps its own pixels and a ratio of
  // 1, so its logical size is unchanged.
  EXPECT_EQ(LoadPicture(alone, 2.0).size(), QSize(317, 213));
  EXPECT_EQ(LoadPicture(alone, 2.0).devicePixelRatio(), 1.0);

  // The ordinary picture beside it is still whole, so quietly falling back to it would load and
  // fail the test.
  Write(DoubleSizePath(alone), Built("DEL@2x.gif").left(600));
  try {
    LoadPicture(alone, 2.0);
    ADD_FAILURE() << "loaded";
  } catch (const drill::PictureError& error) {
    EXPECT_EQ(error.file(), DoubleSizePath(alone).toStdString());
  }
}

TEST(PictureLoaderTest, LoadsTheBuiltPicturesAtTheirSize) {
  const QImage image = LoadPicture(QStringLiteral(TAVIK_APP_FOLDER "/DAT/DEL.gif"));
  EXPECT_EQ(image.size(), QSize(317, 213));
}

}  // namespace
}  // namespace tavik::window
