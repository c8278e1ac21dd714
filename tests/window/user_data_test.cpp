// The program on folders it did not write itself: catalogues without a
// header or with blank lines, photos without rows, counts beyond the rows,
// rows other programs wrote or change while the album is open, and a save
// that fails on a full disk, also from the unsaved-shot prompt.
#include <gtest/gtest.h>
#include <utime.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <functional>
#include <map>
#include <optional>

#include "FakePlatform.h"
#include "FileSizeLimit.h"
#include "album/Form4.h"
#include "camera/Form1.h"
#include "shared/Shared.h"
#include "store/Bitmap.h"
#include "store/Catalogue.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/Text.h"

namespace {

// The day every planted photo was last changed, and its short-date text.
const QDateTime kPhotoTime(QDate(2026, 3, 4), QTime(12, 0));
const QByteArray kPhotoDate = "2026/03/04";

QByteArray Row(const QByteArray& name, const QByteArray& date, const QByteArray& comment) {
  return "\"" + name + "\",\"" + date + "\",\"" + comment + "\"\r\n";
}

class UserData : public ::testing::Test {
 protected:
  void SetUp() override {
    forms::DestroyAll();
    fake = &FakePlatform::Install();
    AppSettings = {};
    SharedState = {};
    fake->screenPicture = PatternImage(64, 48, 9);
    QFile::copy(QStringLiteral(SOMORINA_SOURCE_DIR "/pictures/camera.bmp"), fake->path(kCameraPicture));
    QFile::copy(QStringLiteral(SOMORINA_SOURCE_DIR "/pictures/blunk.bmp"), fake->path(kBlankPicture));
  }
  void TearDown() override { forms::DestroyAll(); }

  void Photo(int number) {
    QDir(fake->folder()).mkdir("album");
    PhotoFile(QStringLiteral("pic%1.pal").arg(number), number);
  }
  void PhotoFile(const QString& name, int seed) {
    const QString path = fake->path(kAlbumFolderPath + name);
    WriteBitmapFile(path, PatternImage(4, 3, seed));
    const utimbuf times{kPhotoTime.toSecsSinceEpoch(), kPhotoTime.toSecsSinceEpoch()};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
  }
  std::map<QString, QByteArray> Photos() const {
    std::map<QString, QByteArray> photos;
    const QDir album(fake->path(kAlbumFolder));
    for (const QString& name : album.entryList(QDir::Files | QDir::Hidden))
      photos[name] = ReadBytes(album.filePath(name));
    return photos;
  }
  Form1* Start() {
    RunUntilEnd([] { forms::Show<Form1>(); });
    return forms::Loaded<Form1>();
  }
  QByteArray Catalogue() const { return ReadBytes(fake->path(kCatalogueFile)); }
  // Photos 0 to 3 with this catalogue, and the album opened from the camera
  // window.
  Form4* AlbumOfFourPhotos(const QByteArray& catalogue) {
    WriteBytes(fake->path(kSettingsFile), "4,150,300,600,450,1110,1170,0\r\n");
    WriteBytes(fake->path(kCatalogueFile), catalogue);
    for (int n = 0; n < 4; ++n) Photo(n);
    Form1* camera = Start();
    if (!camera) return nullptr;
    RunUntilEnd([&] { camera->e_a_Click(); });
    return forms::Loaded<Form4>();
  }

  FakePlatform* fake = nullptr;
};

// ---- The count and the rows at the load ---------------------------------------

TEST_F(UserData, EachLoadCountsRowsAndPhotosAndNoSaveReplacesAPhoto) {
  const QByteArray r0 = Row("pic0.pal", "2026/12/01", "a");
  const QByteArray r1 = Row("pic1.pal", "2026/12/02", "");
  const QByteArray r2 = Row("pic2.pal", "2026/12/03", "c");
  const struct {
    const char* name;
    std::optional<QByteArray> settings;
    std::optional<QByteArray> catalogue;
    std::vector<int> photos;
    std::vector<QString> otherFiles;  // in album/, no photo of the count
    int count;
    QByteArray loaded;  // the catalogue after the load
  } cases[] = {
      {"a catalogue without its header",
       LiteralBytes("2,150,300,600,450,1110,1170,0\r\n"),
       r0 + r1,
       {0, 1},
       {},
       2,
       r0 + r1},
      {"blank lines between rows and at the end",
       LiteralBytes("2,150,300,600,450,1110,1170,0\r\n"),
       kHeader + r0 + "\r\n  \r\n" + r1 + "\r\n\r\n",
       {0, 1},
       {},
       2,
       kHeader + r0 + "\r\n  \r\n" + r1 + "\r\n\r\n"},
      {"an empty line at the end",
       LiteralBytes("2,150,300,600,450,1110,1170,0\r\n"),
       kHeader + r0 + r1 + "\r\n",
       {0, 1},
       {},
       2,
       kHeader + r0 + r1 + "\r\n"},
      {"settings and catalogue lost, three photos there",
       std::nullopt,
       std::nullopt,
       {0, 1, 2},
       {},
       3,
       kHeader + Row("pic0.pal", kPhotoDate, "") + Row("pic1.pal", kPhotoDate, "") +
           Row("pic2.pal", kPhotoDate, "")},
      {"the catalogue lost, the settings kept",
       LiteralBytes("3,150,300,600,450,1110,1170,0\r\n"),
       std::nullopt,
       {0, 1, 2},
       {},
       3,
       kHeader + Row("pic0.pal", kPhotoDate, "") + Row("pic1.pal", kPhotoDate, "") +
           Row("pic2.pal", kPhotoDate, "")},
      {"a stored count far beyond the rows",
       LiteralBytes("30000,150,300,600,450,1110,1170,0\r\n"),
       kHeader + r0 + r1 + r2,
       {0, 1, 2},
       {},
       3,
       kHeader + r0 + r1 + r2},
      {"photos beyond the rows, with a gap",
       LiteralBytes("1,150,300,600,450,1110,1170,0\r\n"),
       kHeader + r0,
       {0, 2, 3},
       {},
       4,
       kHeader + r0 + Row("pic1.pal", "", "") + Row("pic2.pal", kPhotoDate, "") +
           Row("pic3.pal", kPhotoDate, "")},
      {"photos beyond a header-less catalogue",
       LiteralBytes("1,150,300,600,450,1110,1170,0\r\n"),
       r0,
       {0, 1},
       {},
       2,
       kHeader + r0 + Row("pic1.pal", kPhotoDate, "")},
      {"names that are no photo numbers",
       LiteralBytes("1,150,300,600,450,1110,1170,0\r\n"),
       kHeader + r0,
       {0},
       {"pic05.pal", "pic7.PAL", "pic-3.pal", ".pic9.pal.part", "pic12.pal.bak"},
       1,
       kHeader + r0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.settings) WriteBytes(fake->path(kSettingsFile), *c.settings);
    if (c.catalogue) WriteBytes(fake->path(kCatalogueFile), *c.catalogue);
    for (int n : c.photos) Photo(n);
    for (const QString& name : c.otherFiles) PhotoFile(name, 77);
    const auto photos = Photos();

    Form1* form = Start();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(fake->messages.empty());
    EXPECT_EQ(SharedState.PhotoCount, c.count);
    EXPECT_EQ(form->Label2->text(), QStringLiteral(" %1").arg(c.count));
    EXPECT_EQ(Catalogue(), c.loaded);
    EXPECT_EQ(Photos(), photos) << "the load touched a photo";

    // The save takes the next number: no photo replaced, the row appended
    // as row `count`, no header in the middle.
    RunUntilEnd([&] { form->Command1_Click(); });
    RunUntilEnd([&] { form->Command2_Click(); });
    EXPECT_TRUE(fake->messages.empty());
    const QString name = QStringLiteral("pic%1.pal").arg(c.count);
    EXPECT_EQ(form->Label3->text(), QStringLiteral("保存完了 No. %1").arg(c.count));
    EXPECT_EQ(Catalogue(), c.loaded + Row(name.toLatin1(), "2026/12/21", ""));
    auto after = Photos();
    EXPECT_EQ(LoadPictureFile(fake->path(kAlbumFolderPath + name)), fake->screenPicture);
    after.erase(name);
    EXPECT_EQ(after, photos) << "a photo was replaced";
    std::vector<AlbumEntry> rows;
    ReadCatalogue(rows);
    ASSERT_EQ(int(rows.size()), c.count + 1);
    EXPECT_EQ(rows[size_t(c.count)].FileName, name) << "row N is photo N";

    // The stored count is the count, and the next start finds the same.
    form->close();
    EXPECT_TRUE(ReadBytes(fake->path(kSettingsFile)).startsWith(QByteArray::number(c.count + 1) + ","));
  }
}

// A catalogue that cannot be read is left alone, and the stored count stands
// in for the rows it may hold.
TEST_F(UserData, AnUnreadableCatalogueKeepsTheStoredCount) {
  WriteBytes(fake->path(kSettingsFile), "5,150,300,600,450,1110,1170,0\r\n");
  ASSERT_TRUE(QDir(fake->folder()).mkdir("somripic.dat"));
  Photo(0);
  Photo(6);
  Form1* form = Start();
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(fake->messages.empty());
  EXPECT_EQ(SharedState.PhotoCount, 7) << "the photos beyond the stored count";
  EXPECT_TRUE(QDir(fake->path(kCatalogueFile)).isEmpty());
  forms::DestroyAll();
  SetUp();
  WriteBytes(fake->path(kSettingsFile), "5,150,300,600,450,1110,1170,0\r\n");
  ASSERT_TRUE(QDir(fake->folder()).mkdir("somripic.dat"));
  Photo(0);
  form = Start();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(SharedState.PhotoCount, 5) << "the stored count, for rows that cannot be read";
}

// A photo put in place by another program after the load: the save moves
// past it and completes its row; a second one right after it too.
TEST_F(UserData, PhotosThatAppearAfterTheLoadAreSkipped) {
  WriteBytes(fake->path(kSettingsFile), "1,150,300,600,450,1110,1170,0\r\n");
  const QByteArray r0 = Row("pic0.pal", "2026/12/01", "");
  WriteBytes(fake->path(kCatalogueFile), kHeader + r0);
  Photo(0);
  Form1* form = Start();
  ASSERT_NE(form, nullptr);
  ASSERT_EQ(SharedState.PhotoCount, 1);
  Photo(1);
  Photo(2);
  const auto photos = Photos();
  RunUntilEnd([&] { form->Command1_Click(); });
  RunUntilEnd([&] { form->Command2_Click(); });
  EXPECT_TRUE(fake->messages.empty());
  EXPECT_EQ(form->Label3->text(), "保存完了 No. 3");
  EXPECT_EQ(form->Label2->text(), " 4");
  EXPECT_EQ(Catalogue(), kHeader + r0 + Row("pic1.pal", kPhotoDate, "") + Row("pic2.pal", kPhotoDate, "") +
                             Row("pic3.pal", "2026/12/21", ""));
  auto after = Photos();
  after.erase("pic3.pal");
  EXPECT_EQ(after, photos);
}

// ---- The album's rewrite ----------------------------------------------------------

// Rows another program wrote, which this program would not write so: UTF-8,
// a second CP932 code for one character, undefined bytes, bare items. One
// comment edited: only it is encoded anew, every other byte stays, and the
// file comes out in its normal form.
TEST_F(UserData, TheRewriteKeepsEveryByteTheUserDidNotChange) {
  const QByteArray utf8 = Row("pic0.pal", "2026/12/01", "\xe6\xb5\xb7 \xc3\xa9");
  const QByteArray ed40 = Row("pic1.pal", "2026/12/02", "\xed\x40\xfa\x5c");
  const QByteArray undefined = Row("pic2.pal", "\x80\xfd", "\xff\x85\x40\xa0");
  const QByteArray edited = Row("pic3.pal", "2026/12/04", "old");
  const QByteArray written = Row("pic3.pal", "2026/12/04", "\x90\x56\x82\xb5\x82\xa2");  // 新しい
  const struct {
    const char* name;
    QByteArray file;
    QByteArray after;
  } cases[] = {
      {"with its header", kHeader + utf8 + ed40 + undefined + edited,
       kHeader + utf8 + ed40 + undefined + written},
      {"without a header", utf8 + ed40 + undefined + edited, kHeader + utf8 + ed40 + undefined + written},
      {"blank lines and bare items",
       kHeader + utf8 + "\r\n" + ed40 + "\r\n   \r\npic2.pal,\x80\xfd,\xff\x85\x40\xa0\r\n" + edited + "\r\n",
       kHeader + utf8 + ed40 + undefined + written},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Form4* album = AlbumOfFourPhotos(c.file);
    ASSERT_NE(album, nullptr);
    ASSERT_EQ(album->AlbumCatalog.size(), 4u);
    album->AlbumCatalog[3].Comment = QStringLiteral("新しい");
    SharedState.AlbumDirty = true;
    RunUntilEnd([&] { album->Image4_Click(); });
    EXPECT_TRUE(fake->messages.empty());
    EXPECT_EQ(Catalogue(), c.after);
  }
}

// Another program changes the catalogue while the album is open. The user
// edited the comment of pic2.pal (row 2); what the other program did to other
// rows stays, the edit follows its photo, and no row is written twice.
TEST_F(UserData, RowsAnotherProgramChangedDuringTheVisitStay) {
  const QByteArray r0 = Row("pic0.pal", "d0", "c0");
  const QByteArray r1 = Row("pic1.pal", "d1", "c1");
  const QByteArray r2 = Row("pic2.pal", "d2", "c2");
  const QByteArray r3 = Row("pic3.pal", "d3", "c3");
  const QByteArray mine = Row("pic2.pal", "d2", "mine");
  const struct {
    const char* name;
    QByteArray meanwhile;  // the file the other program leaves
    QByteArray after;
  } cases[] = {
      {"another row's comment changed", kHeader + r0 + Row("pic1.pal", "d1", "theirs") + r2 + r3,
       kHeader + r0 + Row("pic1.pal", "d1", "theirs") + mine + r3},
      {"the same row's comment changed: the user's edit is the later",
       kHeader + r0 + r1 + Row("pic2.pal", "d2", "theirs") + r3, kHeader + r0 + r1 + mine + r3},
      {"a row put in front: the edit follows its photo", kHeader + Row("x.pal", "", "") + r0 + r1 + r2 + r3,
       kHeader + Row("x.pal", "", "") + r0 + r1 + mine + r3},
      {"rows reordered", kHeader + r3 + r2 + r1 + r0, kHeader + r3 + mine + r1 + r0},
      {"the edited row removed: the edit goes with it", kHeader + r0 + r1 + r3, kHeader + r0 + r1 + r3},
      {"the edited photo twice: one row gets the edit", kHeader + r0 + r1 + r3 + r2 + r2,
       kHeader + r0 + r1 + r3 + mine + r2},
      {"a row appended by a save", kHeader + r0 + r1 + r2 + r3 + Row("pic4.pal", "d4", ""),
       kHeader + r0 + r1 + mine + r3 + Row("pic4.pal", "d4", "")},
      {"the file cut to its header", kHeader, kHeader + r0 + r1 + mine + r3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Form4* album = AlbumOfFourPhotos(kHeader + r0 + r1 + r2 + r3);
    ASSERT_NE(album, nullptr);
    album->AlbumCatalog[2].Comment = QStringLiteral("mine");
    SharedState.AlbumDirty = true;
    WriteBytes(fake->path(kCatalogueFile), c.meanwhile);
    RunUntilEnd([&] { album->Command2_Click(); });
    EXPECT_TRUE(fake->ended);
    EXPECT_TRUE(fake->messages.empty());
    EXPECT_EQ(Catalogue(), c.after);
  }
}

// ---- A save that fails ------------------------------------------------------------------

const QString kFullDisk =
    QStringLiteral("写真を保存できませんでした。\rディスクの空き容量が足りません（エラー番号： 61）");

// The photo (9,270 bytes) does not fit under the limit: the save says so,
// clears its status, and the shot stays to be saved again. From the prompt
// (close box, exit button, exit menu item, the switch to the album) the
// camera window stays open with the shot; the album shown for the switch
// closes again. Nothing is written.
TEST_F(UserData, AFullDiskAtTheSaveIsNamedAndTheShotKept) {
  enum How { kButton, kCloseBox, kExitButton, kExitMenu, kSwitch };
  const struct {
    const char* name;
    How how;
  } cases[] = {
      {"the save button", kButton},
      {"the close box's prompt", kCloseBox},
      {"the exit button's prompt", kExitButton},
      {"the exit menu item's prompt", kExitMenu},
      {"the switch to the album", kSwitch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    WriteBytes(fake->path(kSettingsFile), "0,150,300,600,450,1110,1170,0\r\n");
    WriteBytes(fake->path(kCatalogueFile), kHeader);
    Form1* form = Start();
    ASSERT_NE(form, nullptr);
    RunUntilEnd([&] { form->Command1_Click(); });
    ASSERT_TRUE(form->ShotUnsaved);
    const QImage shot = form->Picture1->picture();
    fake->answers = {platform::vbYes};
    bool albumShown = false;
    fake->onMessage = [&](const ShownMessage&) {
      albumShown = albumShown || forms::Loaded<Form4>() != nullptr;
    };
    {
      FileSizeLimit limit(5000);
      ASSERT_TRUE(limit.ok());
      switch (c.how) {
        case kButton:
          RunUntilEnd([&] { form->Command2_Click(); });
          break;
        case kCloseBox:
          form->close();
          break;
        case kExitButton:
          RunUntilEnd([&] { form->Command3_Click(); });
          break;
        case kExitMenu:
          RunUntilEnd([&] { form->f_e_Click(); });
          break;
        case kSwitch:
          RunUntilEnd([&] { form->e_a_Click(); });
          break;
      }
    }
    fake->onMessage = nullptr;
    EXPECT_FALSE(fake->ended);
    ASSERT_EQ(forms::Loaded<Form1>(), form) << "the camera window closed";
    EXPECT_FALSE(form->IsUnloaded());
    EXPECT_TRUE(form->isVisible());
    const size_t prompt = c.how == kButton ? 0 : 1;
    ASSERT_EQ(fake->messages.size(), prompt + 1);
    if (prompt) {
      EXPECT_EQ(fake->messages[0].style, platform::vbYesNoQuestion);
    }
    EXPECT_EQ(fake->messages[prompt].text, kFullDisk);
    EXPECT_EQ(fake->messages[prompt].style, 48);
    EXPECT_EQ(fake->messages[prompt].title, "somorina");
    EXPECT_EQ(form->Label3->text(), "");
    EXPECT_TRUE(form->ShotUnsaved);
    EXPECT_TRUE(form->Command2->isEnabled());
    EXPECT_EQ(form->Picture1->picture(), shot);
    EXPECT_EQ(SharedState.PhotoCount, 0);
    EXPECT_EQ(SharedState.CameraExitMode, ExitMode::Close);
    EXPECT_EQ(SharedState.AlbumExitMode, ExitMode::Close);
    if (c.how == kSwitch) {
      EXPECT_TRUE(albumShown) << "the album was not shown for the switch";
      EXPECT_EQ(forms::Loaded<Form4>(), nullptr) << "the album did not close again";
    }
    EXPECT_EQ(Catalogue(), kHeader);
    EXPECT_TRUE(Photos().empty()) << "a photo or a temporary file was left";

    // With room again the same shot saves, and the program then ends as asked.
    fake->messages.clear();
    RunUntilEnd([&] { form->Command2_Click(); });
    EXPECT_TRUE(fake->messages.empty());
    EXPECT_FALSE(form->ShotUnsaved);
    EXPECT_EQ(LoadPictureFile(fake->path("/album/pic0.pal")), shot);
    form->close();
    EXPECT_TRUE(fake->ended);
    EXPECT_TRUE(ReadBytes(fake->path(kSettingsFile)).startsWith("1,"));
  }
}

}  // namespace
