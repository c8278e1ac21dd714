// The shot and the save of the camera window, with the desktop scripted.
#include <gtest/gtest.h>
#include <utime.h>

#include <QAction>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>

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

// These tests take shots and save them through the camera window's own handlers, while a scripted
// platform double stands in for the desktop, the clipboard and the message boxes. Each test begins
// with a fresh program and the window shown, scripts the double, runs Shoot and then often Save,
// and reads the result from the window, the shared state, the album folder and the catalogue. A
// save stores a photo only when an unsaved shot is there, so the shot comes first. Tests that loop
// over whole program runs call SetUp again for each one, which replaces both the double and the
// window pointer.
class ShotAndSave : public ProgramTest<> {
 protected:
  // The camera picture has to be in the program folder before the window shows, and the picture on
  // the screen before the first shot. A failed ASSERT here only leaves SetUp.
  void SetUp() override {
    FreshProgram();
    QFile::copy(QStringLiteral(SOMORINA_SOURCE_DIR "/pictures/camera.bmp"), fake->path(kCameraPicture));
    fake->screenPicture = PatternImage(64, 48, 1);
    RunUntilEnd([] { forms::Show<Form1>(); });
    form = forms::Loaded<Form1>();
    ASSERT_NE(form, nullptr);
    card = form->Picture1->picture();
  }
  // Calls the handler directly, so it runs whether or not the button is enabled. RunUntilEnd is
  // needed because a shot can end the program, as the failure with number 57 does.
  void Shoot() {
    RunUntilEnd([this] { form->Command1_Click(); });
  }
  void Save() {
    RunUntilEnd([this] { form->Command2_Click(); });
  }
  QByteArray Catalogue() const { return ReadBytes(fake->path(kCatalogueFile)); }
  // Hidden files are listed too, so a temporary file left under a dot name would show up in the
  // comparisons. The list is sorted by name, and is empty while the folder does not exist.
  QStringList AlbumFiles() const {
    return QDir(fake->path(kAlbumFolder)).entryList(QDir::Files | QDir::Hidden);
  }

  // The state the window shows: status, the three shot controls, the flag.
  void ExpectReady(bool saveEnabled, int shotUnsaved) {
    EXPECT_EQ(form->Label3->text(), "");
    EXPECT_TRUE(form->Command1->isEnabled());
    EXPECT_TRUE(form->e_s->isEnabled());
    // The save button is checked apart from the shot controls: those come back after every shot
    // that leaves the program running, while this one depends on whether there is a shot to save.
    EXPECT_EQ(form->Command2->isEnabled(), saveEnabled);
    EXPECT_EQ(form->ShotUnsaved, shotUnsaved);
  }

  Form1* form = nullptr;
  QImage card;
};

// ---- The shot -----------------------------------------------------------------

TEST_F(ShotAndSave, ACompletedShotFromButtonOrMenu) {
  for (bool menu : {false, true}) {
    SCOPED_TRACE(menu ? "e_s" : "Command1");
    fake->activations.clear();
    fake->printScreenPresses = 0;
    fake->clipboardClears = 0;
    // A different pattern for each pass and for SetUp (seeds 1, 3, 2), so a picture left over from
    // the pass before cannot satisfy the comparison.
    fake->screenPicture = PatternImage(64, 48, menu ? 2 : 3);
    bool sawShooting = false;
    // The hook runs in the middle of the shot, the only time the busy state can be seen; after the
    // handler returns everything is enabled again.
    fake->onDoEvents = [&] {
      sawShooting =
          form->Label3->text() == "撮影中" && !form->Command1->isEnabled() && !form->e_s->isEnabled();
    };
    if (menu)
      form->e_s->trigger();
    else
      form->Command1->click();
    EXPECT_TRUE(sawShooting);
    ExpectReady(true, 1);
    EXPECT_EQ(form->Picture1->picture(), fake->screenPicture);
    // The subject window is brought to the front for the key press, then the program's own window
    // comes back.
    EXPECT_EQ(fake->activations, std::vector<QString>({"トゥル", "ソモリナ"}));
    EXPECT_EQ(fake->printScreenPresses, 1u);
    EXPECT_EQ(fake->clipboardClears, 1);
    EXPECT_TRUE(fake->clipboard.isNull());
    // A shot alone adds nothing to the count; only a save does.
    EXPECT_EQ(SharedState.PhotoCount, 0);
    EXPECT_EQ(form->Label2->text(), " 0");
    EXPECT_TRUE(form->e_h->isEnabled());
  }
}

TEST_F(ShotAndSave, NoSubjectWindowLeavesEverythingAsItWas) {
  // The second pass starts with an unsaved shot, so the refused shot must keep a flag of 1 and an
  // enabled save button, not merely the values of a fresh start.
  for (bool earlierShot : {false, true}) {
    SCOPED_TRACE(earlierShot);
    if (earlierShot) Shoot();
    const QImage before = form->Picture1->picture();
    const int unsaved = form->ShotUnsaved;
    const bool saveEnabled = form->Command2->isEnabled();
    // With only the program's own window in the list, there is no subject to activate and the shot
    // stops before it reads the clipboard.
    fake->windows = {"ソモリナ"};
    fake->messages.clear();
    fake->clipboardReads = 0;
    bool stateDuringMessage = false;
    // The message is shown while the status still says a shot is running; the controls are given
    // back only after it closes.
    fake->onMessage = [&](const ShownMessage&) {
      stateDuringMessage = form->Label3->text() == "撮影中" && !form->Command1->isEnabled();
    };
    Shoot();
    ASSERT_EQ(fake->messages.size(), 1u);
    EXPECT_EQ(fake->messages[0].text,
              "トゥルミンが起動していません。\r起動してから、『撮影』ボタンをクリックして下さい。");
    EXPECT_EQ(fake->messages[0].style, 48);
    EXPECT_EQ(fake->messages[0].title, "somorina");
    EXPECT_TRUE(stateDuringMessage);
    ExpectReady(saveEnabled, unsaved);
    EXPECT_EQ(form->Picture1->picture(), before);
    EXPECT_EQ(fake->clipboardReads, 0);
    // The subject window has to be back before the next pass, which begins with a shot that must
    // succeed.
    fake->windows = {"トゥル", "ソモリナ"};
    fake->onMessage = nullptr;
  }
}

TEST_F(ShotAndSave, PressesAgainUntilTheClipboardHoldsAPicture) {
  const QImage picture = PatternImage(32, 32, 9);
  // Two presses leave no picture on the clipboard and the third does, so three presses, three
  // reads and three event passes are expected.
  fake->presses = {QImage(), QImage(), picture};
  std::vector<bool> previewEmptyAtPass;
  fake->onDoEvents = [&] { previewEmptyAtPass.push_back(!form->Picture1->HasPicture()); };
  Shoot();
  EXPECT_EQ(fake->printScreenPresses, 3u);
  EXPECT_EQ(fake->clipboardReads, 3);
  EXPECT_EQ(fake->doEventsCount, 3) << "one pass before each read";
  // The preview still holds the start picture at the first pass. Each empty read then empties it,
  // so it is empty at the second and third passes.
  EXPECT_EQ(previewEmptyAtPass, std::vector<bool>({false, true, true}));
  EXPECT_EQ(fake->activations, std::vector<QString>({"トゥル", "ソモリナ"}))
      << "the subject is activated once";
  EXPECT_EQ(form->Picture1->picture(), picture);
  ExpectReady(true, 1);
}

TEST_F(ShotAndSave, ABusyClipboardIsWaitedForAndTheStepRunAgain) {
  struct Case {
    // Each entry makes one call fail with that error number, and an empty list lets the first call
    // succeed.
    std::deque<int> reads, clears;
    int expectedReads, expectedClears;
  };
  // The expected calls are the failures plus the one that succeeds: two failed reads give 3 reads,
  // and two failed clears give 3 clears.
  const Case cases[] = {
      {{521, 521}, {}, 3, 1},
      {{}, {521}, 1, 2},
      {{521}, {521, 521}, 2, 3},
  };
  for (const Case& c : cases) {
    fake->readFailures = c.reads;
    fake->clearFailures = c.clears;
    fake->clipboardReads = fake->clipboardClears = fake->doEventsCount = 0;
    fake->printScreenPresses = 0;
    std::vector<QString> statusAtPass;
    fake->onDoEvents = [&] { statusAtPass.push_back(form->Label3->text()); };
    Shoot();
    EXPECT_EQ(fake->clipboardReads, c.expectedReads);
    EXPECT_EQ(fake->clipboardClears, c.expectedClears);
    EXPECT_EQ(fake->printScreenPresses, 1u) << "only the failed step runs again";
    // One pass belongs to the key press and one more to each failure waited out: 3, 2 and 4 passes
    // for the three cases.
    EXPECT_EQ(statusAtPass.size(), 1u + c.reads.size() + c.clears.size());
    for (const QString& s : statusAtPass) EXPECT_EQ(s, "撮影中");
    ExpectReady(true, 1);
    EXPECT_TRUE(fake->messages.empty());
  }
}

TEST_F(ShotAndSave, TheShotGivesUpAtItsBoundsAndKeepsAnEarlierShot) {
  Shoot();
  const QImage earlier = form->Picture1->picture();
  struct Case {
    const char* name;
    std::function<void()> script;
    size_t presses;
    int reads;
  };
  // The scripts hold more failures than the shot will sit through, so its own bound stops it and
  // not the end of the script. Without a picture it stops after 50 presses with a read each. With
  // a busy clipboard it presses once and reads 101 times, the first try and 100 more.
  const Case cases[] = {
      {"no picture", [this] { fake->presses.assign(60, QImage()); }, 50, 50},
      {"clipboard busy", [this] { fake->readFailures.assign(150, 521); }, 1, 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake->printScreenPresses = 0;
    fake->clipboardReads = 0;
    fake->messages.clear();
    c.script();
    Shoot();
    EXPECT_EQ(fake->printScreenPresses, c.presses);
    EXPECT_EQ(fake->clipboardReads, c.reads);
    ASSERT_EQ(fake->messages.size(), 1u);
    EXPECT_EQ(fake->messages[0].style, 48);
    EXPECT_EQ(fake->messages[0].title, "somorina");
    // Empty reads clear the preview on the way, so giving up has to put the earlier shot back.
    EXPECT_EQ(form->Picture1->picture(), earlier);
    ExpectReady(true, 1);
    // Failures beyond the bound may still be queued and would spoil the next case.
    fake->presses.clear();
    fake->readFailures.clear();
  }
  Save();
  EXPECT_TRUE(QFile::exists(fake->path("/album/pic0.pal"))) << "the earlier shot can still be saved";
}

TEST_F(ShotAndSave, AnyOtherFailureInTheShotIsFatal) {
  // Unlike 521, this number is not waited for: the first failed read shows the message and ends
  // the program. Only the double is looked at afterwards, since the window need not outlive the
  // end.
  fake->readFailures = {57};
  Shoot();
  EXPECT_TRUE(fake->ended);
  ASSERT_EQ(fake->messages.size(), 1u);
  EXPECT_EQ(fake->messages[0].text, "エラー発生　エラー番号： 57");
  EXPECT_EQ(fake->messages[0].style, 48);
}

TEST_F(ShotAndSave, TwoShotsInARowAndAShotAfterASave) {
  Shoot();
  fake->screenPicture = PatternImage(64, 48, 5);
  Shoot();
  EXPECT_EQ(form->Picture1->picture(), fake->screenPicture);
  // The first shot was never saved, yet the second simply takes its place.
  ExpectReady(true, 1);
  Save();
  EXPECT_EQ(form->Label3->text(), "保存完了 No. 0");
  fake->screenPicture = PatternImage(64, 48, 6);
  Shoot();
  EXPECT_EQ(form->Picture1->picture(), fake->screenPicture);
  // The shot must also clear the "saved" status that the save before it left in the label.
  ExpectReady(true, 1);
}

TEST_F(ShotAndSave, TheAlbumOpenedDuringTheShotStopsIt) {
  QFile::copy(QStringLiteral(SOMORINA_SOURCE_DIR "/pictures/blunk.bmp"), fake->path(kBlankPicture));
  QPointer<Form1> camera(form);
  int passes = 0;
  // The album is opened from inside the shot's own event pass, so the camera window goes while its
  // click handler is still running. The handler must notice this when the pass returns and touch
  // nothing more.
  fake->onDoEvents = [&] {
    // Only the first pass triggers the item, because the camera window may be gone at a later one.
    if (++passes == 1) camera->e_a->trigger();  // the album menu item, chosen mid-shot
  };
  Shoot();
  EXPECT_NE(forms::Loaded<Form4>(), nullptr);
  EXPECT_EQ(forms::Loaded<Form1>(), nullptr);
  EXPECT_FALSE(fake->ended);
  EXPECT_EQ(fake->clipboardReads, 0) << "the shot went no further";
  // The second activation is missing because the shot stopped before it could bring its own window
  // back.
  EXPECT_EQ(fake->activations, std::vector<QString>({"トゥル"}));
  EXPECT_EQ(SharedState.CameraExitMode, ExitMode::Close);
  EXPECT_TRUE(ReadBytes(fake->path(kSettingsFile)).startsWith("0,"));
}

// ---- The save -------------------------------------------------------------------

TEST_F(ShotAndSave, TheFirstPhotoAfterAFirstStart) {
  Shoot();
  const QImage shot = form->Picture1->picture();
  bool savingShown = false;
  fake->onDoEvents = [&] { savingShown = form->Label3->text() == "保存中"; };
  form->Command2->click();
  EXPECT_TRUE(savingShown);
  EXPECT_EQ(AlbumFiles(), QStringList({"pic0.pal"}));
  // QImage counts pictures of different formats as unequal, so the shot is converted to the format
  // the file loads in.
  EXPECT_EQ(LoadPictureFile(fake->path("/album/pic0.pal")), shot.convertToFormat(QImage::Format_RGB32));
  EXPECT_EQ(Catalogue(), kHeader + "\"pic0.pal\",\"2026/12/21\",\"\"\r\n");
  EXPECT_EQ(form->Label3->text(), "保存完了 No. 0");
  EXPECT_EQ(form->Label2->text(), " 1");
  EXPECT_EQ(SharedState.PhotoCount, 1);
  EXPECT_FALSE(form->ShotUnsaved);
  EXPECT_FALSE(form->Command2->isEnabled());
  // After a save the preview goes back to the camera picture, which shows that no shot is waiting.
  EXPECT_EQ(form->Picture1->picture(), LoadPictureFile(fake->path(kCameraPicture)));

  // The next one gets the next number, and a Japanese date its CP932 bytes.
  fake->date = "2026年12月21日";
  Shoot();
  form->e_h->trigger();
  // The literal is split because a hex escape takes in every hex digit after it: \x4e directly
  // followed by 12 would be read as one escape.
  EXPECT_EQ(Catalogue(), kHeader + "\"pic0.pal\",\"2026/12/21\",\"\"\r\n" +
                             "\"pic1.pal\",\"2026\x94\x4e"
                             "12\x8c\x8e"
                             "21\x93\xfa\",\"\"\r\n");
  EXPECT_EQ(form->Label3->text(), "保存完了 No. 1");
  EXPECT_EQ(form->Label2->text(), " 2");
}

TEST_F(ShotAndSave, SaveWithoutAnUnsavedShotOnlyMakesTheFolder) {
  for (bool afterSave : {false, true}) {
    SCOPED_TRACE(afterSave);
    if (afterSave) {
      Shoot();
      Save();
    }
    const QByteArray catalogue = Catalogue();
    const QStringList files = AlbumFiles();
    const int count = SharedState.PhotoCount;
    std::vector<QString> statusAtPass;
    fake->onDoEvents = [&] { statusAtPass.push_back(form->Label3->text()); };
    // The menu item stays enabled without a shot while the save button does not, so this is the
    // way a user gets here.
    form->e_h->trigger();
    EXPECT_EQ(statusAtPass, std::vector<QString>({"保存中"}));
    EXPECT_EQ(form->Label3->text(), "");
    EXPECT_TRUE(QFileInfo(fake->path(kAlbumFolder)).isDir());
    EXPECT_EQ(AlbumFiles(), files);
    EXPECT_EQ(Catalogue(), catalogue);
    EXPECT_EQ(SharedState.PhotoCount, count);
    EXPECT_FALSE(form->Command2->isEnabled());
    // The hook holds a reference to this pass's local list, and the shot in the next pass would
    // call it after that list is gone.
    fake->onDoEvents = nullptr;
  }
}

TEST_F(ShotAndSave, WhatStaysWhenTheSaveEndsEarly) {
  struct Case {
    const char* name;
    std::function<void(FakePlatform&)> prepare;
    bool pictureWritten;
    bool rowWritten;
    QString status;
    bool previewIsCamera;
    QString message;  // empty for none
  };
  // In the first two cases the save succeeds, and only the preview differs: without camera.bmp
  // there is nothing to replace the shot with. In the third a plain file blocks the folder's name,
  // so nothing is written and the shot stays unsaved.
  const Case cases[] = {
      {"existing album folder", [](FakePlatform& f) { QDir(f.folder()).mkdir("album"); }, true, true,
       "保存完了 No. 0", true, ""},
      {"missing camera.bmp", [](FakePlatform& f) { QFile::remove(f.path(kCameraPicture)); }, true, true,
       "保存完了 No. 0", false, ""},
      // A save that fails says so, and the status is cleared.
      {"a file named album", [](FakePlatform& f) { WriteBytes(f.path(kAlbumFolder), "x"); }, false, false, "",
       false, "写真を保存できませんでした。\rフォルダが見つかりません（エラー番号： 76）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // The folder is changed only after the window has loaded, so the start itself goes normally
    // and just the save meets the change.
    c.prepare(*fake);
    Shoot();
    const QImage shot = form->Picture1->picture();
    Save();
    EXPECT_EQ(QFileInfo(fake->path("/album/pic0.pal")).isFile(), c.pictureWritten);
    EXPECT_EQ(Catalogue().contains("pic0.pal"), c.rowWritten);
    EXPECT_EQ(form->Label3->text(), c.status);
    EXPECT_EQ(form->ShotUnsaved, c.rowWritten ? 0 : 1);
    EXPECT_EQ(SharedState.PhotoCount, c.rowWritten ? 1 : 0);
    EXPECT_EQ(form->Command2->isEnabled(), !c.rowWritten);
    if (c.previewIsCamera)
      EXPECT_NE(form->Picture1->picture(), shot);
    else
      EXPECT_EQ(form->Picture1->picture(), shot);
    if (c.message.isEmpty()) {
      EXPECT_TRUE(fake->messages.empty());
    } else {
      ASSERT_EQ(fake->messages.size(), 1u);
      EXPECT_EQ(fake->messages[0].text, c.message);
      EXPECT_EQ(fake->messages[0].style, 48);
      EXPECT_EQ(fake->messages[0].title, "somorina");
    }
    TearDown();
  }
}

TEST_F(ShotAndSave, AReadOnlyCatalogueGetsNoRowButThePictureIsWritten) {
  Shoot();
  // Others keep the right to read, so the save can still read the catalogue but not append to it.
  // The save runs as another user because root is not held back by file permissions.
  QFile::setPermissions(fake->path(kCatalogueFile), QFileDevice::ReadOwner | QFileDevice::ReadOther);
  const QByteArray catalogue = Catalogue();
  const int result = RunAsNobody([this] {
    Save();
    // Only one number comes back, so each of the five checks sets its own bit: 1 + 2 + 4 + 8 + 16
    // = 31. A result of 23 would mean that bit 8, the enabled save button, is missing.
    int bits = 0;
    if (form->ShotUnsaved) bits |= 1;
    if (form->Label3->text().isEmpty()) bits |= 2;  // the failure's message cleared it
    if (SharedState.PhotoCount == 0) bits |= 4;
    if (form->Command2->isEnabled()) bits |= 8;
    if (fake->messages.size() == 1 && fake->messages[0].text.startsWith("写真を保存できませんでした。\r") &&
        fake->messages[0].text.endsWith("（エラー番号： 75）"))
      bits |= 16;
    return bits;
  });
  EXPECT_EQ(result, 31);
  // The picture is written before the row, so it remains even though the row failed.
  EXPECT_TRUE(QFileInfo(fake->path("/album/pic0.pal")).isFile());
  EXPECT_EQ(Catalogue(), catalogue);
}

TEST_F(ShotAndSave, AFullAlbumRefusesTheSave) {
  // 32767 is the largest signed 16-bit number. At this count the save refuses before it writes
  // anything, and the shot stays unsaved.
  SharedState.PhotoCount = 32767;
  Shoot();
  Save();
  ASSERT_EQ(fake->messages.size(), 1u);
  EXPECT_EQ(fake->messages[0].style, 48);
  EXPECT_EQ(fake->messages[0].title, "somorina");
  EXPECT_TRUE(AlbumFiles().isEmpty());
  EXPECT_EQ(Catalogue(), kHeader);
  EXPECT_TRUE(form->ShotUnsaved);
  EXPECT_EQ(SharedState.PhotoCount, 32767);
}

// A file that took the photo's number after the load is never replaced: the
// count moves past it, its row is written, and the save takes the next number.
TEST_F(ShotAndSave, AFileWithTheNewNumberIsKeptAndTheSaveTakesTheNext) {
  QDir(fake->folder()).mkdir("album");
  WriteBytes(fake->path("/album/pic0.pal"), "left by a crash");
  ::utime(QFile::encodeName(fake->path("/album/pic0.pal")).constData(), nullptr);
  // The two rows get their dates from different clocks: the file found in the way is dated by its
  // last change, which is now, and the new photo by the double's scripted date.
  const QString today = QDate::currentDate().toString("yyyy/MM/dd");
  Shoot();
  Save();
  EXPECT_EQ(ReadBytes(fake->path("/album/pic0.pal")), "left by a crash");
  EXPECT_EQ(LoadPictureFile(fake->path("/album/pic1.pal")).size(), QSize(64, 48));
  EXPECT_EQ(AlbumFiles(), QStringList({"pic0.pal", "pic1.pal"})) << "no temporary file is left";
  EXPECT_EQ(Catalogue(), kHeader + "\"pic0.pal\",\"" + today.toLatin1() +
                             "\",\"\"\r\n\"pic1.pal\",\"2026/12/21\",\"\"\r\n");
  EXPECT_EQ(form->Label3->text(), "保存完了 No. 1");
  EXPECT_EQ(SharedState.PhotoCount, 2);
  EXPECT_TRUE(fake->messages.empty());
}

TEST_F(ShotAndSave, ThePromptOnCloseSavesOnYesOnly) {
  for (int answer : {platform::vbYes, platform::vbNo}) {
    SCOPED_TRACE(answer);
    SetUp();
    Shoot();
    // The answer is queued before the close, because the prompt appears inside it.
    fake->answers = {answer};
    form->close();
    EXPECT_TRUE(fake->ended);
    ASSERT_EQ(fake->messages.size(), 1u);
    EXPECT_EQ(fake->messages[0].text,
              "最後に撮影した写真が保存されていません。\r保存してから、終了しますか。");
    EXPECT_EQ(fake->messages[0].style, 36);
    EXPECT_EQ(fake->messages[0].title, "確認");
    const bool saved = answer == platform::vbYes;
    EXPECT_EQ(QFile::exists(fake->path("/album/pic0.pal")), saved);
    // The settings begin with the photo count. A 1 after Yes shows that the save finished before
    // the settings were written.
    EXPECT_TRUE(ReadBytes(fake->path(kSettingsFile)).startsWith(saved ? "1," : "0,"));
    TearDown();
  }
}

}  // namespace
