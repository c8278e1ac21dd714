// The camera window: start-up, first start, second instance, damaged
// settings, position memory, the unsaved-shot prompt and the exits.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <cmath>

#include "ProgramTest.h"
#include "camera/Form1.h"
#include "shared/Shared.h"
#include "store/Catalogue.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/Text.h"

namespace {

// Starts the camera window on a fake platform with a prepared folder, then checks what the start,
// a move or an exit did to the files, the shared state and the messages. The settings file decides
// the path: without one the start counts as the first and writes the settings and a missing
// catalogue; with one it reads the values and leaves a missing catalogue missing. Tests that loop
// over cases call FreshProgram before each start, so that nothing carries over.
class CameraWindow : public ProgramTest<> {
 protected:
  // Starts the program as main() does; nullptr when it ended at once.
  Form1* Start() {
    RunUntilEnd([] { forms::Show<Form1>(); });
    return forms::Loaded<Form1>();
  }
  QByteArray Settings() const { return ReadBytes(fake->path(kSettingsFile)); }
  QByteArray Catalogue() const { return ReadBytes(fake->path(kCatalogueFile)); }
};

TEST_F(CameraWindow, FirstStartCentresTheWindowAndWritesBothFiles) {
  // Screens whose difference to the window (290 pixels wide; 332 high and
  // the menu bar, as Qt lays it out) ends in a half: it goes to the even
  // neighbour, both ways.
  struct Case {
    int screenWidth;
    int screenHeightOverWindow;  // pixels the screen is higher than the window
    int expectedLeft, expectedTop;
  };
  const Form1* first = Start();
  ASSERT_NE(first, nullptr);
  // The menu bar's height depends on the font and style in use, so it is measured on a real
  // window; the screen heights below are built on it to keep the differences exact.
  const int windowHeight = 332 + first->menuBar()->sizeHint().height();
  // The position is half the free space in twips, 15 to a pixel. A width of 1921 gives (1921 -
  // 290) * 15 / 2 = 12232.5 and goes down to 12232; 1923 gives 12247.5 and goes up to 12248.
  // Heights work alike: 1 pixel over gives 7.5 and so 8, 3 pixels give 22.5 and so 22.
  for (const Case c : {Case{1921, 1, 12232, 8}, Case{1923, 3, 12248, 22}, Case{1920, 2, 12225, 15},
                       Case{1920, 700, 12225, 5250}}) {
    SCOPED_TRACE(c.screenWidth);
    FreshProgram();
    fake->screen = QSize(c.screenWidth, windowHeight + c.screenHeightOverWindow);
    Form1* form = Start();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(
        Settings(),
        QStringLiteral("0,%1,%2,600,450,1110,1170,0\r\n").arg(c.expectedLeft).arg(c.expectedTop).toLatin1());
    EXPECT_EQ(Catalogue(), kHeader);
    EXPECT_EQ(form->Label2->text(), " 0");
    // The file keeps the exact twips, but the window sits on whole pixels: 12232 / 15 is about
    // 815.5, rounded to 815, so Left() reads back 12225.
    EXPECT_EQ(form->Left(), std::lround(c.expectedLeft / 15.0) * 15);
    EXPECT_FALSE(fake->ended);
  }
}

TEST_F(CameraWindow, FirstStartKeepsAnExistingCatalogueAndNumbersAfterIt) {
  const QByteArray catalogue =
      kHeader + "\"pic0.pal\",\"2026/12/01\",\"\"\r\n\"pic1.pal\",\"2026/12/02\",\"いい写真\"\r\n";
  WriteBytes(fake->path(kCatalogueFile), catalogue);
  Form1* form = Start();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(Catalogue(), catalogue);
  EXPECT_TRUE(Settings().startsWith("2,"));
  // The count comes from the 2 rows of the catalogue, as there is no settings file to take it
  // from.
  EXPECT_EQ(SharedState.PhotoCount, 2);
  EXPECT_EQ(form->Label2->text(), " 2");
}

TEST_F(CameraWindow, SettingsAreReadAndTheWindowPlacedByItsOuterEdges) {
  WriteBytes(fake->path(kSettingsFile), "12,2745,2430,600,450,1110,1170,1\r\n");
  Form1* form = Start();
  ASSERT_NE(form, nullptr);
  // The stored count holds no photo of its own: neither rows nor files.
  EXPECT_EQ(form->Label2->text(), " 0");
  EXPECT_EQ(SharedState.PhotoCount, 0);
  EXPECT_EQ(form->Left(), 2745);
  EXPECT_EQ(form->Top(), 2430);
  EXPECT_EQ(Catalogue(), QByteArray()) << "only a first start makes the catalogue";
  EXPECT_FALSE(form->ShotUnsaved);
}

TEST_F(CameraWindow, SecondInstanceIsRefusedAndTouchesNothing) {
  fake->otherInstance = true;
  EXPECT_EQ(Start(), nullptr);
  ASSERT_EQ(fake->messages.size(), 1u);
  EXPECT_EQ(fake->messages[0].text, "「ソモリナ」は複数起動できません。");
  EXPECT_EQ(fake->messages[0].style, 0);
  EXPECT_EQ(fake->messages[0].title, "注意");
  EXPECT_TRUE(fake->ended);
  EXPECT_TRUE(QDir(fake->folder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(CameraWindow, DamagedSettingsShowTheFatalMessageAndWriteNothing) {
  struct Case {
    QByteArray settings;
    QString message;
  };
  // Text in a number field gives 13, and 40000, above the 32767 of a signed 16-bit number, gives
  // 6. A line with 7 of the 8 values gives the same 62 as an empty file, since both run out too
  // early. An empty file is thus damaged, while a missing one means a first start.
  const Case cases[] = {
      {"0,abc,2430,600,450,1110,1170,0\r\n", "エラー発生　エラー番号： 13"},
      {"0,40000,2430,600,450,1110,1170,0\r\n", "エラー発生　エラー番号： 6"},
      {"0,2745,2430,600,450,1110,1170\r\n", "エラー発生　エラー番号： 62"},
      {"", "エラー発生　エラー番号： 62"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings.toStdString());
    FreshProgram();
    WriteBytes(fake->path(kSettingsFile), c.settings);
    EXPECT_EQ(Start(), nullptr);
    ASSERT_EQ(fake->messages.size(), 1u);
    EXPECT_EQ(fake->messages[0].text, c.message);
    EXPECT_EQ(fake->messages[0].style, 48);
    EXPECT_EQ(fake->messages[0].title, "somorina");
    EXPECT_TRUE(fake->ended);
    // The unload must not save half-read values over the user's file, so the damaged bytes stay as
    // they were.
    EXPECT_EQ(Settings(), c.settings);
    EXPECT_FALSE(QFile::exists(fake->path(kCatalogueFile)));
  }
}

TEST_F(CameraWindow, MovingAndClosingStoresThePositionForTheNextStart) {
  WriteBytes(fake->path(kSettingsFile), "3,2745,2430,600,450,1110,1170,0\r\n");
  Form1* form = Start();
  ASSERT_NE(form, nullptr);
  form->move(-20, 77);
  form->close();  // the close box
  EXPECT_TRUE(fake->ended);
  EXPECT_TRUE(fake->messages.empty()) << "no unsaved shot, no question";
  // A position left of the screen is stored as it is: -20 * 15 = -300. The count drops from 3 to 0
  // because the folder holds neither rows nor photos.
  EXPECT_EQ(Settings(), "0,-300,1155,600,450,1110,1170,0\r\n") << "the count of rows and photos";

  fake->ended = false;
  form = Start();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->pos(), QPoint(-20, 77));
}

TEST_F(CameraWindow, EveryExitWritesTheSettingsAndEnds) {
  using Exit = void (*)(Form1*);
  const Exit exits[] = {
      [](Form1* f) { f->Command3->click(); },
      [](Form1* f) { f->f_e->trigger(); },
      [](Form1* f) { f->close(); },
  };
  for (Exit exit : exits) {
    FreshProgram();
    WriteBytes(fake->path(kSettingsFile), "5,150,300,600,450,1110,1170,2\r\n");
    Form1* form = Start();
    ASSERT_NE(form, nullptr);
    // Set after the start, which works out the count itself. The 6 in the file then shows that the
    // exit writes the shared count and not the 5 it once read.
    SharedState.PhotoCount = 6;  // as a save would leave it
    exit(form);
    EXPECT_TRUE(fake->ended);
    EXPECT_EQ(Settings(), "6,150,300,600,450,1110,1170,2\r\n");
    EXPECT_EQ(forms::Loaded<Form1>(), nullptr);
  }
}

TEST_F(CameraWindow, FailingSettingsWriteAtTheUnloadNamesTheFailureAndEnds) {
  WriteBytes(fake->path(kSettingsFile), "0,150,300,600,450,1110,1170,0\r\n");
  Form1* form = Start();
  ASSERT_NE(form, nullptr);
  // A folder where the settings file should be: it cannot be replaced.
  QFile::remove(fake->path(kSettingsFile));
  // The start needs a readable settings file, so the folder can take its name only once the window
  // is up.
  QDir(fake->folder()).mkdir("somri.dat");
  form->close();
  EXPECT_TRUE(fake->ended);
  ASSERT_EQ(fake->messages.size(), 1u);
  EXPECT_EQ(fake->messages[0].style, 48);
  EXPECT_EQ(fake->messages[0].title, "somorina");
  EXPECT_TRUE(fake->messages[0].text.contains("エラー番号"));
}

TEST_F(CameraWindow, DesignStateTextsAndMenus) {
  Form1* form = Start();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), "ソモリナ");
  EXPECT_EQ(form->Inside()->size(), QSize(290, 332));
  EXPECT_EQ(form->Command1->text(), "撮影");
  EXPECT_EQ(form->Command2->text(), "保存");
  EXPECT_EQ(form->Command3->text(), "終了");
  EXPECT_FALSE(form->Command2->isEnabled());
  EXPECT_EQ(form->Label1->text(), "写真 No.");
  EXPECT_EQ(form->Label3->text(), "");
  EXPECT_EQ(form->Label4->text(), "撮影中は、キーボードを打ったり、マウスをクリックしないでね。");
  EXPECT_TRUE(form->Picture1->HasPicture()) << "the instruction card";
  EXPECT_EQ(form->Picture1->geometry(), QRect(8, 8, 142, 186));
  EXPECT_EQ(form->Command1->geometry(), QRect(216, 40, 61, 25));
  const QList<QAction*> menus = form->menuBar()->actions();
  ASSERT_EQ(menus.size(), 3);
  EXPECT_EQ(menus[0]->text(), "ファイル(&F)");
  EXPECT_EQ(menus[1]->text(), "編集(&E)");
  EXPECT_EQ(menus[2]->text(), "ヘルプ(&H)");
  QStringList items;
  // Separators become "-" so that the comparison also covers where they stand.
  for (QAction* a : form->e->actions()) items << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(items, QStringList({"撮影(&G)", "保存(&S)", "-", "アルバム表示(&A)"}));
  EXPECT_EQ(form->f_e->text(), "終了(&X)");
  EXPECT_EQ(form->he_he->text(), "ヘルプ【取扱説明書】(&P)");
  EXPECT_EQ(form->h_v->text(), "バージョン情報(&V)");
  EXPECT_EQ(form->Command1->nextInFocusChain(), form->Command2);
  EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
}

}  // namespace
