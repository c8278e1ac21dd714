#include "hint/frmToolTip.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/Controls.h"
#include "platform/Desktop.h"

using platform::CurrentDesktop;

bool frmToolTip::showFlag_ = false;
int frmToolTip::showTime_ = 0;
int frmToolTip::offsetXTwips_ = 0;
int frmToolTip::offsetYPixels_ = 0;

namespace {

// Nearest whole number, a half to the even neighbour (the default rounding
// mode, which the program never changes), within 32 bits.
int RoundToInt(double value) {
  const double rounded = std::nearbyint(value);
  if (!(rounded > std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (!(rounded < std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(rounded);
}

}  // namespace

frmToolTip::frmToolTip() {
  setWindowTitle(QStringLiteral("ﾂｰﾙﾁｯﾌﾟ ｸﾗｽﾌｫｰﾑ"));
  // A tool window without border or title bar that stays on top and never
  // takes the focus. The window manager is kept out of it altogether: a
  // managed window would be pulled back onto the screen from its place off
  // it, listed in the taskbar and possibly given the focus.
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                 Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  SetInsideSize(3465, 1710);
  move(PxX(1665), PxY(1785));

  lblToolTip = new forms::Label(QStringLiteral("lblToolTip"), Inside());
  Place(lblToolTip, 0, 0, 780, 210);
  lblToolTip->setFrameStyle(QFrame::Box | QFrame::Plain);
  lblToolTip->setLineWidth(1);
  lblToolTip->setAutoFillBackground(true);
  QPalette colours = lblToolTip->palette();
  colours.setColor(QPalette::Window, QColor(255, 255, 192));
  colours.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::WindowText));
  lblToolTip->setPalette(colours);

  // The window takes its design size now, not only at its first show.
  layout()->activate();

  Timer1 = new QTimer(this);
  forms::Connect(Timer1, &QTimer::timeout, this, &frmToolTip::Timer1_Timer);
}

// ---- Load and unload ----------------------------------------------------------

void frmToolTip::Form_Load() {
  SetTop(-3000);
  SetLeft(-3000);
  // The desktop's tooltip colours, so hints follow the user's colour scheme.
  QPalette colours = lblToolTip->palette();
  colours.setColor(QPalette::Window, QApplication::palette().color(QPalette::ToolTipBase));
  colours.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::ToolTipText));
  lblToolTip->setPalette(colours);
  // Stored as they stand: the 24 is 24 pixels.
  showTime_ = 4000;
  offsetXTwips_ = 0;
  offsetYPixels_ = 24;
  CurrentDesktop().SetTopmostShow(this);
}

void frmToolTip::Form_Unload() { Timer1->stop(); }

// ---- The hint -----------------------------------------------------------------

void frmToolTip::ShowToolTip(const QString& strToolTip) {
  if (showFlag_) return;
  frmToolTip* form = forms::Load<frmToolTip>();
  if (strToolTip.isEmpty()) {
    form->hide();
    return;
  }
  form->ShowHint(strToolTip);
}

void frmToolTip::ShowHint(const QString& strToolTip) {
  auto& sys = CurrentDesktop();
  const QPoint pointer = sys.CursorPos();
  lblToolTip->setText(strToolTip);
  lblToolTip->adjustSize();
  // The window is exactly the bordered label.
  Inside()->setFixedSize(lblToolTip->size());
  layout()->activate();
  sizedToHint_ = true;
  SetLeft(pointer.x() * sys.TwipsPerPixelX() + offsetXTwips_);
  SetTop((pointer.y() + offsetYPixels_) * sys.TwipsPerPixelY());
  sys.ShowNoActivate(this);
  showFlag_ = true;
  // A time of zero or below takes the hint away at the next pass of the event loop.
  Timer1->setInterval(std::max(0, showTime_));
  Timer1->start();
}

void frmToolTip::Timer1_Timer() {
  hide();
  Timer1->stop();
}

// ---- The properties -------------------------------------------------------------

int frmToolTip::ShowTime() { return showTime_; }

void frmToolTip::SetShowTime(int milliseconds) { showTime_ = milliseconds; }

bool frmToolTip::ShowFlag() { return showFlag_; }

void frmToolTip::SetShowFlag(bool value) {
  showFlag_ = value;
  if (!value) forms::Load<frmToolTip>()->Dismiss();
}

void frmToolTip::Dismiss() {
  Timer1->stop();
  // Moved aside, not hidden. Before the first hint the window still has its
  // design size, which would hang onto the screen at -1000, -1000, so it goes
  // back to the load's place instead.
  const int aside = sizedToHint_ ? -1000 : -3000;
  SetTop(aside);
  SetLeft(aside);
}

int frmToolTip::PositionX() { return RoundToInt(offsetXTwips_ / CurrentDesktop().TwipsPerPixelX()); }

void frmToolTip::SetPositionX(int pixels) {
  offsetXTwips_ = RoundToInt(pixels * CurrentDesktop().TwipsPerPixelX());
}

int frmToolTip::PositionY() { return offsetYPixels_; }

void frmToolTip::SetPositionY(int pixels) { offsetYPixels_ = pixels; }
