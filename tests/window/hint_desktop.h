// The desktop double of the hint tests: the platform double that also notes,
// at each show of a window, where it stood and how big it was, and that
// starts every test as a fresh program with no hint shown yet; and the
// fixture of the hint tests, with the pointer moved as a user moves it.
#pragma once

#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <memory>
#include <vector>

#include "FakePlatform.h"
#include "ProgramTest.h"
#include "hint/frmToolTip.h"
#include "platform/Forms.h"

class HintDesktop : public FakePlatform {
 public:
  enum How { Topmost, NoActivate };
  struct Shown {
    How how;
    QWidget* window;
    QRect geometry;  // at the moment of the show
    bool showFlag;
  };
  std::vector<Shown> shows;

  // Installs a fresh double; ShowFlag is False and the hint window unloaded.
  static HintDesktop& Install() {
    forms::DestroyAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto desk = std::make_unique<HintDesktop>();
    HintDesktop& ref = *desk;
    FakePlatform::Use(std::move(desk));
    frmToolTip::SetShowFlag(false);  // loads the window to write it
    forms::Unload<frmToolTip>();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ref.shows.clear();
    ref.topmostShown.clear();
    return ref;
  }

  void SetTopmostShow(QWidget* window) override {
    shows.push_back({Topmost, window, window->geometry(), frmToolTip::ShowFlag()});
    FakePlatform::SetTopmostShow(window);
  }
  void ShowNoActivate(QWidget* window) override {
    shows.push_back({NoActivate, window, window->geometry(), frmToolTip::ShowFlag()});
    FakePlatform::ShowNoActivate(window);
  }
};

class HintTest : public ProgramTest<HintDesktop> {
 protected:
  // No hint window or ShowFlag left over for the tests after this one.
  void TearDown() override { HintDesktop::Install(); }

  static frmToolTip* Hint() { return forms::Loaded<frmToolTip>(); }

  // A point of `control` (in its own coordinates) where the pointer is over
  // that control and nothing in front of it; the `n`-th one found.
  static QPoint PointOn(QWidget* control, int n = 0) {
    QWidget* window = control->window();
    for (int y = 1; y < control->height() - 1; y += 3)
      for (int x = 1; x < control->width() - 1; x += 3)
        if (window->childAt(control->mapTo(window, QPoint(x, y))) == control && n-- == 0) return {x, y};
    ADD_FAILURE() << "no free point on " << control->metaObject()->className();
    return {};
  }
  // The pointer moves to `at` within `widget`, as the window system reports it.
  void Move(QWidget* widget, QPoint at) {
    fake->cursor = widget->mapToGlobal(at);
    QTest::mouseMove(widget, at);
  }
};
