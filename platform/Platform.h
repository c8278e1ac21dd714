// What every part of the platform layer shares: the numbered failures, the
// end of the program, the message boxes' styles and answers, and the ending
// from outside. The services themselves are split by what the windows ask
// for: the desktop (Desktop.h), the screen (Screen.h) and the clipboard
// (Clipboard.h).
#pragma once

#include "platform/Errors.h"

namespace platform {

// Thrown through the running handler when the program ends, so the handler
// stops where it is. It never crosses Qt's event loop: every handler entry
// point catches it (see RunHandler in Forms.h).
struct ProgramEnded {};

// Message box styles and results.
enum : int {
  vbOKOnly = 0,
  vbCritical = 16,
  vbOKCancelQuestion = 33,
  vbYesNoQuestion = 36,
  vbExclamation = 48,
};
enum : int { vbOK = 1, vbCancel = 2, vbYes = 6, vbNo = 7 };

// The program has been asked to end from outside (a logout, a shutdown,
// Ctrl+C in a terminal). From then on no message box waits for the user:
// each gets at once the answer that keeps what the user made, Yes at the
// question whether to save a shot, Cancel at the one whether to delete a
// comment, and OK where OK is all there is.
bool EndingFromOutside();
void SetEndingFromOutside(bool ending = true);
int AnswerWithoutUser(int style);

// Rounds to the nearest whole number, a half to the even neighbour, and
// clamps to the 16-bit signed range (positions are stored in 16 bits).
short RoundToShort(double value);

}  // namespace platform
