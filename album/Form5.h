// The comment dialog: one line of text for the comment of a photo, with OK
// and CANCEL. It hands the comment over in SharedState.EditComment.
#pragma once

#include "platform/Controls.h"
#include "platform/Forms.h"

class QLineEdit;

class Form5 : public forms::Form {
  Q_OBJECT

 public:
  Form5();

  QLineEdit* Text1;
  forms::Button* Command1;  // "OK"
  forms::Button* Command2;  // "CANCEL"

  // The event handlers, in the order of the window's event table.
  void Form_Load() override;
  void Text1_KeyPress(int keyAscii);
  void Command1_Click();
  void Command2_Click();

  // Ending from outside, the text typed so far is kept as OK keeps it.
  void CloseFromOutside() override;
  // Without a display, the text is handed over as OK hands it over.
  void KeepWithoutDisplay() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};
