// The album window: its design, its load, the pages and the page controls.
#include <QFile>
#include <QMenuBar>

#include "album_fixture.h"

namespace {

using namespace album_test;

// Each test writes an album into the fake program folder, opens it with OpenAlbum, and compares
// what the slots and page controls show as short texts from Slot, Next and Previous. Slots are
// filled as soon as the album is open, but the page controls read "unset" until the one-shot timer
// has ticked, so a test calls Tick or the timer handler before it expects "on" or "off".
// GoogleTest runs SetUp once per test, so tests that go through several albums call SetUp or
// forms::DestroyAll themselves between them.
class AlbumPages : public AlbumFixture {};

// One photo is enough here, since nothing below depends on the page's contents.
TEST_F(AlbumPages, DesignStateControlsFontsAndMenus) {
  MakeAlbum(1);
  Form4* form = OpenAlbum(1);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), "アルバム");
  EXPECT_EQ(form->Inside()->size(), QSize(687, 470));
  // The flags are tested bit by bit because windowFlags() also carries the window type and other
  // hints.
  EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(form->windowIcon().isNull());

  // The slot tables, in pixels at 15 twips a pixel.
  const int frameLeft[4] = {8, 160, 312, 464};
  // Each date starts 64 pixels right of its frame and is 77 wide, so both end at the same edge: 8
  // + 141 = 149 and 72 + 77 = 149.
  const int dateLeft[4] = {72, 224, 376, 528};
  for (int s = 0; s < 8; ++s) {
    SCOPED_TRACE(s);
    // Slots run left to right in two rows of four: slot 6 takes column 2, so x is 312, and lies in
    // the lower row, with its frame at y 236.
    const int x = frameLeft[s % 4];
    const bool lower = s >= 4;
    EXPECT_EQ(form->Image1[s]->geometry(), QRect(x, lower ? 236 : 4, 141, 181));
    EXPECT_EQ(form->Label3[s]->geometry(), QRect(x, lower ? 420 : 188, 61, 17));
    EXPECT_EQ(form->Label1[s]->geometry(), QRect(dateLeft[s % 4], lower ? 420 : 188, 77, 17));
    EXPECT_EQ(form->Label2[s]->geometry(), QRect(x, lower ? 440 : 208, 141, 17));
    // This ties the two tables together, so moving a frame without its right-aligned date fails
    // even if both tables are edited.
    EXPECT_EQ(form->Label1[s]->geometry().right(), form->Image1[s]->geometry().right());
    EXPECT_EQ(form->Image1[s]->frameShape(), QFrame::Box);
    // The one-pixel border takes two pixels off each dimension: a 141 by 181 frame leaves 139 by
    // 179 for the picture, the size the scaling test relies on.
    EXPECT_EQ(form->Image1[s]->lineWidth(), 1);
    EXPECT_EQ(form->Label3[s]->font().family(), "ＭＳ Ｐゴシック");
    EXPECT_DOUBLE_EQ(form->Label3[s]->font().pointSizeF(), 11.25);
    EXPECT_TRUE(form->Label3[s]->font().italic());
    EXPECT_FALSE(form->Label3[s]->font().bold());
    EXPECT_TRUE(form->Label3[s]->alignment() & Qt::AlignLeft);
    EXPECT_EQ(form->Label1[s]->font().family(), "ＭＳ Ｐゴシック");
    EXPECT_DOUBLE_EQ(form->Label1[s]->font().pointSizeF(), 9.75);
    EXPECT_TRUE(form->Label1[s]->font().bold());
    EXPECT_TRUE(form->Label1[s]->alignment() & Qt::AlignRight);
    EXPECT_EQ(form->Label2[s]->font(), form->font());
    EXPECT_TRUE(form->Label2[s]->alignment() & Qt::AlignHCenter);
    // Plain text keeps a comment that contains markup characters from being rendered as rich text.
    EXPECT_EQ(form->Label2[s]->textFormat(), Qt::PlainText);
  }
  // Image3 and Image5 share one place, as do Image2 and Image6: each pair is the red and grey
  // picture of one control, and at most one of the two is visible in a settled state.
  EXPECT_EQ(form->Image3->geometry(), QRect(620, 56, 59, 57));
  EXPECT_EQ(form->Image5->geometry(), QRect(620, 56, 59, 57));
  EXPECT_EQ(form->Image2->geometry(), QRect(620, 128, 61, 56));
  EXPECT_EQ(form->Image6->geometry(), QRect(620, 128, 61, 56));
  EXPECT_EQ(form->Image4->geometry(), QRect(628, 236, 45, 44));
  EXPECT_EQ(form->Command2->geometry(), QRect(624, 388, 53, 25));
  EXPECT_EQ(form->Command2->text(), "終了");
  for (forms::Picture* p : {form->Image3, form->Image5, form->Image2, form->Image6, form->Image4})
    EXPECT_TRUE(p->HasPicture());
  EXPECT_EQ(form->Image3->picture().size(), QSize(59, 57));
  EXPECT_EQ(form->Image2->picture().size(), QSize(61, 56));
  EXPECT_EQ(form->Image4->picture().size(), QSize(45, 44));
  EXPECT_EQ(form->Timer1->interval(), 1);

  const QList<QAction*> menus = form->menuBar()->actions();
  // An assertion rather than an expectation, because the lines below index the list up to 3.
  ASSERT_EQ(menus.size(), 4);
  EXPECT_EQ(menus[0]->text(), "ファイル");
  EXPECT_EQ(menus[1]->text(), "移動");
  EXPECT_EQ(menus[2]->text(), "ヘルプ");
  EXPECT_EQ(menus[3]->text(), "コメント入力ダミー");
  EXPECT_TRUE(menus[0]->isVisible() && menus[1]->isVisible() && menus[2]->isVisible());
  EXPECT_FALSE(menus[3]->isVisible()) << "ko is the popup menu alone";
  // Flattens a menu to its texts with "-" for a separator, so one comparison covers the items,
  // their order and the dividing line.
  auto items = [](QMenu* m) {
    QStringList texts;
    for (QAction* a : m->actions()) texts << (a->isSeparator() ? "-" : a->text());
    return texts;
  };
  EXPECT_EQ(items(form->f), QStringList({"終了"}));
  EXPECT_EQ(items(form->e), QStringList({"次ページへ移動", "前ページへ移動", "-", "カメラモード"}));
  EXPECT_EQ(items(form->he), QStringList({"ヘルプ【取扱説明書】", "バージョン情報"}));
  EXPECT_EQ(items(form->ko), QStringList({"コメント入力", "コメント削除"}));
  // The default mark belongs to the menu and the bold font to the item, so each is checked by
  // itself.
  EXPECT_EQ(form->ko->defaultAction(), form->ko1);
  EXPECT_TRUE(form->ko1->font().bold());
  EXPECT_FALSE(form->ko2->font().bold());
}

// The position and the flag are set before opening because OpenAlbum overwrites only the photo
// counts and the page.
TEST_F(AlbumPages, LoadPlacesTheWindowAndResetsTheDirtyFlag) {
  MakeAlbum(2);
  // Partly off the screen, its title bar still on it: applied as it stands.
  AppSettings.AlbumLeft = -450;
  // Both positions are whole multiples of 15 twips, -30 and 82 pixels, so no rounding can blur the
  // comparison below.
  AppSettings.AlbumTop = 1230;
  // Raised beforehand so that the false expected below can only come from opening the album.
  SharedState.AlbumDirty = true;
  Form4* form = OpenAlbum(2);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Left(), -450);
  EXPECT_EQ(form->Top(), 1230);
  EXPECT_FALSE(SharedState.AlbumDirty);
  EXPECT_EQ(form->RowsRead, 2);
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(fake->messages.empty());
}

// A page holds eight photos, so the last page with photos is (photos - 1) / 8, or 0 for an empty
// album. The page opened is the smaller of that and the stored one: 9 photos with page 2 stored
// give 8 / 8 = 1.
TEST_F(AlbumPages, OpeningOnTheStoredPage) {
  struct Case {
    int photos;
    int page;
    int opened;             // the page shown: beyond the last with photos, that last one
    std::vector<int> rows;  // per slot; -1 blank
    QString next, previous;
  };
  const std::vector<int> firstPage{0, 1, 2, 3, 4, 5, 6, 7};
  // The counts sit around the page boundaries: 8 photos fill page 0 and leave Next off, while a
  // ninth turns it on. With 25 photos, page 2 ends at row 23 and row 24 keeps Next on. Page 30000
  // fits the 16-bit setting, but its first row, 240000, would not fit in 16 bits.
  const Case cases[] = {
      {0, 0, 0, {-1, -1, -1, -1, -1, -1, -1, -1}, "off", "off"},
      {8, 0, 0, firstPage, "off", "off"},
      {9, 0, 0, firstPage, "on", "off"},
      {16, 0, 0, firstPage, "on", "off"},
      {20, 0, 0, firstPage, "on", "off"},
      {8, 2, 0, firstPage, "off", "off"},
      {9, 2, 1, {8, -1, -1, -1, -1, -1, -1, -1}, "off", "on"},
      {16, 2, 1, {8, 9, 10, 11, 12, 13, 14, 15}, "off", "on"},
      {20, 2, 2, {16, 17, 18, 19, -1, -1, -1, -1}, "off", "on"},
      {25, 2, 2, {16, 17, 18, 19, 20, 21, 22, 23}, "on", "on"},
      {9, 30000, 1, {8, -1, -1, -1, -1, -1, -1, -1}, "off", "on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 photos, page %2").arg(c.photos).arg(c.page).toStdString());
    // Starts each round from the fixture's own settings and blank picture; the first round simply
    // runs it a second time.
    SetUp();
    MakeAlbum(c.photos, c.page);
    // With no photos the catalogue is never opened: its absence is no matter.
    if (c.photos == 0) QFile::remove(fake->path(kCatalogueFile));
    // The count and page are passed again because OpenAlbum puts them straight into the shared
    // state and settings instead of reading the file MakeAlbum wrote.
    Form4* form = OpenAlbum(c.photos, c.page);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->FirstRow, c.opened * 8);
    // The corrected page must also reach the settings, not just the display, or the stale number
    // would remain there.
    EXPECT_EQ(AppSettings.AlbumPage, c.opened);
    for (int s = 0; s < 8; ++s)
      EXPECT_EQ(Slot(form, s), c.rows[s] < 0 ? Blank() : Shows(c.rows[s])) << "slot " << s;
    Tick(form);
    EXPECT_EQ(Next(form), c.next);
    EXPECT_EQ(Previous(form), c.previous);
    EXPECT_TRUE(fake->messages.empty());
    EXPECT_FALSE(fake->ended);
    forms::DestroyAll();
  }
}

// Three valid rows and their photos are on disk, so the blank slots show that the count of zero
// decides, not the file.
TEST_F(AlbumPages, NoPhotosCountedLeavesTheCatalogueUnread) {
  MakeAlbum(3);
  Form4* form = OpenAlbum(0);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->AlbumCatalog.empty());
  EXPECT_EQ(form->RowsRead, 0);
  for (int s = 0; s < 8; ++s) EXPECT_EQ(Slot(form, s), Blank()) << "slot " << s;
}

// Page 1 of 20 photos has a neighbour on both sides, so both controls turn on; three photos fit on
// one page, so both turn off.
TEST_F(AlbumPages, PageControlsBeforeAndAfterTheFirstTick) {
  MakeAlbum(20, 1);
  Form4* form = OpenAlbum(20, 1);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->Timer1->isActive());
  EXPECT_EQ(Next(form), "unset");
  EXPECT_EQ(Previous(form), "unset");
  Tick(form);
  EXPECT_FALSE(form->Timer1->isActive()) << "it ticks once";
  EXPECT_EQ(Next(form), "on");
  EXPECT_EQ(Previous(form), "on");

  // A tick called straight gives the same states and stops the timer too.
  SetUp();
  MakeAlbum(3, 0);
  form = OpenAlbum(3, 0);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(Next(form), "unset");
  form->Timer1_Timer();
  EXPECT_FALSE(form->Timer1->isActive());
  EXPECT_EQ(Next(form), "off");
  EXPECT_EQ(Previous(form), "off");
}

// Clicks and menu items are mixed in the steps because both routes must change the page, the slots
// and the controls alike.
TEST_F(AlbumPages, NextAndPreviousThroughThePages) {
  // Each step: the command, then the page, the rows of slots 0 and 7 (-1
  // blank), and the states of Next and Previous.
  enum Command { kNext, kNextMenu, kPrevious, kPreviousMenu };
  struct Step {
    Command command;
    int page, slot0, slot7;
    QString next, previous;
  };
  struct Case {
    int photos, startPage;
    std::vector<Step> steps;
  };
  // Slot 7 of page 2 would be row 2 * 8 + 7 = 23, which 20 photos do not reach, hence -1; slot 0
  // there is row 16.
  const Case cases[] = {
      {9, 0, {{kNext, 1, 8, -1, "off", "on"}, {kPrevious, 0, 0, 7, "on", "off"}}},
      {16, 0, {{kNextMenu, 1, 8, 15, "off", "on"}, {kPreviousMenu, 0, 0, 7, "on", "off"}}},
      {20,
       0,
       {{kNext, 1, 8, 15, "on", "on"},
        {kNext, 2, 16, -1, "off", "on"},
        {kPrevious, 1, 8, 15, "on", "on"},
        {kPrevious, 0, 0, 7, "on", "off"}}},
      // Page 2 holds none of 16 photos: the album opens on page 1.
      {16, 2, {{kPrevious, 0, 0, 7, "on", "off"}, {kNext, 1, 8, 15, "off", "on"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 photos from page %2").arg(c.photos).arg(c.startPage).toStdString());
    SetUp();
    MakeAlbum(c.photos, c.startPage);
    Form4* form = OpenAlbum(c.photos, c.startPage);
    ASSERT_NE(form, nullptr);
    // The red pictures stay hidden until the first tick, so the clicks below need it to have
    // happened.
    Tick(form);
    for (const Step& step : c.steps) {
      switch (step.command) {
        case kNext:
          Click(form->Image3);
          break;
        case kNextMenu:
          form->e_next->trigger();
          break;
        case kPrevious:
          Click(form->Image2);
          break;
        case kPreviousMenu:
          form->e_back->trigger();
          break;
      }
      SCOPED_TRACE(QStringLiteral("to page %1").arg(step.page).toStdString());
      EXPECT_EQ(AppSettings.AlbumPage, step.page);
      EXPECT_EQ(form->FirstRow, step.page * 8);
      EXPECT_EQ(Slot(form, 0), step.slot0 < 0 ? Blank() : Shows(step.slot0));
      EXPECT_EQ(Slot(form, 7), step.slot7 < 0 ? Blank() : Shows(step.slot7));
      // The table gives only the outer slots; the six between are worked out. On page 2 of 20
      // photos, slot 3 is row 19 and shows a photo, slot 4 is row 20 and is blank.
      for (int s = 1; s < 7; ++s) {
        const int row = step.page * 8 + s;
        EXPECT_EQ(Slot(form, s), row < c.photos ? Shows(row) : Blank()) << "slot " << s;
      }
      // No tick is awaited between steps: the page command itself must bring the controls up to
      // date.
      EXPECT_EQ(Next(form), step.next);
      EXPECT_EQ(Previous(form), step.previous);
    }
    forms::DestroyAll();
  }
}

TEST_F(AlbumPages, ThePageShowsBlankWhileItsPhotosLoad) {
  MakeAlbum(9);
  Form4* form = OpenAlbum(9);
  ASSERT_NE(form, nullptr);
  Tick(form);
  // Uses up paint events still waiting from the opening, which the spy would otherwise count as
  // part of the command.
  QApplication::processEvents();
  // Every paint of slot 0's frame during the page command, as what it showed.
  struct PaintSpy : QObject {
    Form4* form;
    QImage blank;
    QStringList seen;
    // Returns false so that the event still reaches the frame and the painting goes on as usual.
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint)
        seen << (form->Image1[0]->picture() == blank ? "blank" : "other") + form->Label3[0]->text();
      return false;
    }
  } spy;
  spy.form = form;
  spy.blank = blank;
  form->Image1[0]->installEventFilter(&spy);
  // The handler is called directly and the test runs no event loop around it, so a recorded paint
  // must have been forced from within the handler.
  form->Image3_Click();
  form->Image1[0]->removeEventFilter(&spy);
  // The number label is appended to each entry, so a bare "blank" also proves that the old number
  // was cleared before the repaint.
  EXPECT_EQ(spy.seen, QStringList({"blank"})) << "one repaint of the blanked page, within the command";
  EXPECT_EQ(Slot(form, 0), Shows(8));
}

// A row's number is its position in the catalogue, so an empty row leaves a gap instead of moving
// later photos up. A row cut off by the end of the file is dropped while the rows before it stay.
// The count does not limit the rows shown: one photo counted with three rows still shows three.
TEST_F(AlbumPages, EmptyRowsCommentsAndDamagedCatalogues) {
  struct Case {
    const char* name;
    QByteArray catalogue;
    int photoCount;
    std::vector<QString> firstSlots;  // slots 0 to 3; the rest blank
  };
  const QByteArray r0 = RowLine("pic0.pal", DateOf(0), "");
  // The comma inside the comment checks that the quoted text is read back as one field.
  const QByteArray r1 = RowLine("pic1.pal", DateOf(1), "いい写真, です");
  const QByteArray r3 = RowLine("pic3.pal", DateOf(3), "");
  const Case cases[] = {
      {"a row of three empty texts",
       kHeader + r0 + RowLine("", "", "") + RowLine("pic2.pal", DateOf(2), ""),
       3,
       {Shows(0), Blank(), Shows(2), Blank()}},
      {"an empty row keeps the later numbers",
       kHeader + r0 + RowLine("", "", "") + RowLine("pic2.pal", DateOf(2), "x") + r3,
       4,
       {Shows(0), Blank(), Shows(2, "x"), Shows(3)}},
      {"a comment and an empty comment",
       kHeader + r0 + r1,
       2,
       {Shows(0), Shows(1, "いい写真, です"), Blank(), Blank()}},
      {"the file ends inside a row",
       kHeader + r0 + r1 + "\"pic2.pal\",\"2026",
       3,
       {Shows(0), Shows(1, "いい写真, です"), Blank(), Blank()}},
      {"missing catalogue", QByteArray(), 3, {Blank(), Blank(), Blank(), Blank()}},
      {"more rows than photos counted",
       kHeader + r0 + r1 + RowLine("pic2.pal", DateOf(2), ""),
       1,
       {Shows(0), Shows(1, "いい写真, です"), Shows(2), Blank()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Writes pic0 to pic3 so that the rows below find their pictures; its catalogue is then
    // replaced or removed.
    MakeAlbum(4);
    if (c.catalogue.isEmpty())
      QFile::remove(fake->path(kCatalogueFile));
    else
      WriteBytes(fake->path(kCatalogueFile), c.catalogue);
    Form4* form = OpenAlbum(c.photoCount);
    ASSERT_NE(form, nullptr);
    for (int s = 0; s < 8; ++s) EXPECT_EQ(Slot(form, s), s < 4 ? c.firstSlots[s] : Blank()) << "slot " << s;
    EXPECT_TRUE(fake->messages.empty());
    EXPECT_FALSE(fake->ended);
    forms::DestroyAll();
  }
}

TEST_F(AlbumPages, MissingUnreadableAndForeignPicturesShowAsEmptyFrames) {
  // Creates the album folder and a catalogue with no rows, leaving the test to place its own
  // files.
  MakeAlbum(0);
  // Pictures the catalogue must not reach: beside the program, and one
  // folder up, each a valid bitmap.
  WriteBitmapFile(fake->path("/outside.pal"), Photo(50));
  WriteBitmapFile(fake->path("/album/sub.pal"), Photo(51));
  QDir(fake->folder()).mkdir("album/sub");
  WriteBitmapFile(fake->path("/album/sub/inner.pal"), Photo(52));
  // Begins with the two-byte bitmap signature, so a check of those bytes alone would let it
  // through.
  WriteBytes(fake->path("/album/broken.pal"), "BM this is no bitmap");
  // Several of these names lead to bitmaps that would load, so an empty frame there means the name
  // was refused, not that reading failed.
  const QString names[] = {"missing.pal",
                           "broken.pal",
                           "../outside.pal",
                           fake->path("/outside.pal"),
                           "sub/inner.pal",
                           "sub\\inner.pal",
                           "..",
                           "."};
  QByteArray catalogue = kHeader;
  for (int k = 0; k < 8; ++k) catalogue += RowLine(names[k], DateOf(k), QStringLiteral("n%1").arg(k));
  WriteBytes(fake->path(kCatalogueFile), catalogue);
  Form4* form = OpenAlbum(8);
  ASSERT_NE(form, nullptr);
  // The number, date and comment still appear beside an empty frame, which sets a photo that
  // cannot be shown apart from a blank slot without any texts.
  for (int s = 0; s < 8; ++s)
    EXPECT_EQ(Slot(form, s), QStringLiteral("none| %1|%2|n%1").arg(s).arg(DateOf(s)))
        << names[s].toStdString();
  EXPECT_TRUE(fake->messages.empty());

  EXPECT_TRUE(IsPlainFileName("pic0.pal"));
  // Only the exact names "." and ".." are refused for their dots; a longer name that starts with
  // them is an ordinary file name.
  EXPECT_TRUE(IsPlainFileName("..pic"));
  for (const char* bad : {"", ".", "..", "a/b", "/a", "a\\b"}) EXPECT_FALSE(IsPlainFileName(bad)) << bad;
}

TEST_F(AlbumPages, PicturesAreScaledDownToTheFrameAndTheBlankKeepsItsSize) {
  QDir(fake->folder()).mkdir("album");
  const QImage wide = PatternImage(1920, 1080, 7);
  const QImage tall = PatternImage(300, 2000, 8);
  WriteBitmapFile(fake->path("/album/pic0.pal"), wide);
  WriteBitmapFile(fake->path("/album/pic1.pal"), tall);
  WriteBitmapFile(fake->path("/album/pic2.pal"), Photo(2));
  // The blank picture that comes with the program: the frame's whole size.
  QFile::remove(fake->path(kBlankPicture));
  QFile::copy(QStringLiteral(SOMORINA_SOURCE_DIR "/pictures/blunk.bmp"), fake->path(kBlankPicture));
  WriteBytes(fake->path(kCatalogueFile), kHeader + RowLine("pic0.pal", "d", "") +
                                             RowLine("pic1.pal", "d", "") + RowLine("pic2.pal", "d", ""));
  Form4* form = OpenAlbum(3);
  ASSERT_NE(form, nullptr);
  const QSize inside = form->Image1[0]->contentsRect().size();
  EXPECT_EQ(inside, QSize(139, 179));
  // Width is the tighter limit here: 1080 * 139 / 1920 is about 78.2, giving 78.
  EXPECT_EQ(form->Image1[0]->picture().size(), QSize(139, 78)) << "aspect kept";
  // Height is the tighter limit here: 300 * 179 / 2000 is 26.85, giving 27.
  EXPECT_EQ(form->Image1[1]->picture().size(), QSize(27, 179));
  EXPECT_EQ(form->Image1[2]->picture().size(), QSize(24, 18)) << "never enlarged";
  // The first photo's thumbnail looks like the photo.
  const QImage expected = wide.scaled(139, 78, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const QColor got = form->Image1[0]->picture().pixelColor(70, 40);
  const QColor want = expected.pixelColor(70, 40);
  // The tolerance allows for a different scaling method while still catching a wrong picture or
  // swapped colours.
  EXPECT_NEAR(got.red(), want.red(), 40);
  EXPECT_NEAR(got.green(), want.green(), 40);

  const QImage file = LoadPictureFile(fake->path(kBlankPicture));
  ASSERT_EQ(file.size(), QSize(141, 181));
  const QImage shownBlank = form->Image1[3]->picture();
  EXPECT_EQ(shownBlank.size(), inside);
  // The file is as large as the whole frame, so its outer one-pixel rim is cut away where the
  // border lies: 1 + 139 + 1 = 141 across.
  EXPECT_EQ(shownBlank, file.copy(1, 1, 139, 179)) << "natural size, not scaled";

  // Without the blank picture the frames stay empty.
  forms::DestroyAll();
  QFile::remove(fake->path(kBlankPicture));
  form = OpenAlbum(3);
  ASSERT_NE(form, nullptr);
  // Photos and blank slots are independent: the lost blank picture empties slot 3, while slot 2
  // still shows its photo.
  EXPECT_FALSE(form->Image1[3]->HasPicture());
  EXPECT_EQ(form->Label3[3]->text(), "");
  EXPECT_TRUE(form->Image1[2]->HasPicture());
}

TEST_F(AlbumPages, AlbumsBeyondTheOldTableAndDamagedPages) {
  // 250 rows: every one is held, and page 31 shows the last two.
  MakeAlbum(0);
  QByteArray catalogue = kHeader;
  // Only rows 248 and 249 get picture files, so page 30 is checked by its number label alone.
  for (int k = 0; k < 250; ++k) catalogue += RowLine(QStringLiteral("pic%1.pal").arg(k), DateOf(k), "");
  WriteBytes(fake->path(kCatalogueFile), catalogue);
  WriteBitmapFile(fake->path("/album/pic248.pal"), Photo(248));
  WriteBitmapFile(fake->path("/album/pic249.pal"), Photo(249));
  // Page 30 covers rows 240 to 247, and the last page is 249 / 8 = 31, so one step forward must
  // remain.
  Form4* form = OpenAlbum(250, 30);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->AlbumCatalog.size(), 250u);
  EXPECT_EQ(form->RowsRead, 250);
  Tick(form);
  EXPECT_EQ(Next(form), "on");
  EXPECT_EQ(form->Label3[0]->text(), " 240");
  form->Image3_Click();
  EXPECT_EQ(Slot(form, 0), Shows(248));
  EXPECT_EQ(Slot(form, 1), Shows(249));
  EXPECT_EQ(Slot(form, 2), Blank());
  EXPECT_EQ(Next(form), "off");

  // A page below the first from a damaged settings file opens the first.
  forms::DestroyAll();
  MakeAlbum(3);
  // Taken as it stands, page -2 would start at row -16, before the catalogue's first entry.
  form = OpenAlbum(3, -2);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(AppSettings.AlbumPage, 0);
  EXPECT_EQ(form->FirstRow, 0);
  EXPECT_EQ(Slot(form, 0), Shows(0));
  Tick(form);
  EXPECT_EQ(Previous(form), "off");
  // The previous-page menu item, enabled until the first tick, never leads
  // below the first page.
  forms::DestroyAll();
  form = OpenAlbum(3, 0);
  // Triggered without a Tick, while the item is still enabled although page 0 has no page before
  // it, so the command itself has to hold the lower limit.
  form->e_back->trigger();
  EXPECT_EQ(AppSettings.AlbumPage, 0);
  EXPECT_EQ(Slot(form, 0), Shows(0));
}

}  // namespace
