// Damaged and hostile files in the program folder: each has its defined
// reaction, and nothing else in the folder changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <map>
#include <optional>

#include "ChildCost.h"
#include "ProgramTest.h"
#include "album/Form4.h"
#include "camera/Form1.h"
#include "shared/Shared.h"
#include "store/Bitmap.h"
#include "store/Catalogue.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/Text.h"

namespace {

using Rows = std::vector<AlbumEntry>;

const QByteArray kRow0 = LiteralBytes("\"pic0.pal\",\"2026/12/01\",\"\"\r\n");
const QByteArray kRow1 = LiteralBytes("\"pic1.pal\",\"2026/12/02\",\"\x8a\x43\"\r\n");  // 海
const QByteArray kTenMegabytes = QByteArray(10 << 20, '7');

// Every file and folder under the program folder, by its relative path.
using FolderState = std::map<QString, QByteArray>;

FolderState Snapshot(const QString& folder) {
  FolderState state;
  QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo info(it.next());
    const QString name = info.filePath().mid(folder.size());
    if (info.isDir())
      state[name] = "<folder>";
    else if (!info.isFile())
      state[name] = "<special>";
    else
      state[name] = ReadBytes(info.filePath());
  }
  return state;
}

// Describes the first difference, for a readable failure.
::testing::AssertionResult SameFolder(const FolderState& a, const FolderState& b) {
  for (const auto& [name, bytes] : a) {
    auto it = b.find(name);
    if (it == b.end()) return ::testing::AssertionFailure() << name.toStdString() << " is gone";
    if (it->second != bytes) return ::testing::AssertionFailure() << name.toStdString() << " changed";
  }
  for (const auto& [name, bytes] : b)
    if (!a.count(name)) return ::testing::AssertionFailure() << name.toStdString() << " is new";
  return ::testing::AssertionSuccess();
}

class HostileFiles : public ProgramTest<> {
 protected:
  void SetUp() override { Fresh(); }

  void Fresh() {
    FreshProgram();
    fake->screenPicture = PatternImage(64, 48, 3);
    QFile::copy(QStringLiteral(SOMORINA_SOURCE_DIR "/pictures/camera.bmp"), fake->path(kCameraPicture));
    QFile::copy(QStringLiteral(SOMORINA_SOURCE_DIR "/pictures/blunk.bmp"), fake->path(kBlankPicture));
  }

  // A fresh folder holding the case's catalogue and, for a normal start, a
  // settings file counting its photos; gives the catalogue's path.
  template <class Case>
  QString FreshWithCatalogue(const Case& c, bool firstStart) {
    Fresh();
    const QString catalogue = fake->path(kCatalogueFile);
    WriteBytes(catalogue, c.bytes);
    if (!firstStart)
      WriteBytes(fake->path(kSettingsFile),
                 QByteArray::number(c.savedCount) + ",150,300,600,450,1110,1170,0\r\n");
    return catalogue;
  }

  Form1* Start() {
    RunUntilEnd([] { forms::Show<Form1>(); });
    return forms::Loaded<Form1>();
  }
};

// ---- Settings --------------------------------------------------------------

TEST_F(HostileFiles, DamagedSettingsEndTheProgramWithTheirNumberAndWriteNothing) {
  enum Kind { Bytes, Folder, Fifo };
  const struct {
    const char* name;
    Kind kind;
    QByteArray bytes;
    int number;
  } cases[] = {
      {"letters", Bytes, LiteralBytes("0,2745,abc,600,450,1110,1170,0\r\n"), 13},
      {"a number out of range", Bytes, LiteralBytes("0,2745,2430,600,450,1110,1170,32768\r\n"), 6},
      {"too few items", Bytes, LiteralBytes("0,2745,2430,600,450,1110\r\n"), 62},
      {"an empty file", Bytes, LiteralBytes(""), 62},
      {"NUL bytes", Bytes, LiteralBytes("0,2745,2430,\0\0,450,1110,1170,0\r\n"), 13},
      {"a NUL byte alone", Bytes, LiteralBytes("\0"), 13},
      {"a 10 MB line of digits", Bytes, kTenMegabytes, 6},
      {"a 10 MB line of blanks", Bytes, QByteArray(10 << 20, ' '), 62},
      {"a folder in its place", Folder, {}, 75},
      {"a fifo in its place", Fifo, {}, 75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    const QString file = fake->path(kSettingsFile);
    if (c.kind == Bytes) WriteBytes(file, c.bytes);
    if (c.kind == Folder) {
      ASSERT_TRUE(QDir().mkdir(file));
    }
    if (c.kind == Fifo) {
      ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0666), 0);
    }
    // A catalogue and an album that must stay as they are.
    WriteBytes(fake->path(kCatalogueFile), kHeader + kRow0);
    ASSERT_TRUE(QDir().mkdir(fake->path(kAlbumFolder)));
    WriteBitmapFile(fake->path("/album/pic0.pal"), PatternImage(8, 8));
    const FolderState before = Snapshot(fake->folder());

    EXPECT_EQ(Start(), nullptr);
    EXPECT_TRUE(fake->ended);
    ASSERT_EQ(fake->messages.size(), 1u);
    EXPECT_EQ(fake->messages[0].text, QStringLiteral("エラー発生　エラー番号： %1").arg(c.number));
    EXPECT_EQ(fake->messages[0].style, 48);
    EXPECT_EQ(fake->messages[0].title, "somorina");
    EXPECT_TRUE(SameFolder(before, Snapshot(fake->folder())));
  }
}

// ---- The catalogue ---------------------------------------------------------

QByteArray ManyRows(int count) {
  QByteArray bytes = kHeader;
  bytes.reserve(count * 32);
  for (int i = 0; i < count; ++i) bytes += "\"pic" + QByteArray::number(i) + ".pal\",\"2026/12/21\",\"\"\r\n";
  return bytes;
}
Rows ManyRowsHeld(int count) {
  Rows rows;
  for (int i = 0; i < count; ++i) rows.push_back({QStringLiteral("pic%1.pal").arg(i), "2026/12/21", ""});
  return rows;
}

const AlbumEntry kEntry0{"pic0.pal", "2026/12/01", ""};

// Damaged catalogues, each with the rows it holds and the settings count.
struct CatalogueCase {
  const char* name;
  QByteArray bytes;
  int rows;  // what the catalogue holds, a row cut short counted
  int savedCount;
  // The rows it holds, one cut short completed with empty texts, as the
  // album shows them and as they read once the next save has appended.
  Rows held;
};

const std::vector<CatalogueCase>& CatalogueCases() {
  static const std::vector<CatalogueCase> cases = {
      {"a truncated last row",
       kHeader + kRow0 + LiteralBytes("\"pic1.pal\",\"2026/12/02\"\r\n"),
       2,
       2,
       {kEntry0, {"pic1.pal", "2026/12/02", ""}}},
      {"a truncated last row without its line end",
       kHeader + kRow0 + LiteralBytes("\"pic1.pal\""),
       2,
       1,
       {kEntry0, {"pic1.pal", "", ""}}},
      {"an unterminated quote",
       kHeader + kRow0 + LiteralBytes("\"pic1.pal\",\"2026/12/02\",\"open, never closed"),
       2,
       2,
       {kEntry0, {"pic1.pal", "2026/12/02", "open, never closed"}}},
      {"a 10 MB line",
       kHeader + kRow0 + "\"pic1.pal\",\"2026/12/02\",\"" + QByteArray(10 << 20, 'x') + "\"\r\n",
       2,
       2,
       {kEntry0, {"pic1.pal", "2026/12/02", QString(10 << 20, 'x')}}},
      {"a 10 MB line of one unquoted item",
       kHeader + kRow0 + kTenMegabytes,
       2,
       2,
       {kEntry0, {QString(10 << 20, '7'), "", ""}}},
      {"NUL bytes",
       kHeader + LiteralBytes("\"pic0.pal\",\"2026/12/01\",\"a\0b\"\r\n\0\0\0,\0"),
       2,
       1,
       {{"pic0.pal", "2026/12/01", QString("a") + QChar(0) + "b"},
        {QString(3, QChar(0)), QString(QChar(0)), ""}}},
      {"100,000 rows", ManyRows(100000), 100000, 12, ManyRowsHeld(100000)},
      // Each but ".." names a real picture outside the album folder: a frame
      // that stays empty shows it was never opened.
      {"file names with a path or ..",
       kHeader + LiteralBytes("\"../camera.bmp\",\"d\",\"\"\r\n\"" SOMORINA_SOURCE_DIR
                              "/pictures/camera.bmp\",\"d\",\"\"\r\n\"../album/../camera.bmp\",\"d\",\"\"\r\n"
                              "\"..\",\"d\",\"\"\r\n\"./../blunk.bmp\",\"d\",\"\"\r\n"),
       5,
       5,
       {{"../camera.bmp", "d", ""},
        {SOMORINA_SOURCE_DIR "/pictures/camera.bmp", "d", ""},
        {"../album/../camera.bmp", "d", ""},
        {"..", "d", ""},
        {"./../blunk.bmp", "d", ""}}},
      {"more rows than the settings count (a save whose unload never ran)",
       kHeader + kRow0 + kRow1,
       2,
       1,
       {kEntry0, {"pic1.pal", "2026/12/02", "海"}}},
      {"a header alone, no line end", LiteralBytes("\" \""), 0, 0, {}},
      {"blanks alone", LiteralBytes("  "), 0, 0, {}},
  };
  return cases;
}

// With settings (a normal start) and without (a first start), the camera
// window starts as usual whatever the catalogue holds, numbers the next photo
// after the catalogue's last row, and its save adds a row that reads back
// whole after every row there was. Nothing the catalogue names is opened.
TEST_F(HostileFiles, ADamagedCatalogueLeavesStartAndSaveWorking) {
  for (bool firstStart : {false, true}) {
    for (const CatalogueCase& c : CatalogueCases()) {
      SCOPED_TRACE(std::string(c.name) + (firstStart ? ", first start" : ", normal start"));
      const QString catalogue = FreshWithCatalogue(c, firstStart);
      ASSERT_EQ(int(c.held.size()), c.rows);
      const int expected = std::min(32767, firstStart ? c.rows : std::max(c.rows, c.savedCount));
      FolderState before = Snapshot(fake->folder());

      Form1* form = Start();
      ASSERT_NE(form, nullptr);
      EXPECT_FALSE(fake->ended);
      EXPECT_TRUE(fake->messages.empty());
      EXPECT_EQ(SharedState.PhotoCount, expected);
      EXPECT_EQ(form->Label2->text(), QStringLiteral(" %1").arg(expected));
      EXPECT_EQ(ReadBytes(catalogue), c.bytes) << "the start leaves the catalogue alone";
      // The first start writes its settings; nothing else changes.
      before[kSettingsFile] = ReadBytes(fake->path(kSettingsFile));
      EXPECT_TRUE(SameFolder(before, Snapshot(fake->folder())));

      RunUntilEnd([&] { form->Command1_Click(); });
      ASSERT_TRUE(form->ShotUnsaved);
      RunUntilEnd([&] { form->Command2_Click(); });
      if (expected == 32767) {
        // The count cannot go higher: the album is full and the save refuses.
        ASSERT_EQ(fake->messages.size(), 1u);
        EXPECT_EQ(fake->messages[0].style, 48);
        EXPECT_TRUE(form->ShotUnsaved);
        EXPECT_EQ(ReadBytes(catalogue), c.bytes);
        continue;
      }
      EXPECT_TRUE(fake->messages.empty());
      EXPECT_FALSE(form->ShotUnsaved);
      EXPECT_EQ(form->Label3->text(), QStringLiteral("保存完了 No. %1").arg(expected));
      const QString name = QStringLiteral("pic%1.pal").arg(expected);
      const QByteArray after = ReadBytes(catalogue);
      EXPECT_TRUE(after.startsWith(c.bytes));
      EXPECT_TRUE(after.endsWith(CatalogueRowLine({name, fake->date, ""})));
      Rows rows;
      ASSERT_NO_THROW(ReadCatalogue(rows));
      ASSERT_EQ(int(rows.size()), std::max(c.rows, expected) + 1);
      // Every row there was, a row cut short completed, then the new one.
      EXPECT_TRUE(std::equal(c.held.begin(), c.held.end(), rows.begin()));
      EXPECT_EQ(rows.back(), (AlbumEntry{name, fake->date, ""}));
      EXPECT_EQ(LoadPictureFile(fake->path(kAlbumFolderPath) + name), fake->screenPicture);
      // Only the catalogue, the album folder and the new photo changed.
      FolderState now = Snapshot(fake->folder());
      now.erase(kCatalogueFile);
      now.erase(QStringLiteral("/album"));
      now.erase(QStringLiteral("/album/") + name);
      before.erase(kCatalogueFile);
      before.erase(QStringLiteral("/album"));
      EXPECT_TRUE(SameFolder(before, now));
    }
  }
}

// The same catalogues opened in the album from the camera window: the rows
// it holds show, a photo that is missing or whose name is not a plain file
// name shows as an empty frame (a file it names outside the album folder is
// never opened), and the rewrite at the switch back keeps every row, a row cut
// short included, with the one comment changed. The save after it appends a
// whole row.
TEST_F(HostileFiles, ADamagedCatalogueInTheAlbumAndItsRewrite) {
  for (bool firstStart : {false, true}) {
    for (const CatalogueCase& c : CatalogueCases()) {
      SCOPED_TRACE(std::string(c.name) + (firstStart ? ", first start" : ", normal start"));
      const QString catalogue = FreshWithCatalogue(c, firstStart);
      // Photo 0 is there; every other photo is missing.
      QDir(fake->folder()).mkdir("album");
      WriteBitmapFile(fake->path("/album/pic0.pal"), PatternImage(24, 18, 1));
      // The rows as the load leaves them: a catalogue without rows gets the
      // row of the photo that is there, dated by its file.
      Rows before = c.held;
      if (c.rows == 0) {
        const QDate day = QFileInfo(fake->path("/album/pic0.pal")).lastModified().date();
        before = {AlbumEntry{"pic0.pal", day.toString("yyyy/MM/dd"), ""}};
      }

      Form1* camera = Start();
      ASSERT_NE(camera, nullptr);
      RunUntilEnd([&] { camera->e_a_Click(); });
      Form4* album = forms::Loaded<Form4>();
      ASSERT_NE(album, nullptr);
      EXPECT_TRUE(fake->messages.empty());
      for (int s = 0; s < Form4::kSlots; ++s) {
        SCOPED_TRACE("slot " + std::to_string(s));
        const bool shown =
            size_t(s) < album->AlbumCatalog.size() && !album->AlbumCatalog[s].FileName.isEmpty();
        EXPECT_EQ(album->Label3[s]->text(), shown ? NumberText(s) : QString());
        if (!shown) continue;
        const AlbumEntry& row = album->AlbumCatalog[size_t(s)];
        EXPECT_EQ(row, before[size_t(s)]);
        EXPECT_EQ(album->Label1[s]->text(), row.ShotDate);
        EXPECT_EQ(album->Label2[s]->text(), row.Comment);
        EXPECT_EQ(album->Image1[s]->HasPicture(), row.FileName == "pic0.pal") << row.FileName.toStdString();
      }
      // One comment changed, then back to the camera window: the rewrite.
      if (!album->AlbumCatalog.empty()) {
        album->AlbumCatalog[0].Comment += QStringLiteral("＋");
        SharedState.AlbumDirty = true;
      }
      RunUntilEnd([&] { album->Image4_Click(); });
      camera = forms::Loaded<Form1>();
      ASSERT_NE(camera, nullptr);
      EXPECT_TRUE(fake->messages.empty());
      Rows want = before;
      if (before.empty()) {
        EXPECT_EQ(ReadBytes(catalogue), c.bytes) << "no change, no rewrite";
      } else {
        want[0].Comment += QStringLiteral("＋");
        Rows after;
        ASSERT_NO_THROW(ReadCatalogue(after));
        EXPECT_EQ(after, want);
      }
      // The rows and photo 0 count; the stored count does not.
      EXPECT_EQ(SharedState.PhotoCount, std::min(32767, std::max(c.rows, 1)));

      // A save after the rewrite appends its row whole.
      const int number = SharedState.PhotoCount;
      RunUntilEnd([&] { camera->Command1_Click(); });
      RunUntilEnd([&] { camera->Command2_Click(); });
      if (number == 32767) continue;  // the album is full
      Rows saved;
      ASSERT_NO_THROW(ReadCatalogue(saved));
      ASSERT_EQ(saved.size(), want.size() + 1);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), saved.begin()));
      EXPECT_EQ(saved.back(), (AlbumEntry{QStringLiteral("pic%1.pal").arg(number), fake->date, ""}));
    }
  }
}

// ---- Pictures --------------------------------------------------------------

// How far the peak of resident memory grows while `load` runs, in KiB, or -1
// when it cannot be measured (Linux 4.0 and later can); -2 when `load`
// returned false.
long PeakGrowthKiB(const std::function<bool()>& load) {
  const std::optional<ChildCost> cost = CostInChild(load);
  if (!cost) return -1;
  return cost->right ? cost->kib : -2;
}

QByteArray BitmapHeader(int width, int height, int bpp, qint64 fileSize) {
  QByteArray b(54, '\0');
  auto put = [&b](int at, quint32 v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = char(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, quint32(fileSize), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, quint32(width), 4);
  put(22, quint32(height), 4);
  put(26, 1, 2);
  put(28, quint32(bpp), 2);
  return b;
}

// Pictures that hold no picture, or lie about the one they hold, load as no
// picture in both ways they are loaded, and cost no more memory than their
// bytes: the header is checked against the file's size first.
TEST_F(HostileFiles, PicturesThatAreNoneLoadAsNothingWithoutAllocatingGigabytes) {
  QTemporaryDir dir;
  QByteArray valid;
  {
    WriteBitmapFile(dir.filePath("valid.bmp"), PatternImage(40, 30));
    valid = ReadBytes(dir.filePath("valid.bmp"));
  }
  const QString png60k = dir.filePath("png60k.png");
  {
    // A PNG whose header claims 60,000 x 60,000 pixels, its checksum right.
    QImage(4, 4, QImage::Format_RGB32).save(png60k, "PNG");
    QByteArray b = ReadBytes(png60k);
    b.replace(16, 8, QByteArray::fromHex("0000ea600000ea60"));
    const quint32 crc = Crc32(b.mid(12, 17));
    for (int i = 0; i < 4; ++i) b[29 + i] = char(crc >> (24 - 8 * i));
    WriteBytes(png60k, b);
  }
  const struct {
    const char* name;
    QByteArray bytes;
    qint64 sparseSize;  // > 0: the file is this long, holes after the bytes
  } cases[] = {
      {"text, no picture", LiteralBytes("Hello, this is no picture.\r\n"), 0},
      {"random bytes", QByteArray::fromHex("00ff13579bdf02468ace"), 0},
      {"a truncated bitmap", valid.left(valid.size() / 2), 0},
      {"a bitmap cut inside its header", valid.left(30), 0},
      {"60,000 x 60,000 claimed in 54 bytes", BitmapHeader(60000, 60000, 24, 54), 0},
      {"60,000 x 60,000 claimed, file as long as the claim",
       BitmapHeader(60000, 60000, 24, 54 + qint64(60000) * 180000), 54 + qint64(60000) * 180000},
      {"30,000 x 30,000 claimed in 54 bytes", BitmapHeader(30000, 30000, 24, 54), 0},
      {"30,000 x -30,000 claimed in 54 bytes", BitmapHeader(30000, -30000, 32, 54), 0},
      {"a PNG claiming 60,000 x 60,000", ReadBytes(png60k), 0},
  };
  // The measure itself: a real picture of 36 MB does show.
  const QString big = dir.filePath("big.bmp");
  WriteBitmapFile(big, QImage(3000, 3000, QImage::Format_RGB32));
  const long control = PeakGrowthKiB([&] { return !LoadPictureFile(big).isNull(); });
  QFile::remove(big);
  const bool canMeasure = control != -1;
  if (canMeasure) {
    EXPECT_GT(control, 30 * 1024);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath("picture.pal");
    WriteBytes(path, c.bytes);
    if (c.sparseSize > 0) {
      ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), c.sparseSize), 0);
    }
    for (QSize fit : {QSize(), QSize(141, 181)}) {
      SCOPED_TRACE(fit.isValid() ? "into the album frame" : "whole");
      EXPECT_TRUE(LoadPictureFile(path, fit).isNull());
      if (canMeasure) {
        const long growth = PeakGrowthKiB([&] { return LoadPictureFile(path, fit).isNull(); });
        EXPECT_GE(growth, 0) << "the load gave a picture";
        EXPECT_LT(growth, 16 * 1024) << "KiB of peak growth";
      }
    }
  }
}

// The preview's picture, camera.bmp, damaged in any of those ways: the save
// goes on as with a missing one (saved and counted, the shot stays shown).
TEST_F(HostileFiles, ADamagedCameraPictureLeavesTheShotInThePreview) {
  for (const QByteArray& bytes : {LiteralBytes("no picture"), BitmapHeader(60000, 60000, 24, 54),
                                  ReadBytes(SOMORINA_SOURCE_DIR "/pictures/camera.bmp").left(100)}) {
    Fresh();
    WriteBytes(fake->path(kCameraPicture), bytes);
    Form1* form = Start();
    ASSERT_NE(form, nullptr);
    RunUntilEnd([&] { form->Command1_Click(); });
    RunUntilEnd([&] { form->Command2_Click(); });
    EXPECT_FALSE(form->ShotUnsaved);
    EXPECT_EQ(SharedState.PhotoCount, 1);
    EXPECT_EQ(form->Label3->text(), "保存完了 No. 0");
    EXPECT_EQ(form->Picture1->picture(), fake->screenPicture);
    EXPECT_TRUE(fake->messages.empty());
  }
}

}  // namespace
