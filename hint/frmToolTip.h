// The hint window: a borderless, topmost window that shows a one-line text
// just below the mouse pointer for a set time, without ever being activated.
// There is one instance for the whole program; its members work whether the
// window is loaded or not (using it while unloaded loads it first).
#pragma once

#include <QString>

#include "platform/Forms.h"

class QLabel;
class QTimer;

class frmToolTip : public forms::Form {
  Q_OBJECT
 public:
  frmToolTip();

  // The public members, in the order of the class's interface. ShowFlag
  // survives every unload and no load resets it; ShowTime and the two
  // offsets take the load's values again at each load.
  static int ShowTime();
  static void ShowToolTip(const QString& strToolTip);
  static void SetShowTime(int milliseconds);
  static bool ShowFlag();
  static void SetShowFlag(bool value);
  // The horizontal offset, read and written in pixels, kept in twips.
  static int PositionX();
  static void SetPositionX(int pixels);
  // The vertical offset, in pixels both ways.
  static int PositionY();
  static void SetPositionY(int pixels);

  // Controls, as the window's design names them.
  QLabel* lblToolTip;
  QTimer* Timer1;

  // The window's own events.
  void Form_Load() override;
  void Form_Unload() override;
  void Timer1_Timer();

 private:
  void ShowHint(const QString& strToolTip);
  void Dismiss();

  // False until the first hint of this load sizes the window to its label.
  bool sizedToHint_ = false;

  static bool showFlag_;
  static int showTime_;
  static int offsetXTwips_;
  static int offsetYPixels_;
};
