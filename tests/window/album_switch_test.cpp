// Switching between the camera and album windows, the album's exits and its
// unload: the settings file, the catalogue rewrite and the end of the program.
#include <sys/stat.h>
#include <utime.h>

#include <QFile>
#include <QFileInfo>

#include "album_fixture.h"
#include "info/Form3.h"
#include "info/Form6.h"

namespace {

using namespace album_test;

// Drives the camera and album windows through switches and exits on a fake platform, then compares
// the settings file, the catalogue and the messages with exact expected values. The album writes
// its files while it unloads, so checks on them come after leaving it. A switch replaces one
// window by the other, so the tests ask forms::Loaded again instead of using the earlier pointer.
// SharedState carries the photo count, the dirty flag and the exit modes across. Tests that loop
// over cases call SetUp themselves for a fresh start.
class AlbumSwitch : public AlbumFixture {
 protected:
  // Shoots a picture into the camera window's preview, unsaved.
  void Shoot(Form1* camera, int seed) {
    fake->screenPicture = PatternImage(30, 20, seed);
    RunUntilEnd([camera] { camera->Command1_Click(); });
    ASSERT_TRUE(camera->ShotUnsaved);
  }
  // Deletes the comment of slot s, confirmed: the album becomes dirty.
  void DeleteComment(Form4* album, int s) {
    // ko2 is triggered without a slot number, so the right press before it is what picks s. The
    // deletion's question stays in fake->messages, and callers that count messages have to clear
    // it or allow for it.
    Press(album->Image1[s], Qt::RightButton);
    album->ko->hide();
    album->ko2->trigger();
    ASSERT_TRUE(SharedState.AlbumDirty);
  }
  // Fields count from 0 and the last one keeps the line end: in
  // "3,150,300,600,450,1110,1170,0\r\n" field 0 is "3" and field 7 is "0\r\n". An index past the
  // end gives an empty array.
  static QByteArray Field(const QByteArray& settings, int index) { return settings.split(',').value(index); }
};

TEST_F(AlbumSwitch, CameraAlbumCameraAlbumThenTheCloseBoxEnds) {
  MakeAlbum(3);
  Form1* camera = StartCamera();
  ASSERT_NE(camera, nullptr);
  camera->e_a->trigger();
  Form4* album = forms::Loaded<Form4>();
  ASSERT_NE(album, nullptr);
  EXPECT_TRUE(album->isVisible());
  EXPECT_EQ(forms::Loaded<Form1>(), nullptr);
  // The switch has to put the mode back to Close; a leftover switch mode would turn a later close
  // box into another switch instead of the program's end.
  EXPECT_EQ(SharedState.CameraExitMode, ExitMode::Close);
  EXPECT_FALSE(fake->ended);
  EXPECT_EQ(Slot(album, 2), Shows(2));

  Click(album->Image4);
  EXPECT_EQ(forms::Loaded<Form4>(), nullptr);
  camera = forms::Loaded<Form1>();
  ASSERT_NE(camera, nullptr);
  EXPECT_TRUE(camera->isVisible());
  EXPECT_EQ(SharedState.AlbumExitMode, ExitMode::Close);
  EXPECT_EQ(camera->Label2->text(), " 3");
  EXPECT_EQ(camera->Left(), 150) << "where it stood before the album";
  EXPECT_EQ(camera->Top(), 300);
  EXPECT_FALSE(fake->ended);

  camera->e_a->trigger();
  album = forms::Loaded<Form4>();
  ASSERT_NE(album, nullptr);
  album->e_ca->trigger();  // the menu item does the same
  camera = forms::Loaded<Form1>();
  ASSERT_NE(camera, nullptr);
  camera->e_a->trigger();
  album = forms::Loaded<Form4>();
  ASSERT_NE(album, nullptr);
  album->close();
  EXPECT_TRUE(fake->ended);
  EXPECT_TRUE(forms::LoadedForms().empty());
  EXPECT_TRUE(fake->messages.empty()) << "no switch asks anything";
  EXPECT_EQ(Settings(), "3,150,300,600,450,1110,1170,0\r\n");

  // Camera, album, camera, then the camera window's close box ends too.
  fake->ended = false;
  camera = StartCamera();
  ASSERT_NE(camera, nullptr);
  camera->e_a->trigger();
  forms::Loaded<Form4>()->Image4_Click();
  ASSERT_NE(forms::Loaded<Form1>(), nullptr);
  EXPECT_FALSE(fake->ended);
  forms::Loaded<Form1>()->close();
  EXPECT_TRUE(fake->ended);
}

TEST_F(AlbumSwitch, OnlyTheAlbumsExitStoresItsPosition) {
  using Leave = void (*)(Form4*);
  // stores says whether the moved position reaches the settings file, ends whether the program is
  // over afterwards. The two are independent: the close box ends without storing.
  struct Case {
    const char* name;
    Leave leave;
    bool stores;
    bool ends;
  };
  const Case cases[] = {
      {"終了 button", [](Form4* a) { Click(a->Command2); }, true, true},
      {"終了 menu item", [](Form4* a) { a->f_end->trigger(); }, true, true},
      {"close box", [](Form4* a) { a->close(); }, false, true},
      {"camera mode", [](Form4* a) { Click(a->Image4); }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // gtest runs SetUp once per test, so the loop calls it again; a position stored by the case
    // before would otherwise fail the check for 600, 450.
    SetUp();
    MakeAlbum(2);
    Form1* camera = StartCamera();
    ASSERT_NE(camera, nullptr);
    camera->e_a->trigger();
    Form4* album = forms::Loaded<Form4>();
    ASSERT_NE(album, nullptr);
    EXPECT_EQ(album->Left(), 600);
    EXPECT_EQ(album->Top(), 450);
    album->move(41, 77);  // 615, 1155 twips
    c.leave(album);
    EXPECT_EQ(fake->ended, c.ends);
    EXPECT_EQ(Settings(),
              c.stores ? "2,150,300,615,1155,1110,1170,0\r\n" : "2,150,300,600,450,1110,1170,0\r\n");
    EXPECT_EQ(forms::Loaded<Form4>(), nullptr);
    if (!c.stores) continue;
    // The next album window opens there.
    fake->ended = false;
    camera = StartCamera();
    ASSERT_NE(camera, nullptr);
    camera->e_a->trigger();
    ASSERT_NE(forms::Loaded<Form4>(), nullptr);
    EXPECT_EQ(forms::Loaded<Form4>()->pos(), QPoint(41, 77));
  }
}

TEST_F(AlbumSwitch, ThePageIsKeptAcrossASwitch) {
  MakeAlbum(20);
  Form1* camera = StartCamera();
  ASSERT_NE(camera, nullptr);
  camera->e_a->trigger();
  Form4* album = forms::Loaded<Form4>();
  ASSERT_NE(album, nullptr);
  // Two steps forward lead to page 2, counted from 0. A page has 8 slots, so its slot 0 shows
  // photo 2 * 8 = 16, and the 20 photos end on this page, which leaves a way back but none
  // forward.
  album->Image3_Click();
  album->Image3_Click();
  album->Image4_Click();
  EXPECT_EQ(Field(Settings(), 7), "2\r\n");
  camera = forms::Loaded<Form1>();
  ASSERT_NE(camera, nullptr);
  camera->e_a->trigger();
  album = forms::Loaded<Form4>();
  ASSERT_NE(album, nullptr);
  EXPECT_EQ(Slot(album, 0), Shows(16));
  Tick(album);
  EXPECT_EQ(Previous(album), "on");
  EXPECT_EQ(Next(album), "off");
}

TEST_F(AlbumSwitch, PhotoSavedAtTheSwitchPromptShowsOnTheNextOpening) {
  for (bool rewriteInBetween : {false, true}) {
    SCOPED_TRACE(rewriteInBetween ? "comments rewritten in between" : "no rewrite");
    SetUp();
    MakeAlbum(2, 0, true);
    QFile::copy(QStringLiteral(SOMORINA_SOURCE_DIR "/pictures/camera.bmp"), fake->path(kCameraPicture));
    Form1* camera = StartCamera();
    ASSERT_NE(camera, nullptr);
    Shoot(camera, 5);
    bool albumShownAtPrompt = false;
    // Runs while the question is up and so catches the middle of the switch: the album is already
    // visible and has read its 2 rows. That order is why the photo saved by the answer is missing
    // from this album.
    fake->onMessage = [&](const ShownMessage&) {
      Form4* a = forms::Loaded<Form4>();
      albumShownAtPrompt = a && a->isVisible() && a->AlbumCatalog.size() == 2;
    };
    fake->answers = {platform::vbYes};
    camera->e_a->trigger();
    // The handler refers to locals of this loop pass, and the deletion below asks a question too,
    // so it must not stay in place.
    fake->onMessage = nullptr;
    ASSERT_EQ(fake->messages.size(), 1u);
    EXPECT_EQ(fake->messages[0].text,
              "最後に撮影した写真が保存されていません。\r保存してから、終了しますか。");
    EXPECT_TRUE(albumShownAtPrompt);
    // The photo is saved and counted, but this album read the file before.
    EXPECT_EQ(LoadPictureFile(fake->path("/album/pic2.pal")), PatternImage(30, 20, 5));
    EXPECT_EQ(Catalogue(), kHeader + RowLine("pic0.pal", DateOf(0), "c0") +
                               RowLine("pic1.pal", DateOf(1), "c1") + RowLine("pic2.pal", "2026/12/21", ""));
    EXPECT_EQ(SharedState.PhotoCount, 3);
    EXPECT_EQ(Field(Settings(), 0), "3");
    Form4* album = forms::Loaded<Form4>();
    ASSERT_NE(album, nullptr);
    EXPECT_EQ(Slot(album, 1), Shows(1, "c1"));
    // The third row is in the file but not in AlbumCatalog, which was filled before the save, so
    // the slot is blank although PhotoCount is 3.
    EXPECT_EQ(Slot(album, 2), Blank());

    // The edit makes the album rewrite the catalogue at its unload while it knows 2 rows of the 3.
    // The row of pic2.pal has to survive that.
    if (rewriteInBetween) DeleteComment(album, 0);
    album->Image4_Click();
    EXPECT_EQ(Field(Settings(), 0), "3") << "the album never changes the count";
    EXPECT_EQ(Catalogue(), kHeader + RowLine("pic0.pal", DateOf(0), rewriteInBetween ? "" : "c0") +
                               RowLine("pic1.pal", DateOf(1), "c1") + RowLine("pic2.pal", "2026/12/21", ""));
    camera = forms::Loaded<Form1>();
    ASSERT_NE(camera, nullptr);
    EXPECT_FALSE(camera->ShotUnsaved);
    EXPECT_EQ(camera->Label2->text(), " 3");
    // The deletion asks a question of its own in one of the two passes, so the number so far, 1 or
    // 2, is taken here instead of a fixed value.
    const size_t asked = fake->messages.size();
    camera->e_a->trigger();
    album = forms::Loaded<Form4>();
    ASSERT_NE(album, nullptr);
    EXPECT_EQ(album->Label3[2]->text(), " 2");
    EXPECT_EQ(album->Label1[2]->text(), "2026/12/21");
    // QImage compares unequal when the formats differ, so the pattern is first converted to the
    // format of the shown picture.
    EXPECT_EQ(album->Image1[2]->picture(),
              PatternImage(30, 20, 5).convertToFormat(album->Image1[2]->picture().format()));
    EXPECT_EQ(fake->messages.size(), asked) << "no question the second time";
  }
}

TEST_F(AlbumSwitch, AnsweringNoAtTheSwitchPromptSavesNothing) {
  MakeAlbum(2);
  Form1* camera = StartCamera();
  ASSERT_NE(camera, nullptr);
  const QByteArray catalogue = Catalogue();
  Shoot(camera, 6);
  WriteBytes(fake->path(kSettingsFile), "");  // to see it written again
  fake->answers = {platform::vbNo};
  camera->e_a->trigger();
  EXPECT_EQ(fake->messages.size(), 1u);
  EXPECT_FALSE(QFile::exists(fake->path("/album/pic2.pal")));
  EXPECT_EQ(Catalogue(), catalogue);
  EXPECT_EQ(Settings(), "2,150,300,600,450,1110,1170,0\r\n");
  Form4* album = forms::Loaded<Form4>();
  ASSERT_NE(album, nullptr);
  EXPECT_TRUE(album->isVisible());
  EXPECT_FALSE(fake->ended);
  album->Image4_Click();
  ASSERT_NE(forms::Loaded<Form1>(), nullptr);
  // If the flag came through the switch, closing this new window would ask once more and the
  // message count below would be 2.
  EXPECT_EQ(forms::Loaded<Form1>()->ShotUnsaved, 0);
  forms::Loaded<Form1>()->close();
  EXPECT_EQ(fake->messages.size(), 1u) << "closing asks nothing";
}

TEST_F(AlbumSwitch, AVisitWithoutChangesLeavesTheCatalogueAlone) {
  for (int photos : {3, 0}) {
    SCOPED_TRACE(photos);
    SetUp();
    MakeAlbum(photos);
    const QString path = fake->path(kCatalogueFile);
    if (photos == 0) QFile::remove(path);
    // An old time stamp, so a rewrite would show.
    const struct utimbuf old = {1000000000, 1000000000};
    ::utime(QFile::encodeName(path).constData(), &old);
    const QByteArray before = Catalogue();
    Form1* camera = StartCamera();
    ASSERT_NE(camera, nullptr);
    camera->e_a->trigger();
    Form4* album = forms::Loaded<Form4>();
    ASSERT_NE(album, nullptr);
    // A comment dialog cancelled and a deletion refused change nothing.
    if (photos) {
      {
        // The driver has to be in place before the double click, because that call comes back
        // after the dialog has closed.
        DialogDriver cancel([](Form5* d) { d->Command2_Click(); });
        album->Image1_DblClick(0);
        EXPECT_TRUE(cancel.opened);
      }
      fake->answers = {platform::vbCancel};
      album->ko2_Click();
    }
    EXPECT_FALSE(SharedState.AlbumDirty);
    album->Image4_Click();
    forms::Loaded<Form1>()->e_a->trigger();
    forms::Loaded<Form4>()->close();
    EXPECT_TRUE(fake->ended);
    EXPECT_EQ(Catalogue(), before);
    EXPECT_EQ(QFile::exists(path), photos != 0);
    if (photos) {
      struct stat st {};
      ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
      // Equal bytes would not reveal a rewrite with the same content; the time does, as writing
      // the file sets it to now.
      EXPECT_EQ(st.st_mtime, 1000000000);
    }
  }
}

TEST_F(AlbumSwitch, RewriteWritesTheHeaderAndTheCountedRows) {
  MakeAlbum(3, 0, true);
  Form4* album = OpenAlbum(3);
  ASSERT_NE(album, nullptr);
  // An album without edits leaves the file as it is, so a comment is deleted to force the rewrite.
  DeleteComment(album, 1);
  album->close();
  EXPECT_TRUE(fake->ended);
  const QByteArray expected = kHeader + RowLine("pic0.pal", DateOf(0), "c0") +
                              RowLine("pic1.pal", DateOf(1), "") + RowLine("pic2.pal", DateOf(2), "c2");
  EXPECT_EQ(Catalogue(), expected);
  EXPECT_EQ(Catalogue().count("\r\n"), 4);
}

TEST_F(AlbumSwitch, RewriteKeepsTheRowsTheAlbumLacks) {
  struct Case {
    const char* name;
    // What happens to the file while the album is open.
    std::function<void(FakePlatform&)> meanwhile;
    int photoCount;
    QByteArray expected;
  };
  const QByteArray r0 = RowLine("pic0.pal", DateOf(0), "");  // comment deleted
  const QByteArray r1 = RowLine("pic1.pal", DateOf(1), "c1");
  const QByteArray r2 = RowLine("pic2.pal", DateOf(2), "c2");
  const QByteArray r3 = RowLine("pic3.pal", DateOf(3), "c3");
  // While the file can be read, its rows decide the result and the edit goes into the row it
  // belongs to, so a count of 2 drops nothing. With the file gone, the count decides: 3 gives r0
  // to r2 and leaves r3 out, 6 gives the album's 4 rows and two more with a name but no date or
  // comment.
  const Case cases[] = {
      {"rows past the count", nullptr, 2, kHeader + r0 + r1 + r2 + r3},
      {"a row appended meanwhile",
       [](FakePlatform&) {
         AppendCatalogueRow({"pic4.pal", "2026/12/21", ""});
       },
       4, kHeader + r0 + r1 + r2 + r3 + RowLine("pic4.pal", "2026/12/21", "")},
      // Another program's rows stay as it wrote them; the edit of pic0.pal
      // goes with its row.
      {"a row replaced meanwhile keeps its own comment",
       [](FakePlatform& f) {
         // Row 0 now has another name than pic0.pal, so the deleted comment finds no row and
         // "theirs" stays. Row 1 keeps "changed", although the album still holds "c1" for it.
         WriteBytes(f.path(kCatalogueFile), kHeader + RowLine("other.pal", "d", "theirs") +
                                                RowLine("pic1.pal", DateOf(1), "changed"));
       },
       2, kHeader + RowLine("other.pal", "d", "theirs") + RowLine("pic1.pal", DateOf(1), "changed")},
      {"the file gone: the counted rows of the album",
       [](FakePlatform& f) { QFile::remove(f.path(kCatalogueFile)); }, 3, kHeader + r0 + r1 + r2},
      {"the file gone and fewer rows than counted",
       [](FakePlatform& f) { QFile::remove(f.path(kCatalogueFile)); }, 6,
       kHeader + r0 + r1 + r2 + r3 + RowLine("pic4.pal", "", "") + RowLine("pic5.pal", "", "")},
      {"the file cut inside a row",
       [](FakePlatform& f) {
         // The last row stops inside its date. The result is the same as for a missing file with a
         // count of 3.
         WriteBytes(f.path(kCatalogueFile),
                    kHeader + RowLine("pic0.pal", DateOf(0), "c0") + "\"pic1.pal\",\"20");
       },
       3, kHeader + r0 + r1 + r2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    MakeAlbum(4, 0, true);
    Form4* album = OpenAlbum(c.photoCount);
    ASSERT_NE(album, nullptr);
    EXPECT_EQ(album->AlbumCatalog.size(), 4u);
    DeleteComment(album, 0);
    // The change has to fall between the edit and the close, so that the rewrite meets a file
    // other than the one the album read. An empty std::function tests false.
    if (c.meanwhile) c.meanwhile(*fake);
    album->close();
    EXPECT_TRUE(fake->ended);
    EXPECT_EQ(Catalogue(), c.expected);
    EXPECT_TRUE(fake->messages.size() == 1u) << "the delete's question alone";
  }
}

TEST_F(AlbumSwitch, AFileThatCannotBeWrittenIsNamedAndTheUnloadGoesOn) {
  // The settings file cannot be replaced: named, then the program ends.
  MakeAlbum(2, 0, true);
  Form4* album = OpenAlbum(2);
  ASSERT_NE(album, nullptr);
  DeleteComment(album, 0);
  fake->messages.clear();
  QFile::remove(fake->path(kSettingsFile));
  // The folder needs the very name kSettingsFile stands for, since it has to take the place of the
  // file removed just before.
  QDir(fake->folder()).mkdir("somri.dat");
  album->close();
  EXPECT_TRUE(fake->ended);
  ASSERT_EQ(fake->messages.size(), 1u);
  EXPECT_TRUE(fake->messages[0].text.contains("エラー番号"));
  EXPECT_EQ(fake->messages[0].style, 48);
  EXPECT_EQ(fake->messages[0].title, "somorina");
  EXPECT_EQ(Catalogue(), kHeader + RowLine("pic0.pal", DateOf(0), "") + RowLine("pic1.pal", DateOf(1), "c1"))
      << "the rewrite still runs";

  // The catalogue cannot be replaced at a switch: named, and the camera
  // window comes up all the same.
  SetUp();
  MakeAlbum(2, 0, true);
  Form1* camera = StartCamera();
  ASSERT_NE(camera, nullptr);
  camera->e_a->trigger();
  album = forms::Loaded<Form4>();
  ASSERT_NE(album, nullptr);
  DeleteComment(album, 0);
  fake->messages.clear();
  QFile::remove(fake->path(kCatalogueFile));
  // This has to wait until the album is open, because the album needs a real catalogue to read and
  // edit first.
  QDir(fake->folder()).mkdir("somripic.dat");
  album->Image4_Click();
  ASSERT_EQ(fake->messages.size(), 1u);
  EXPECT_TRUE(fake->messages[0].text.contains("エラー番号"));
  EXPECT_EQ(fake->messages[0].style, 48);
  EXPECT_EQ(fake->messages[0].title, "somorina");
  EXPECT_FALSE(fake->ended);
  ASSERT_NE(forms::Loaded<Form1>(), nullptr);
  EXPECT_TRUE(forms::Loaded<Form1>()->isVisible());
  EXPECT_EQ(Settings(), "2,150,300,600,450,1110,1170,0\r\n");
}

TEST_F(AlbumSwitch, HelpAndVersionMenuItemsOpenTheirWindows) {
  MakeAlbum(1);
  Form4* album = OpenAlbum(1);
  ASSERT_NE(album, nullptr);
  album->he_he->trigger();
  EXPECT_NE(forms::Loaded<Form6>(), nullptr);
  bool versionShown = false;
  // Queued before the trigger, because the version window is modal and the trigger comes back
  // after it has closed. The callback runs inside that window's event loop and has to unload it,
  // or the test would hang.
  QTimer::singleShot(0, [&] {
    if (Form3* v = forms::Loaded<Form3>()) {
      versionShown = v->isVisible() && v->isModal();
      v->Unload();
    }
  });
  album->he_va->trigger();
  EXPECT_TRUE(versionShown);
  EXPECT_EQ(forms::Loaded<Form3>(), nullptr);
  EXPECT_NE(forms::Loaded<Form4>(), nullptr);
}

}  // namespace
