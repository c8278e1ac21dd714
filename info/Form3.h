// The version window: shown modal, it slides the title picture in from the
// right, the version picture from above and the credit picture from the left,
// one after another on a 5 ms timer, then offers its OK button, which
// remembers the window's position for the next opening.
#pragma once

#include <cstdint>

#include "platform/Controls.h"
#include "platform/Forms.h"

class QTimer;

class Form3 : public forms::Form {
  Q_OBJECT

 public:
  Form3();

  // Controls, front to back.
  forms::Button* Command1;  // "OK", shown when the animation is over
  forms::Picture* Image4;   // the credit
  forms::Picture* Image3;   // the version number
  forms::Picture* Image1;   // the program's name
  QTimer* Timer1;

  // 0 while the title slides in, 1 the version, 2 the credit, 3 when done.
  int16_t AnimationState = 0;

  // The pictures' positions in twips, kept exactly; each picture is drawn at
  // the nearest pixel.
  double Image1Left = 3660, Image1Top = 120;
  double Image3Left = 2460, Image3Top = -500;
  double Image4Left = -3000, Image4Top = 1300;

  // The event handlers, in the order of the window's event table.
  void Form_Load() override;
  void Timer1_Timer();
  void Command1_Click();

 private:
  void DrawPictures();
};
