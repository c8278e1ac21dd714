// A help window: one drawn page of explanations with a close button
// "閉じる" at its lower right, opened modeless with no owner, so it stands
// beside the program's other windows. The camera's and the album's help
// windows differ only in their sizes and their page.
#pragma once

#include <QRect>

#include "platform/Controls.h"
#include "platform/Forms.h"

class HelpWindow : public forms::Form {
  Q_OBJECT

 public:
  forms::Button* Command1;  // "閉じる"
  forms::Picture* Image1;   // the help page

  void Command1_Click();

 protected:
  // Sizes and places in twips, within the inside area.
  HelpWindow(QSize inside, QRect picture, const char* page, QRect button);
};
