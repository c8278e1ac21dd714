#include "hint/frmToolTip.h"

// Placeholder until the hint window is built: every member does nothing.
frmToolTip::frmToolTip() {}
void frmToolTip::Form_Load() {}
void frmToolTip::ShowToolTip(const QString&) {}
int frmToolTip::ShowTime() { return 0; }
void frmToolTip::SetShowTime(int) {}
bool frmToolTip::ShowFlag() { return false; }
void frmToolTip::SetShowFlag(bool) {}
int frmToolTip::PositionX() { return 0; }
void frmToolTip::SetPositionX(int) {}
int frmToolTip::PositionY() { return 0; }
void frmToolTip::SetPositionY(int) {}
