#include "info/Form3.h"

#include <QIcon>
#include <QPointer>
#include <QTimer>

#include "platform/Desktop.h"
#include "store/Settings.h"

namespace {

forms::Picture* MakeImage(QWidget* parent, const char* resource) {
  auto* image = new forms::Picture(parent);
  image->SetPicture(QImage(QString::fromLatin1(resource)));
  return image;
}

}  // namespace

Form3::Form3() {
  setWindowTitle(QStringLiteral("バージョン情報"));
  setWindowIcon(QIcon(QStringLiteral(":/pictures/camera32.png")));
  // Fixed dialog border: a close box and nothing else; as a dialog it is not
  // listed in the taskbar.
  SetBorder(Border::FixedDialog);
  SetBackColor(Qt::white);
  QWidget* area = Inside();
  SetInsideSize(3810, 3030);

  // Made back to front: a later control stands in front of an earlier one.
  Image1 = MakeImage(area, ":/pictures/title.png");
  Place(Image1, 3660, 120, 3600, 1305);
  Image3 = MakeImage(area, ":/pictures/version.png");
  Place(Image3, 2460, -500, 1245, 390);
  Image4 = MakeImage(area, ":/pictures/credit.png");
  Place(Image4, -3000, 1300, 2940, 390);
  Command1 = new forms::Button(QStringLiteral("OK"), area);
  Place(Command1, 2160, 2160, 1515, 375);
  Command1->hide();

  Timer1 = new QTimer(this);
  Timer1->setInterval(5);
  forms::Connect(Timer1, &QTimer::timeout, this, &Form3::Timer1_Timer);
  forms::Connect(Command1, &QPushButton::clicked, this, &Form3::Command1_Click);
  Timer1->start();  // the timer runs from the load on
}

void Form3::DrawPictures() {
  Image1->move(PxX(Image1Left), PxY(Image1Top));
  Image3->move(PxX(Image3Left), PxY(Image3Top));
  Image4->move(PxX(Image4Left), PxY(Image4Top));
}

void Form3::Form_Load() {
  SetTop(AppSettings.VersionTop);
  SetLeft(AppSettings.VersionLeft);
  // A modal window out of sight would block the whole program.
  CentreWhenOffScreen();
  AnimationState = 0;
}

void Form3::Timer1_Timer() {
  // A tick left over after the window has gone finds nothing to move.
  if (IsUnloaded()) {
    Timer1->stop();
    return;
  }
  if (AnimationState == 0) Image1Left -= 100;
  if (AnimationState == 1) Image3Top += 100;
  if (AnimationState == 2) Image4Left += 400;
  DrawPictures();

  QPointer<Form3> self(this);
  platform::CurrentDesktop().DoEvents();
  // Closed during that pass: the tick ends without touching the window.
  if (!self || self->IsUnloaded()) return;

  if (Image1Left <= 220 && AnimationState == 0) AnimationState = 1;
  if (Image3Top >= 300 && AnimationState == 1) AnimationState = 2;
  if (Image4Left >= 300 && AnimationState == 2) AnimationState = 3;
  if (AnimationState == 3) {
    Timer1->stop();
    Command1->show();
  }
}

void Form3::Command1_Click() {
  AppSettings.VersionTop = platform::RoundToShort(Top());
  AppSettings.VersionLeft = platform::RoundToShort(Left());
  Unload();
}
