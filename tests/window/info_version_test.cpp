// The version window: its design state, the animation tick by tick, a close
// in the middle of a tick, and the position that OK remembers, also across a
// restart of the program.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <functional>

#include "ProgramTest.h"
#include "camera/Form1.h"
#include "info/Form3.h"
#include "shared/Shared.h"
#include "store/Catalogue.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/Text.h"

namespace {

struct Layout {
  int state;
  double titleLeft, versionTop, creditLeft;
};

void ExpectLayout(Form3* form, const Layout& expected) {
  EXPECT_EQ(form->AnimationState, expected.state);
  EXPECT_EQ(form->Image1Left, expected.titleLeft);
  EXPECT_EQ(form->Image1Top, 120);
  EXPECT_EQ(form->Image3Left, 2460);
  EXPECT_EQ(form->Image3Top, expected.versionTop);
  EXPECT_EQ(form->Image4Left, expected.creditLeft);
  EXPECT_EQ(form->Image4Top, 1300);
  // Drawn at the nearest pixel.
  EXPECT_EQ(form->Image1->pos(), QPoint(std::lround(expected.titleLeft / 15), 8));
  EXPECT_EQ(form->Image3->pos(), QPoint(164, std::lround(expected.versionTop / 15)));
  EXPECT_EQ(form->Image4->pos(), QPoint(std::lround(expected.creditLeft / 15), 87));
}

const Layout kDesign{0, 3660, -500, -3000};
const Layout kFinal{3, 160, 300, 600};

class VersionWindow : public ProgramTest<> {
 protected:
  void SetUp() override {
    FreshProgram();
    AppSettings.VersionLeft = 1110;
    AppSettings.VersionTop = 1170;
  }

  // Loaded and shown modeless with its timer stopped: the test gives the ticks.
  static Form3* Open() {
    Form3* form = forms::Show<Form3>();
    form->Timer1->stop();
    return form;
  }
  static void Tick(Form3* form, int count = 1) {
    for (int i = 0; i < count; ++i) RunUntilEnd([form] { form->Timer1_Timer(); });
  }
};

// Runs `body` on the version window while its modal show runs, then returns
// from `open` (which shows it). A window the body leaves open is closed after
// a while, so a failing case cannot hang.
void WhileModal(const std::function<void()>& open, const std::function<void(Form3*)>& body) {
  QTimer::singleShot(0, [body] {
    if (Form3* form = forms::Loaded<Form3>()) body(form);
  });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] {
    ADD_FAILURE() << "the version window was left open";
    if (Form3* form = forms::Loaded<Form3>()) form->close();
  });
  guard.start(10000);
  open();
}

TEST_F(VersionWindow, DesignStateAtEveryOpening) {
  for (int opening = 1; opening <= 2; ++opening) {
    SCOPED_TRACE(opening);
    Form3* form = forms::Load<Form3>();
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(form->Timer1->interval(), 5);
    form->Timer1->stop();
    ExpectLayout(form, kDesign);
    EXPECT_TRUE(form->Command1->isHidden());
    EXPECT_EQ(form->Command1->text(), "OK");
    EXPECT_EQ(form->Command1->geometry(), QRect(144, 144, 101, 25));
    EXPECT_EQ(form->Image1->size(), QSize(240, 87));
    EXPECT_EQ(form->Image3->size(), QSize(83, 26));
    EXPECT_EQ(form->Image4->size(), QSize(196, 26));
    EXPECT_EQ(form->Image1->picture().size(), QSize(240, 87));
    EXPECT_EQ(form->Image3->picture().size(), QSize(83, 26));
    EXPECT_EQ(form->Image4->picture().size(), QSize(196, 26));
    EXPECT_EQ(form->Inside()->size(), QSize(254, 202));
    EXPECT_EQ(form->windowTitle(), "バージョン情報");
    EXPECT_EQ(form->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_FALSE(form->windowIcon().isNull());
    EXPECT_EQ(form->windowType(), Qt::Dialog);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    // Every opening plays the whole course again.
    Tick(form, 52);
    ExpectLayout(form, kFinal);
    form->close();
    EXPECT_EQ(forms::Loaded<Form3>(), nullptr);
  }
}

TEST_F(VersionWindow, AnimationCourseTickByTick) {
  struct Row {
    int tick;
    Layout layout;
  };
  const Row rows[] = {
      {34, {0, 260, -500, -3000}}, {35, {1, 160, -500, -3000}},  // the title has arrived
      {43, {2, 160, 300, -3000}},                                // the version has arrived
      {51, {2, 160, 300, 200}},    {52, {3, 160, 300, 600}},     // the credit has arrived
  };
  Form3* form = Open();
  int done = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tick);
    while (done < row.tick) {
      if (done == 51) form->Timer1->start(3600 * 1000);  // running, but never due here
      Tick(form);
      ++done;
      EXPECT_EQ(form->Command1->isHidden(), done < 52) << "after tick " << done;
    }
    ExpectLayout(form, row.layout);
  }
  EXPECT_FALSE(form->Timer1->isActive()) << "the 52nd tick stops the timer";
  EXPECT_EQ(fake->doEventsCount, 52) << "one pass of the event loop a tick";
}

TEST_F(VersionWindow, FinalLayoutStacksThePicturesFrontToBack) {
  Form3* form = Open();
  Tick(form, 52);
  ExpectLayout(form, kFinal);
  EXPECT_EQ(form->Command1->pos(), QPoint(144, 144));
  EXPECT_FALSE(form->Command1->isHidden());
  QWidget* area = form->Inside();
  EXPECT_EQ(area->childAt(200, 30), form->Image3) << "version over the title";
  EXPECT_EQ(area->childAt(100, 90), form->Image4) << "credit over the title's foot";
  EXPECT_EQ(area->childAt(50, 50), form->Image1);
  // Further ticks, had any been left, move nothing more.
  Tick(form, 5);
  ExpectLayout(form, kFinal);
}

// Holds back the destruction of an unloaded window, as a loop that has not
// yet come round to it would.
class KeepAlive : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::DeferredDelete; }
};

TEST_F(VersionWindow, ACloseDuringTheTicksPassEndsTheTick) {
  struct Case {
    int ticksBefore;
    bool kept;  // the unloaded window object still there after the pass
  };
  const Case cases[] = {{0, true}, {34, true}, {51, true}, {0, false}, {34, false}, {51, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ticksBefore << (c.kept ? " kept" : " destroyed"));
    SetUp();
    QPointer<Form3> form = Open();
    Tick(form, c.ticksBefore);
    const int stateBefore = form->AnimationState;
    form->move(40, 30);
    KeepAlive keep;
    if (c.kept) form->installEventFilter(&keep);
    // The close box's click arrives while the pass of the event loop runs;
    // the window object is either still there after the pass or gone.
    fake->onDoEvents = [&form, &c] {
      if (c.kept) {
        QCoreApplication::postEvent(form, new QCloseEvent);
      } else {
        form->close();
        delete form.data();
      }
    };
    // The tick comes from the event loop, as the timer delivers it; what it
    // left is read before that loop ends.
    struct After {
      bool alive = false, unloaded = false, okHidden = false, lateTickMoved = true, timerStopped = false;
      int state = -1;
    } after;
    QEventLoop loop;
    QTimer::singleShot(0, [&] {
      Tick(form);
      fake->onDoEvents = nullptr;
      if (form) {
        after.alive = true;
        after.unloaded = form->IsUnloaded();
        after.state = form->AnimationState;
        after.okHidden = form->Command1->isHidden();
        // A tick delivered to the unloaded window moves nothing and stops the timer.
        const double title = form->Image1Left;
        form->Timer1->start();
        Tick(form);
        after.lateTickMoved = form->Image1Left != title;
        after.timerStopped = !form->Timer1->isActive();
      }
      loop.quit();
    });
    loop.exec();
    EXPECT_EQ(forms::Loaded<Form3>(), nullptr);
    EXPECT_EQ(AppSettings.VersionLeft, 1110);
    EXPECT_EQ(AppSettings.VersionTop, 1170);
    if (!c.kept) {
      EXPECT_FALSE(after.alive);
      continue;
    }
    ASSERT_TRUE(after.alive);
    EXPECT_TRUE(after.unloaded);
    // The picture moved before the pass, but no state change or OK came after it.
    EXPECT_EQ(after.state, stateBefore);
    EXPECT_TRUE(after.okHidden);
    EXPECT_FALSE(after.lateTickMoved);
    EXPECT_TRUE(after.timerStopped);
    form->removeEventFilter(&keep);
    delete form.data();
  }
}

TEST_F(VersionWindow, DefaultOpeningPlace) {
  Form3* form = Open();
  EXPECT_EQ(form->Left(), 1110);
  EXPECT_EQ(form->Top(), 1170);
  EXPECT_EQ(form->pos(), QPoint(74, 78));
}

TEST_F(VersionWindow, OkStoresThePlaceAndTheNextOpeningUsesIt) {
  struct Case {
    double tpp;
    QPoint moved;   // pixels
    int left, top;  // twips stored
  };
  const Case cases[] = {
      {15, {200, 150}, 3000, 2250},
      {15, {-7, 3}, -105, 45},  // partly off the screen: kept as it is
      {12.5, {3, 5}, 38, 62},   // 37.5 and 62.5: halves go to the even neighbour
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.moved.x() << "," << c.moved.y() << " at " << c.tpp);
    SetUp();
    fake->tpp = c.tpp;
    Form3* form = Open();
    Tick(form, 52);
    form->move(c.moved);
    form->Command1->click();
    EXPECT_EQ(forms::Loaded<Form3>(), nullptr);
    EXPECT_EQ(AppSettings.VersionLeft, c.left);
    EXPECT_EQ(AppSettings.VersionTop, c.top);
    form = Open();
    EXPECT_EQ(form->pos(), c.moved);
  }
}

TEST_F(VersionWindow, TheCloseBoxStoresNothingAtAnyMoment) {
  for (int ticks : {0, 20, 40, 52}) {
    SCOPED_TRACE(ticks);
    Form3* form = Open();
    form->move(300, 300);
    Tick(form, ticks);
    form->close();
    EXPECT_EQ(forms::Loaded<Form3>(), nullptr);
    EXPECT_EQ(AppSettings.VersionLeft, 1110);
    EXPECT_EQ(AppSettings.VersionTop, 1170);
    EXPECT_EQ(Open()->pos(), QPoint(74, 78));
    forms::Unload<Form3>();
  }
}

// ---- Opened from the camera window ------------------------------------------

class VersionFromCamera : public VersionWindow {
 protected:
  Form1* Start() {
    RunUntilEnd([] { forms::Show<Form1>(); });
    return forms::Loaded<Form1>();
  }
  QList<QByteArray> SettingsItems() const {
    return ReadBytes(fake->path(kSettingsFile)).trimmed().split(',');
  }
};

TEST_F(VersionFromCamera, ThePlaceOfOkHoldsAfterARestart) {
  WriteBytes(fake->path(kSettingsFile), "0,2745,2430,600,450,1110,1170,0\r\n");
  Form1* camera = Start();
  ASSERT_NE(camera, nullptr);
  QPoint opened;
  WhileModal([camera] { camera->h_v->trigger(); },
             [&](Form3* form) {
               opened = form->pos();
               form->Timer1->stop();
               form->move(100, 60);
               Tick(form, 52);
               form->Command1->click();
             });
  EXPECT_EQ(opened, QPoint(74, 78));
  EXPECT_EQ(forms::Loaded<Form3>(), nullptr);
  camera->close();
  ASSERT_TRUE(fake->ended);
  QList<QByteArray> items = SettingsItems();
  ASSERT_EQ(items.size(), 8);
  EXPECT_EQ(items[5], "1500");
  EXPECT_EQ(items[6], "900");

  // The next run: the window opens where OK left it; its close box stores nothing.
  AppSettings = {};
  fake->ended = false;
  camera = Start();
  ASSERT_NE(camera, nullptr);
  WhileModal([camera] { camera->h_v->trigger(); },
             [&](Form3* form) {
               opened = form->pos();
               form->move(10, 10);
               form->close();
             });
  EXPECT_EQ(opened, QPoint(100, 60));
  camera->close();
  items = SettingsItems();
  ASSERT_EQ(items.size(), 8);
  EXPECT_EQ(items[5], "1500");
  EXPECT_EQ(items[6], "900");
}

TEST_F(VersionFromCamera, TheRunningTimerPlaysTheWholeCourseThenWaitsForOk) {
  Form1* camera = Start();
  ASSERT_NE(camera, nullptr);
  bool reachedEnd = false;
  Layout seen{};
  bool timerRunning = true;
  QTimer watch;
  WhileModal(
      [camera] { camera->h_v->trigger(); },
      [&](Form3* form) {
        QPointer<Form3> version(form);
        QObject::connect(&watch, &QTimer::timeout, [&, version] {
          if (!version || version->Command1->isHidden()) return;
          watch.stop();
          reachedEnd = true;
          seen = {version->AnimationState, version->Image1Left, version->Image3Top, version->Image4Left};
          timerRunning = version->Timer1->isActive();
          version->Command1->click();
        });
        watch.start(20);
      });
  EXPECT_TRUE(reachedEnd);
  EXPECT_EQ(seen.state, 3);
  EXPECT_EQ(seen.titleLeft, 160);
  EXPECT_EQ(seen.versionTop, 300);
  EXPECT_EQ(seen.creditLeft, 600);
  EXPECT_FALSE(timerRunning);
  EXPECT_EQ(forms::Loaded<Form3>(), nullptr);
  EXPECT_EQ(forms::Loaded<Form1>(), camera) << "the camera window goes on";
}

}  // namespace
