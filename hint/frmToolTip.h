// The hint window: a borderless, topmost window that shows a one-line text
// just below the mouse pointer for a set time, without ever being activated.
// There is one instance for the whole program; its members work whether the
// window is loaded or not (using it while unloaded loads it first).
#pragma once

#include <QString>

#include "platform/Forms.h"

class frmToolTip : public forms::Form {
  Q_OBJECT
 public:
  frmToolTip();

  static void ShowToolTip(const QString& strToolTip);
  static int ShowTime();
  static void SetShowTime(int milliseconds);
  static bool ShowFlag();
  static void SetShowFlag(bool value);
  static int PositionX();
  static void SetPositionX(int pixels);
  static int PositionY();
  static void SetPositionY(int pixels);

 protected:
  void Form_Load() override;
};
