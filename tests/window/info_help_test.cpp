// The two help windows: their design, one instance each, the close button
// and the close box, the design place of every opening, their life beside
// the main windows, and no input while the version window is open.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <functional>

#include "ProgramTest.h"
#include "album/Form4.h"
#include "camera/Form1.h"
#include "info/Form2.h"
#include "info/Form3.h"
#include "info/Form6.h"
#include "shared/Shared.h"
#include "store/Catalogue.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/Text.h"

namespace {

// Each window's design, in pixels at 15 twips a pixel.
template <class T>
struct Design;
// The general template is only declared, so a window added to HelpWindows without its own
// specialization here fails to compile. The picture is smaller than the inside area, which leaves
// bare strips right and below: 491 - 478 = 13 pixels and 397 - 386 = 11.
template <>
struct Design<Form2> {
  static constexpr QSize inside{491, 397};
  static constexpr QRect picture{0, 0, 478, 386};
  static constexpr QRect button{404, 364, 77, 25};
  static constexpr const char* page = ":/pictures/help_camera.png";
};
template <>
struct Design<Form6> {
  // Here the picture starts at 4, 4 and ends before x = 651, so the bare strip on the right is 7
  // pixels wide.
  static constexpr QSize inside{658, 374};
  static constexpr QRect picture{4, 4, 647, 340};
  static constexpr QRect button{572, 336, 77, 29};
  static constexpr const char* page = ":/pictures/help_album.png";
};

// Counts the times a window is blocked and unblocked by a modal window.
class BlockWatch : public QObject {
 public:
  int blocked = 0;
  int unblocked = 0;
  // Returning false passes every event on, so the watched window behaves as it would without the
  // filter.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::WindowBlocked) ++blocked;
    if (event->type() == QEvent::WindowUnblocked) ++unblocked;
    return false;
  }
};

// Walks all loaded forms and not just the one forms::Loaded gives, so a second instance of the
// same window would be counted too.
int Count(const std::function<bool(forms::Form*)>& is) {
  int n = 0;
  for (forms::Form* form : forms::LoadedForms()) n += is(form) ? 1 : 0;
  return n;
}

template <class T>
class HelpWindow : public ProgramTest<> {
 protected:
  static int Instances() {
    return Count([](forms::Form* f) { return dynamic_cast<T*>(f) != nullptr; });
  }
};

using HelpWindows = ::testing::Types<Form2, Form6>;
// Each TYPED_TEST below runs once for Form2 and once for Form6. Inherited members need this->
// there, because the fixture is a template.
TYPED_TEST_SUITE(HelpWindow, HelpWindows);

TYPED_TEST(HelpWindow, DesignState) {
  using D = Design<TypeParam>;
  TypeParam* form = forms::Show<TypeParam>();
  EXPECT_EQ(form->windowTitle(), QString::fromUtf16(u"ヘルプ\u3000(\u3000使い方説明\u3000)"));
  EXPECT_EQ(form->Inside()->size(), D::inside);
  EXPECT_EQ(form->Image1->geometry(), D::picture);
  EXPECT_EQ(form->Image1->picture(), QImage(QString::fromLatin1(D::page)))
      << "the help page at its natural size";
  EXPECT_EQ(form->Command1->geometry(), D::button);
  EXPECT_EQ(form->Command1->text(), "閉じる");
  // The button stands in front of the picture where they overlap.
  EXPECT_EQ(form->Inside()->childAt(D::button.topLeft() + QPoint(3, 3)), form->Command1);
  // White where the page leaves the inside area bare.
  const QImage shot = form->Inside()->grab().toImage();
  // The sampled column is right of the picture in both designs: 488 against an end at 478, and 655
  // against an end at 651.
  EXPECT_EQ(shot.pixelColor(D::inside.width() - 3, 2), QColor(Qt::white));
  EXPECT_FALSE(form->windowIcon().isNull());
  // A top-level window of its own: listed in the taskbar, owned by none.
  EXPECT_EQ(form->parentWidget(), nullptr);
  EXPECT_EQ(form->windowType(), Qt::Window);
  EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(form->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
  form->adjustSize();
  EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "not resizable";
  EXPECT_FALSE(form->isModal());
}

TYPED_TEST(HelpWindow, OneInstanceBroughtToTheFrontWhereTheUserLeftIt) {
  TypeParam* form = forms::Show<TypeParam>();
  // A place other than the opening one, so that a second Show that placed the window anew would be
  // noticed.
  form->move(300, 200);
  QWidget other;  // another window takes the front for a moment
  other.show();
  other.activateWindow();
  QApplication::processEvents();
  // Checks that the front was really lost. Otherwise the last expectation would hold even if Show
  // activated nothing.
  ASSERT_EQ(QApplication::activeWindow(), &other);
  EXPECT_EQ(forms::Show<TypeParam>(), form);
  EXPECT_EQ(this->Instances(), 1);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->pos(), QPoint(300, 200));
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activeWindow(), form);
}

TYPED_TEST(HelpWindow, EveryOpeningPutsTheInsideAreaAtTheDesignPlace) {
  // The inside area stands at 1140, 1515 twips, whatever frame goes round it.
  this->fake->frame = QMargins(4, 23, 5, 6);
  const QPoint design(76, 101);
  auto insideOnScreen = [](TypeParam* f) { return f->Inside()->mapToGlobal(QPoint(0, 0)); };
  using Close = void (*)(TypeParam*);
  const Close closes[] = {
      [](TypeParam* f) { f->Command1->click(); }, [](TypeParam* f) { f->close(); },  // the close box
  };
  for (Close close : closes) {
    TypeParam* form = forms::Show<TypeParam>();
    EXPECT_EQ(insideOnScreen(form), design);
    form->move(500, 400);
    QApplication::processEvents();
    ASSERT_NE(insideOnScreen(form), design);
    close(form);
    EXPECT_EQ(forms::Loaded<TypeParam>(), nullptr);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(this->Instances(), 0);
    EXPECT_EQ(insideOnScreen(forms::Show<TypeParam>()), design);
    forms::Unload<TypeParam>();
  }
  EXPECT_EQ(AppSettings, AppSettingsRecord{}) << "no setting is touched";
}

TYPED_TEST(HelpWindow, TakesNoInputWhileTheVersionWindowIsOpen) {
  TypeParam* help = forms::Show<TypeParam>();
  BlockWatch watch;
  // The native window handle exists only once the widget has been shown, so the filter goes on
  // after Show.
  help->windowHandle()->installEventFilter(&watch);
  QWindow* modal = nullptr;
  QWidget* activeModal = nullptr;
  bool helpBlocked = false;
  Form3* version = nullptr;
  // Queued before ShowModal, which returns only after the version window closes, so this runs
  // inside the modal loop. The findings go into locals because they can only be observed while
  // that window is open.
  QTimer::singleShot(0, [&] {
    version = forms::Loaded<Form3>();
    modal = QGuiApplication::modalWindow();
    activeModal = QApplication::activeModalWidget();
    helpBlocked = watch.blocked == 1;
    // Ends the modal loop; without it ShowModal below would not return.
    if (version) version->close();
  });
  forms::ShowModal<Form3>();
  ASSERT_NE(version, nullptr);
  // From here on version serves only as an address to compare, since its window has been closed.
  EXPECT_EQ(activeModal, version);
  EXPECT_NE(modal, nullptr);
  EXPECT_TRUE(helpBlocked);
  EXPECT_EQ(watch.unblocked, 1) << "usable again once the version window has gone";
  EXPECT_EQ(forms::Loaded<TypeParam>(), help);
}

// ---- Beside the main windows ----------------------------------------------------

class HelpBesideMainWindows : public ProgramTest<> {
 protected:
  void SetUp() override {
    FreshProgram();
    // The pictures the album window shows, as beside the real program.
    for (const char* name : {"/camera.bmp", "/blunk.bmp"})
      QFile::copy(QStringLiteral(SOMORINA_SOURCE_DIR "/pictures") + name, fake->path(name));
    RunUntilEnd([] { forms::Show<Form1>(); });
    camera = forms::Loaded<Form1>();
    ASSERT_NE(camera, nullptr);
  }

  Form1* camera = nullptr;
};

TEST_F(HelpBesideMainWindows, TheCameraHelpItemOpensOneHelpWindow) {
  camera->he_he->trigger();
  Form2* help = forms::Loaded<Form2>();
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  help->move(250, 260);
  camera->he_he->trigger();
  EXPECT_EQ(forms::Loaded<Form2>(), help);
  EXPECT_EQ(Count([](forms::Form* f) { return dynamic_cast<Form2*>(f) != nullptr; }), 1);
  EXPECT_EQ(help->pos(), QPoint(250, 260));
  // The camera window stays usable beside it.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(camera->isEnabled());
}

TEST_F(HelpBesideMainWindows, BothHelpWindowsStayOpenAcrossASwitchAndCloseOneByOne) {
  camera->he_he->trigger();
  Form2* cameraHelp = forms::Loaded<Form2>();
  ASSERT_NE(cameraHelp, nullptr);
  // The switch unloads the camera window, so the camera pointer must not be used after this line.
  RunUntilEnd([this] { camera->e_a->trigger(); });
  ASSERT_FALSE(fake->ended);
  EXPECT_EQ(forms::Loaded<Form1>(), nullptr);
  ASSERT_NE(forms::Loaded<Form4>(), nullptr);
  EXPECT_EQ(forms::Loaded<Form2>(), cameraHelp) << "the camera help stays beside the album";
  EXPECT_TRUE(cameraHelp->isVisible());

  forms::Loaded<Form4>()->he_he->trigger();  // the album's own help item
  Form6* albumHelp = forms::Loaded<Form6>();
  ASSERT_NE(albumHelp, nullptr);
  EXPECT_TRUE(albumHelp->isVisible());
  EXPECT_TRUE(cameraHelp->isVisible());

  cameraHelp->Command1->click();
  EXPECT_EQ(forms::Loaded<Form2>(), nullptr);
  EXPECT_EQ(forms::Loaded<Form6>(), albumHelp);
  EXPECT_TRUE(albumHelp->isVisible());

  // The other way round: the album help closed by its close box.
  cameraHelp = forms::Show<Form2>();
  albumHelp->close();
  EXPECT_EQ(forms::Loaded<Form6>(), nullptr);
  EXPECT_EQ(forms::Loaded<Form2>(), cameraHelp);
  EXPECT_TRUE(cameraHelp->isVisible());
}

TEST_F(HelpBesideMainWindows, TheEndOfTheProgramClosesThem) {
  camera->he_he->trigger();
  // Shown directly, because the menu item that opens it belongs to the album window, which is not
  // loaded here.
  forms::Show<Form6>();
  camera->Command3->click();
  EXPECT_TRUE(fake->ended);
  EXPECT_EQ(forms::Loaded<Form2>(), nullptr);
  EXPECT_EQ(forms::Loaded<Form6>(), nullptr);
  // Covers the camera window as well, not just the two help windows.
  EXPECT_TRUE(forms::LoadedForms().empty());
}

}  // namespace
