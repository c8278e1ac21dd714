// The camera window: the program's start-up and main window. It refuses a
// second instance, reads or makes the settings and catalogue files, shoots
// the subject program's screen, saves shots into the album and ends the
// program, offering first to save an unsaved shot.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>

#include "platform/Controls.h"
#include "platform/Forms.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;

class Form1 : public forms::Form {
  Q_OBJECT

 public:
  Form1();

  // Controls, as the window's design names them.
  forms::Button* Command1;   // "撮影"
  forms::Button* Command2;   // "保存"
  forms::Button* Command3;   // "終了"
  forms::Picture* Picture1;  // the preview
  QFrame* Frame1;
  QLabel* Label1;  // "写真 No."
  QLabel* Label2;  // the photo count
  QFrame* Frame2;
  QLabel* Label3;  // the status line
  QLabel* Label4;
  QLabel* Label5;
  forms::Picture* Image3;  // the mascot
  forms::Picture* Image1;  // camera beside the shoot button
  forms::Picture* Image2;  // floppy disk beside the save button
  QMenu* f;
  QAction* f_e;
  QMenu* e;
  QAction* e_s;
  QAction* e_h;
  QAction* sepa;
  QAction* e_a;
  QMenu* he;
  QAction* he_he;
  QAction* h_v;

  // While the preview holds a shot that has not been saved.
  bool ShotUnsaved = false;

  // The event handlers, in the order of the window's event table.
  void Form_Load() override;
  void Form_Unload() override;
  void Form_MouseMove();
  void Command1_Click();
  void Command1_MouseMove();
  void Command2_Click();
  void Command2_MouseMove();
  void Command3_Click();
  void Command3_MouseMove();
  void f_e_Click();
  void e_s_Click();
  void e_h_Click();
  void e_a_Click();
  void he_he_Click();
  void h_v_Click();

  void KeepWithoutDisplay() override;

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // What the steps of one shot share.
  struct ShotState {
    QImage before;  // the preview before the shot, given back when it gives up
    int clipboardWaits = 0;
  };

  void FirstStart();
  bool RetryWhileClipboardBusy(const std::function<void()>& step, ShotState& shot);
  bool ShotStopped(const QString& message);
  void SubjectMissing();
  void ShotGaveUp(const QImage& before);
  int WriteShot(int number);
  void AlbumFull();
};

// The fatal error message of the start-up and the shot.
[[noreturn]] void FatalError(int number);
