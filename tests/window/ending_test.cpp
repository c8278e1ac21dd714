// Comments the catalogue cannot hold, and the program asked to end from
// outside (a logout, a shutdown, Ctrl+C): what each window keeps and writes.
#include <QLineEdit>
#include <QPointer>

#include "album_fixture.h"

namespace {

using namespace album_test;

// Goes before the refused characters in the message. The literal is narrow, so it passes through
// QString::fromUtf8 before it is compared.
const char* const kCannotUse = "次の文字はコメントに使えません：";

class CommentCharacters : public AlbumFixture {};

TEST_F(CommentCharacters, CharactersTheCatalogueLacksAreNamedAndTheDialogStaysOpen) {
  const struct {
    const char* name;
    QString typed;
    // The refused characters appear in order of first use, without repeats: "ü😀üé😀" is reported as
    // "ü😀é". The emoji takes two QChars in a QString but must be named as one character.
    QString named;  // "" when the text is taken
  } cases[] = {
      {"accented Latin", QStringLiteral("café über"), QStringLiteral("éü")},
      {"an emoji outside the BMP", QStringLiteral("旅行😀"), QStringLiteral("😀")},
      {"each character once, in order", QStringLiteral("ü😀üé😀"), QStringLiteral("ü😀é")},
      {"Korean beside Japanese", QStringLiteral("海한글"), QStringLiteral("한글")},
      {"Japanese, ASCII and a question mark", QStringLiteral("海の写真? 2nd"), QString()},
      {"an ASCII double quote", QStringLiteral("\"x\""), QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeAlbum(3, 0, true);
    Form4* form = OpenAlbum(3);
    ASSERT_NE(form, nullptr);
    Tick(form);
    const size_t before = fake->messages.size();
    bool openAfterOk = false;
    QString textAfterOk;
    // The driver has to exist before the double-click that opens the dialog. What the lambda sees
    // is kept in locals, because the dialog is over by the time the checks run.
    DialogDriver driver([&](Form5* d) {
      d->Text1->setText(c.typed);
      d->Command1->click();
      QPointer<Form5> dialog(d);
      openAfterOk = dialog && forms::Loaded<Form5>() == d && !d->IsUnloaded();
      if (openAfterOk) textAfterOk = d->Text1->text();
    });
    DoubleClick(form->Image1[1]);
    ASSERT_TRUE(driver.opened);
    if (c.named.isEmpty()) {
      EXPECT_EQ(fake->messages.size(), before);
      EXPECT_FALSE(openAfterOk);
      EXPECT_TRUE(SharedState.AlbumDirty);
      // An accepted comment is stored with U+FF02 in place of the ASCII double quote, so "x" with
      // its quotes becomes ＂x＂, and text without quotes is expected unchanged. The copy is needed
      // because replace works in place.
      EXPECT_EQ(form->AlbumCatalog[1].Comment, QString(c.typed).replace('"', QChar(0xFF02)));
    } else {
      ASSERT_EQ(fake->messages.size(), before + 1);
      EXPECT_EQ(fake->messages.back().text, QString::fromUtf8(kCannotUse) + c.named);
      EXPECT_EQ(fake->messages.back().style, 48);
      EXPECT_TRUE(openAfterOk) << "the dialog stays open";
      EXPECT_EQ(textAfterOk, c.typed) << "with the text as typed";
      // The driver then cancels: nothing was stored.
      EXPECT_FALSE(SharedState.AlbumDirty);
      EXPECT_EQ(form->AlbumCatalog[1].Comment, "c1");
      EXPECT_EQ(form->Label2[1]->text(), "c1");
    }
    forms::DestroyAll();
  }
}

TEST_F(CommentCharacters, EnterInTheTextBoxIsRefusedAlike) {
  MakeAlbum(3, 0, true);
  Form4* form = OpenAlbum(3);
  ASSERT_NE(form, nullptr);
  bool stillOpen = false;
  DialogDriver driver([&](Form5* d) {
    d->Text1->setText(QStringLiteral("ça"));
    // 13 is the character code of Enter. Calling the handler directly shows that this path makes
    // the same check as a click on Command1.
    d->Text1_KeyPress(13);
    stillOpen = forms::Loaded<Form5>() == d;
  });
  DoubleClick(form->Image1[0]);
  ASSERT_TRUE(driver.opened);
  EXPECT_TRUE(stillOpen);
  ASSERT_FALSE(fake->messages.empty());
  EXPECT_EQ(fake->messages.back().text, QString::fromUtf8(kCannotUse) + QStringLiteral("ç"));
}

// ---- Ending from outside ------------------------------------------------------

class EndingFromOutside : public AlbumFixture {
 protected:
  // Message boxes answer themselves while this flag is set, so it is cleared before the next test
  // can show one.
  void TearDown() override {
    platform::SetEndingFromOutside(false);
    AlbumFixture::TearDown();
  }
  // Runs the ending from inside the event loop, as the signal's notifier does.
  static void EndSoon(int ms = 0) {
    // Even with 0 ms the ending runs when the event loop next turns, after the calling code has
    // gone on; WaitForEnd supplies that turn.
    QTimer::singleShot(ms, [] { forms::EndFromOutside(); });
  }
  // Lets the event loop run until the program has ended.
  bool WaitForEnd() {
    // Gives up after 5000 ms and returns false, so an ending that never comes fails the test
    // instead of hanging it.
    QElapsedTimer clock;
    clock.start();
    while (!fake->ended && clock.elapsed() < 5000) QApplication::processEvents();
    return fake->ended;
  }
};

TEST_F(EndingFromOutside, TheAlbumWritesTheCommentsEnteredAndTheSettings) {
  // Ten photos and page 1, counted from 0: with eight pictures to a page, Image1[1] stands for row
  // 8 + 1 = 9.
  MakeAlbum(10, 1, true);
  const QByteArray before = Catalogue();
  Form4* form = OpenAlbum(10, 1);
  ASSERT_NE(form, nullptr);
  Tick(form);
  DialogDriver driver([](Form5* d) {
    d->Text1->setText(QStringLiteral("夕焼け"));
    d->Command1->click();
  });
  DoubleClick(form->Image1[1]);  // row 9
  ASSERT_TRUE(driver.opened);
  ASSERT_EQ(Catalogue(), before) << "not written before the ending";
  // Emptied so that the settings compared at the end must have been written by the ending.
  WriteBytes(fake->path(kSettingsFile), "");

  EndSoon();
  ASSERT_TRUE(WaitForEnd());
  QByteArray want = kHeader;
  for (int k = 0; k < 10; ++k)
    want += RowLine(QStringLiteral("pic%1.pal").arg(k), DateOf(k),
                    k == 9 ? QStringLiteral("夕焼け") : QStringLiteral("c%1").arg(k));
  EXPECT_EQ(Catalogue(), want);
  // As the close box leaves it: the album's place unchanged, its page kept.
  EXPECT_EQ(Settings(), "10,0,0,600,450,1110,1170,1\r\n");
}

TEST_F(EndingFromOutside, TextTypedInTheOpenDialogIsKept) {
  const struct {
    const char* name;
    QString typed;
    QString stored;
  } cases[] = {
      {"text the catalogue holds", QStringLiteral("書きかけ \"x\""), QStringLiteral("書きかけ ＂x＂")},
      {"text it cannot hold: the comment stays", QStringLiteral("naïve"), QStringLiteral("c2")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case ended its program, so the start is repeated here: flag cleared, fake
    // installed afresh, shared state reset. The fake must come before the files, since their paths
    // are taken from it.
    platform::SetEndingFromOutside(false);
    fake = &FakePlatform::Install();
    SharedState = {};
    WriteBitmapFile(fake->path(kBlankPicture), PatternImage(40, 30, 99));
    MakeAlbum(3, 0, true);
    Form4* form = OpenAlbum(3);
    ASSERT_NE(form, nullptr);
    bool endedInside = false;
    DialogDriver driver([&](Form5* d) {
      d->Text1->setText(c.typed);
      // The signal arrives while the dialog waits for the user.
      forms::EndFromOutside();
      // Read at once, still inside the dialog: the ending must be put off until the double-click's
      // handler has returned.
      endedInside = fake->ended;
    });
    DoubleClick(form->Image1[2]);
    ASSERT_TRUE(driver.opened);
    EXPECT_FALSE(endedInside) << "the handler that showed the dialog runs to its end first";
    ASSERT_TRUE(WaitForEnd());
    // Row 2 holds the dialog's outcome: accepted text is written with its quotes converted, while
    // "naïve" is refused for its ï and leaves "c2".
    QByteArray want = kHeader;
    for (int k = 0; k < 3; ++k)
      want += RowLine(QStringLiteral("pic%1.pal").arg(k), DateOf(k),
                      k == 2 ? c.stored : QStringLiteral("c%1").arg(k));
    EXPECT_EQ(Catalogue(), want);
  }
}

TEST_F(EndingFromOutside, AnOpenDeleteConfirmationDeletesNothing) {
  MakeAlbum(3, 0, true);
  const QByteArray before = Catalogue();
  Form4* form = OpenAlbum(3);
  ASSERT_NE(form, nullptr);
  // The hook must be in place before the delete command runs, because it fires from within that
  // command's message box.
  fake->onMessage = [&](const ShownMessage&) {
    // The signal arrives while the confirmation is up.
    forms::EndFromOutside();
  };
  Press(form->Image1[0], Qt::LeftButton);
  forms::RunHandler([form] { form->ko2_Click(); });
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(form->AlbumCatalog.size(), 3u);
  EXPECT_EQ(Catalogue(), before) << "nothing deleted, nothing rewritten";
  EXPECT_EQ(Settings(), "3,0,0,600,450,1110,1170,0\r\n");
}

TEST_F(EndingFromOutside, TheCameraKeepsAnUnsavedShotWithoutAsking) {
  QFile::copy(QStringLiteral(SOMORINA_SOURCE_DIR "/pictures/camera.bmp"), fake->path(kCameraPicture));
  fake->screenPicture = PatternImage(64, 48, 5);
  WriteBytes(fake->path(kSettingsFile), "0,150,300,600,450,1110,1170,0\r\n");
  WriteBytes(fake->path(kCatalogueFile), kHeader);
  Form1* camera = StartCamera();
  ASSERT_NE(camera, nullptr);
  forms::RunHandler([camera] { camera->Command1_Click(); });
  ASSERT_TRUE(camera->ShotUnsaved);
  // Drops what the camera has shown so far, so that the count of one below covers the ending
  // alone.
  fake->messages.clear();

  EndSoon();
  ASSERT_TRUE(WaitForEnd());
  // The question came and was answered Yes without waiting for anyone.
  ASSERT_EQ(fake->messages.size(), 1u);
  EXPECT_EQ(fake->messages[0].style, 36);
  // The empty album gives the shot the name pic0.pal. The pattern is converted first because
  // QImage's equality also compares the pixel format.
  EXPECT_EQ(LoadPictureFile(fake->path("/album/pic0.pal")),
            PatternImage(64, 48, 5).convertToFormat(QImage::Format_RGB32));
  EXPECT_EQ(Catalogue(), kHeader + RowLine("pic0.pal", fake->date, ""));
  EXPECT_TRUE(Settings().startsWith("1,")) << Settings().toStdString();
}

TEST_F(EndingFromOutside, NoMessageBoxWaitsOnceTheEndingHasBegun) {
  platform::SetEndingFromOutside(true);
  // A lone OK is answered with OK, OK/Cancel (33) with Cancel, and Yes/No (36) with Yes, the
  // answer that keeps an unsaved shot.
  const struct {
    int style;
    int answer;
  } cases[] = {{0, platform::vbOK},
               {16, platform::vbOK},
               {48, platform::vbOK},
               {33, platform::vbCancel},
               {36, platform::vbYes}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    // vbNo, the first answer queued, matches none of the expected results, so a box that still
    // took it would show up as a mismatch.
    fake->answers = {platform::vbNo, platform::vbOK};  // what a user would have said
    EXPECT_EQ(platform::CurrentDesktop().MsgBox("?", c.style, "t"), c.answer);
  }
}

}  // namespace
