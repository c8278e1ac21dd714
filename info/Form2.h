// The camera help window: one drawn page explaining the camera window, with
// a close button at its lower right. Opened modeless from the camera window's
// help menu, with no owner, so it stands beside the program's other windows.
#pragma once

#include "platform/Controls.h"
#include "platform/Forms.h"

class Form2 : public forms::Form {
  Q_OBJECT

 public:
  Form2();

  forms::Button* Command1;  // "閉じる"
  forms::Picture* Image1;   // the help page

  void Command1_Click();
};
