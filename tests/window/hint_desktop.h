// The desktop double of the hint tests: the platform double that also notes,
// at each show of a window, where it stood and how big it was, and that
// starts every test as a fresh program with no hint shown yet.
#pragma once

#include <QCoreApplication>
#include <QWidget>
#include <memory>
#include <vector>

#include "FakePlatform.h"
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
    platform::SetPlatform(std::move(desk));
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
