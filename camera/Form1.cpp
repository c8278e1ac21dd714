#include "camera/Form1.h"

#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <cstdio>
#include <functional>

#include "album/Form4.h"
#include "hint/frmToolTip.h"
#include "info/Form2.h"
#include "info/Form3.h"
#include "platform/Clipboard.h"
#include "platform/Desktop.h"
#include "platform/Screen.h"
#include "shared/Shared.h"
#include "store/Bitmap.h"
#include "store/Catalogue.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"

using platform::CurrentDesktop;
using platform::Failure;

namespace {

const char* const kSubjectTitle = "トゥル";
// Serves both as the window title set in the constructor and as the name step 10 of the shot
// activates, so the two uses must stay equal.
const char* const kOwnTitle = "ソモリナ";

// Bounds the shot sets itself: presses of PrintScreen without a picture, and
// waits for a clipboard another program holds.
constexpr int kMaxPresses = 50;
constexpr int kMaxClipboardWaits = 100;
// The highest photo number a 16-bit count can give.
constexpr int kLastPhotoNumber = 32767;

QLabel* MakeLabel(QWidget* parent, const QString& text) {
  auto* label = new forms::Label(text, parent);
  label->setAttribute(Qt::WA_NoMousePropagation);
  return label;
}

QFrame* MakeFrame(QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setFrameShape(QFrame::Box);
  frame->setFrameShadow(QFrame::Sunken);
  frame->setAttribute(Qt::WA_NoMousePropagation);
  return frame;
}

forms::Picture* MakeImage(QWidget* parent, const char* resource) {
  auto* image = new forms::Picture(parent);
  image->SetPicture(QImage(QString::fromLatin1(resource)));
  return image;
}

// How often a save looks for the next number when other files took its
// number meanwhile.
constexpr int kMaxTakenNumbers = 100;

}  // namespace

void FatalError(int number) {
  auto& sys = CurrentDesktop();
  sys.MsgBox(QStringLiteral("エラー発生　エラー番号：") + NumberText(number), platform::vbExclamation,
             sys.ExeName());
  sys.EndProgram();
  throw platform::ProgramEnded{};  // EndProgram never returns
}

Form1::Form1() {
  setWindowTitle(QString::fromUtf8(kOwnTitle));
  setWindowIcon(QIcon(QStringLiteral(":/pictures/camera32.png")));
  SetBorder(Border::FixedSingle);
  QWidget* area = Inside();
  SetInsideSize(4350, 4980);

  Label5 = MakeLabel(area, QString());
  Place(Label5, 1140, 3180, 3075, 1695);
  Label5->setAutoFillBackground(true);
  QPalette black = Label5->palette();
  black.setColor(QPalette::Window, Qt::black);
  Label5->setPalette(black);

  Command1 = new forms::Button(QStringLiteral("撮影"), area);
  Place(Command1, 3240, 600, 915, 375);
  Command2 = new forms::Button(QStringLiteral("保存"), area);
  Place(Command2, 3240, 1980, 915, 375);
  Command2->setEnabled(false);
  Command3 = new forms::Button(QStringLiteral("終了"), area);
  Place(Command3, 3060, 2520, 1095, 375);

  Picture1 = new forms::Picture(area);
  Picture1->setFrameShape(QFrame::Panel);
  Picture1->setFrameShadow(QFrame::Sunken);
  Picture1->setLineWidth(2);
  Place(Picture1, 120, 120, 2130, 2790);
  Picture1->SetCentred(true);
  Picture1->SetPicture(QImage(QStringLiteral(":/pictures/card.png")));

  Frame1 = MakeFrame(area);
  Place(Frame1, 2640, 1260, 1515, 555);
  Label1 = MakeLabel(Frame1, QStringLiteral("写真 No."));
  Place(Label1, 60, 240, 735, 255);
  Label2 = MakeLabel(Frame1, QStringLiteral("0"));
  Place(Label2, 780, 240, 675, 195);

  Frame2 = MakeFrame(area);
  Place(Frame2, 2340, 60, 1875, 435);
  Label3 = MakeLabel(Frame2, QString());
  Place(Label3, 120, 180, 1635, 195);

  Label4 = MakeLabel(area, QStringLiteral("撮影中は、キーボードを打ったり、マウスをクリックしないでね。"));
  Place(Label4, 1440, 3720, 2655, 735);
  Label4->setWordWrap(true);
  QFont warning(QStringLiteral("ＭＳ Ｐゴシック"));
  warning.setPointSizeF(11.25);
  warning.setBold(true);
  Label4->setFont(warning);
  QPalette whiteOnBlack = Label4->palette();
  whiteOnBlack.setColor(QPalette::WindowText, Qt::white);
  whiteOnBlack.setColor(QPalette::Window, Qt::black);
  Label4->setPalette(whiteOnBlack);
  Label4->setAutoFillBackground(true);

  Image3 = MakeImage(area, ":/pictures/mascot.png");
  Place(Image3, 120, 3180, 1050, 1695);
  Image1 = MakeImage(area, ":/pictures/camera32.png");
  Place(Image1, 2700, 480, 480, 480);
  Image2 = MakeImage(area, ":/pictures/floppy32.png");
  Place(Image2, 2640, 1860, 480, 480);
  // Label4 and the mascot stand in front of the black panel.
  Label4->raise();
  Image3->raise();
  Command1->raise();
  Command2->raise();
  Command3->raise();

  setTabOrder(Command1, Command2);
  setTabOrder(Command2, Command3);
  Command1->setFocus();

  QMenuBar* bar = menuBar();
  f = bar->addMenu(QStringLiteral("ファイル(&F)"));
  f_e = f->addAction(QStringLiteral("終了(&X)"));
  e = bar->addMenu(QStringLiteral("編集(&E)"));
  e_s = e->addAction(QStringLiteral("撮影(&G)"));
  e_h = e->addAction(QStringLiteral("保存(&S)"));
  sepa = e->addSeparator();
  e_a = e->addAction(QStringLiteral("アルバム表示(&A)"));
  he = bar->addMenu(QStringLiteral("ヘルプ(&H)"));
  he_he = he->addAction(QStringLiteral("ヘルプ【取扱説明書】(&P)"));
  h_v = he->addAction(QStringLiteral("バージョン情報(&V)"));

  forms::Connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
  forms::Connect(Command1, &forms::Button::mouseMoved, this, &Form1::Command1_MouseMove);
  forms::Connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
  forms::Connect(Command2, &forms::Button::mouseMoved, this, &Form1::Command2_MouseMove);
  forms::Connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
  forms::Connect(Command3, &forms::Button::mouseMoved, this, &Form1::Command3_MouseMove);
  forms::Connect(f_e, &QAction::triggered, this, &Form1::f_e_Click);
  forms::Connect(e_s, &QAction::triggered, this, &Form1::e_s_Click);
  forms::Connect(e_h, &QAction::triggered, this, &Form1::e_h_Click);
  forms::Connect(e_a, &QAction::triggered, this, &Form1::e_a_Click);
  forms::Connect(he_he, &QAction::triggered, this, &Form1::he_he_Click);
  forms::Connect(h_v, &QAction::triggered, this, &Form1::h_v_Click);
  area->installEventFilter(this);
}

// Mouse moves over the inside area arrive here because the constructor installs this form as the
// area's filter. They take the hint down and go no further; everything else passes to the base
// class.
bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Inside() && event->type() == QEvent::MouseMove) {
    forms::RunHandler([this] { Form_MouseMove(); });
    return true;
  }
  return forms::Form::eventFilter(watched, event);
}

// Accepts moves that reach the window itself and does nothing more, so they neither change the
// hint nor reach the base class.
void Form1::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

// ---- Load and unload --------------------------------------------------------

void Form1::Form_Load() {
  auto& sys = CurrentDesktop();
  ShotUnsaved = false;
  if (sys.PrevInstance()) {
    sys.MsgBox(QStringLiteral("「ソモリナ」は複数起動できません。"), platform::vbOKOnly,
               QStringLiteral("注意"));
    sys.EndProgram();
  }
  try {
    forms::Load<frmToolTip>();
    try {
      ReadSettings();
    } catch (const Failure& failure) {
      if (failure.number != platform::errFileNotFound) throw;
      FirstStart();
    }
    // Counted afresh from the catalogue and the album folder: the stored
    // count may be behind (a program that died after a save) or beyond them
    // (a hand edit), and neither may make a save replace a photo.
    SharedState.PhotoCount = CountPhotos();
    AppSettings.SavedCount = SharedState.PhotoCount;
    Label2->setText(NumberText(SharedState.PhotoCount));
    SetTop(AppSettings.CameraTop);
    SetLeft(AppSettings.CameraLeft);
    CentreWhenOffScreen();
  } catch (const Failure& failure) {
    FatalError(failure.number);
  }
}

void Form1::FirstStart() {
  auto& sys = CurrentDesktop();
  AppSettings.SavedCount = 0;
  // Centred on the primary screen, wherever it stands on the desktop.
  const QRect screen = sys.Screens().front();
  AppSettings.CameraLeft = platform::RoundToShort(
      screen.left() * sys.TwipsPerPixelX() + (screen.width() * sys.TwipsPerPixelX() - OuterWidth()) / 2.0);
  AppSettings.CameraTop = platform::RoundToShort(
      screen.top() * sys.TwipsPerPixelY() + (screen.height() * sys.TwipsPerPixelY() - OuterHeight()) / 2.0);
  AppSettings.AlbumLeft = 600;
  AppSettings.AlbumTop = 450;
  AppSettings.VersionLeft = 1110;
  AppSettings.VersionTop = 1170;
  AppSettings.AlbumPage = 0;
  // A catalogue or photos that outlived the settings file: numbering goes on
  // after them.
  AppSettings.SavedCount = CountPhotos();
  try {
    WriteSettings();
    CreateCatalogue();
  } catch (const Failure& failure) {
    sys.MsgBox(forms::UnhandledFailureText(failure.number), platform::vbExclamation, sys.ExeName());
    sys.EndProgram();
  }
}

void Form1::Form_Unload() {
  auto& sys = CurrentDesktop();
  if (ShotUnsaved) {
    const int answer = sys.MsgBox(QStringLiteral("最後に撮影した写真が保存されていません。\r"
                                                 "保存してから、終了しますか。"),
                                  platform::vbYesNoQuestion, QStringLiteral("確認"));
    if (answer == platform::vbYes) {
      QPointer<Form1> self(this);
      Command2_Click();
      if (!self) return;
      // A save that failed keeps the shot: the window stays, as after Cancel.
      if (ShotUnsaved) {
        CancelUnload();
        return;
      }
    }
  }
  AppSettings.SavedCount = SharedState.PhotoCount;
  AppSettings.CameraTop = platform::RoundToShort(Top());
  AppSettings.CameraLeft = platform::RoundToShort(Left());
  WriteSettings();  // a failure here has no handling of its own
  forms::Unload<frmToolTip>();
  if (SharedState.CameraExitMode != ExitMode::SwitchWindow) sys.EndProgram();
}

// The display is gone: the count is stored as the unload stores it. The
// window's place stays as last read (asking where it stands needs the
// display), and an unsaved shot cannot be saved without running the event
// loop; a failure can only be told on the standard error.
void Form1::KeepWithoutDisplay() {
  AppSettings.SavedCount = SharedState.PhotoCount;
  try {
    WriteSettings();
  } catch (const Failure& failure) {
    std::fprintf(stderr, "%s\n", qUtf8Printable(forms::WriteFailureText(failure.number)));
  }
}

// ---- Hints ------------------------------------------------------------------

void Form1::Form_MouseMove() { frmToolTip::SetShowFlag(false); }

// Sets the text before raising the flag, as the other two buttons do. Form_MouseMove lowers the
// flag when the pointer is back over the bare area.
void Form1::Command1_MouseMove() {
  frmToolTip::ShowToolTip(QStringLiteral("撮影します"));
  frmToolTip::SetShowFlag(true);
}

void Form1::Command2_MouseMove() {
  frmToolTip::ShowToolTip(QStringLiteral("撮影した写真を保存"));
  frmToolTip::SetShowFlag(true);
}

void Form1::Command3_MouseMove() {
  frmToolTip::ShowToolTip(QStringLiteral("ソフトを終了"));
  frmToolTip::SetShowFlag(true);
}

// ---- The shot -----------------------------------------------------------------

// Runs one step of the shot that asks the desktop for something. While
// another program holds the clipboard open (521), the step runs again from
// its start after a pass of the event loop, up to kMaxClipboardWaits times in
// the whole shot. false when the shot ends here: it gave up, the subject
// window is missing (5), or the window went away meanwhile; any other failure
// is fatal.
bool Form1::RetryWhileClipboardBusy(const std::function<void()>& step, ShotState& shot) {
  auto& sys = CurrentDesktop();
  QPointer<Form1> self(this);
  for (;;) {
    try {
      step();
      return true;
    } catch (const Failure& failure) {
      if (failure.number == platform::errInvalidCall) {
        SubjectMissing();
        return false;
      }
      if (failure.number != platform::errClipboard) FatalError(failure.number);
      if (++shot.clipboardWaits > kMaxClipboardWaits) {
        ShotGaveUp(shot.before);
        return false;
      }
      sys.DoEvents();
      if (!self || IsUnloaded()) return false;
    }
  }
}

void Form1::Command1_Click() {
  auto& sys = CurrentDesktop();
  QPointer<Form1> self(this);
  // The rest of the shot stops when a pass of the event loop unloaded the window.
  auto gone = [&self] { return !self || self->IsUnloaded(); };
  ShotState shot{Picture1->picture()};
  auto step = [&](const std::function<void()>& action) { return RetryWhileClipboardBusy(action, shot); };

  Command1->setEnabled(false);
  e_s->setEnabled(false);
  Label3->setText(QStringLiteral("撮影中"));
  if (!step([&] { platform::CurrentScreen().AppActivate(QString::fromUtf8(kSubjectTitle)); })) return;
  // PrintScreen is pressed again until the clipboard holds a picture.
  int presses = 0;
  for (;;) {
    if (!step([&] {
          ++presses;
          platform::CurrentScreen().PressPrintScreen();
        }))
      return;
    if (!step([&] { sys.DoEvents(); }) || gone()) return;
    if (!step([&] { Picture1->SetPicture(platform::CurrentClipboard().Image()); })) return;
    if (Picture1->HasPicture()) break;
    if (presses >= kMaxPresses) return ShotGaveUp(shot.before);
  }
  if (!step([&] { platform::CurrentScreen().AppActivate(QString::fromUtf8(kOwnTitle)); })) return;
  if (!step([&] { platform::CurrentClipboard().Clear(); })) return;
  Label3->setText(QString());
  ShotUnsaved = true;
  Command2->setEnabled(true);
  Command1->setEnabled(true);
  e_s->setEnabled(true);
}

// Tells why the shot stopped and makes the shot ready to be tried again;
// false when the window went away while the message was up.
bool Form1::ShotStopped(const QString& message) {
  auto& sys = CurrentDesktop();
  QPointer<Form1> self(this);
  sys.MsgBox(message, platform::vbExclamation, sys.ExeName());
  if (!self || IsUnloaded()) return false;
  Label3->setText(QString());
  Command1->setEnabled(true);
  e_s->setEnabled(true);
  return true;
}

void Form1::SubjectMissing() {
  ShotStopped(
      QStringLiteral("トゥルミンが起動していません。\r"
                     "起動してから、『撮影』ボタンをクリックして下さい。"));
}

void Form1::ShotGaveUp(const QImage& before) {
  if (!ShotStopped(QStringLiteral("画面を撮影できませんでした。\r"
                                  "もう一度『撮影』ボタンをクリックして下さい。")))
    return;
  // The preview gets back what it showed, so an unsaved shot can still be saved.
  Picture1->SetPicture(before);
}

void Form1::e_s_Click() { Command1_Click(); }

// ---- The save -----------------------------------------------------------------

namespace {

QString PhotoFileName(int number) { return QStringLiteral("pic%1.pal").arg(number); }

// Runs `step`; a failure 75 (a path that exists but cannot be used that way)
// is passed over, any other goes on up.
void PassOverPathAccess(const std::function<void()>& step) {
  try {
    step();
  } catch (const Failure& failure) {
    if (failure.number != platform::errPathFileAccess) throw;
  }
}

}  // namespace

void Form1::Command2_Click() {
  auto& sys = CurrentDesktop();
  QPointer<Form1> self(this);
  Label3->setText(QStringLiteral("保存中"));
  sys.DoEvents();
  if (!self || IsUnloaded()) return;

  int number = SharedState.PhotoCount;
  try {
    // The folder is there after the first save.
    PassOverPathAccess(MakeAlbumFolder);
    if (!Picture1->HasPicture() || !ShotUnsaved) {
      Label3->setText(QString());
      return;
    }
    // The count cannot go higher: refuse before anything is written.
    if (number >= kLastPhotoNumber) return AlbumFull();
    number = WriteShot(number);
    if (number < 0) return;
    AppendCatalogueRow(AlbumEntry{PhotoFileName(number), sys.ShortDate(), QString()});
  } catch (const Failure& failure) {
    // Until the row is written the photo is not saved: the user is told, and
    // the shot stays to be saved again. The picture and the row are never
    // passed over: a photo without its file or a row for a picture never
    // written must not come of it.
    sys.MsgBox(forms::SaveFailureText(failure.number), platform::vbExclamation, sys.ExeName());
    if (self && !IsUnloaded()) Label3->setText(QString());
    return;
  }
  ShotUnsaved = false;
  Command2->setEnabled(false);
  Label3->setText(QStringLiteral("保存完了 No.") + NumberText(number));
  SharedState.PhotoCount = static_cast<int16_t>(SharedState.PhotoCount + 1);
  Label2->setText(NumberText(SharedState.PhotoCount));
  // The preview shows the camera again; without its picture it keeps the shot.
  const QImage camera = LoadPictureFile(ProgramPath(kCameraPicture));
  if (!camera.isNull()) Picture1->SetPicture(camera);
}

// Written whole under a temporary name, then put in place only where no file
// has the name: a photo is never replaced. A number taken by a file since the
// load moves the count past it. The number written; -1 when the album filled
// up first.
int Form1::WriteShot(int number) {
  for (int taken = 0;; ++taken) {
    try {
      WriteBitmapFile(ProgramPath(kAlbumFolderPath) + PhotoFileName(number), Picture1->picture());
      return number;
    } catch (const Failure& failure) {
      if (failure.number != platform::errFileExists || taken >= kMaxTakenNumbers) throw;
    }
    number = std::max<int>(CountPhotos(), number + 1);
    SharedState.PhotoCount = static_cast<int16_t>(std::min(number, kLastPhotoNumber));
    Label2->setText(NumberText(SharedState.PhotoCount));
    if (number >= kLastPhotoNumber) {
      AlbumFull();
      return -1;
    }
  }
}

void Form1::AlbumFull() {
  auto& sys = CurrentDesktop();
  QPointer<Form1> self(this);
  sys.MsgBox(QStringLiteral("アルバムがいっぱいのため、これ以上保存できません。"), platform::vbExclamation,
             sys.ExeName());
  if (self && !IsUnloaded()) Label3->setText(QString());
}

void Form1::e_h_Click() { Command2_Click(); }

// ---- Exit ---------------------------------------------------------------------

void Form1::Command3_Click() {
  SharedState.CameraExitMode = ExitMode::ExitButton;
  Unload();
  if (!IsUnloaded()) {
    SharedState.CameraExitMode = ExitMode::Close;
    return;  // the shot could not be saved and stays
  }
  CurrentDesktop().EndProgram();
}

void Form1::f_e_Click() {
  Unload();
  if (!IsUnloaded()) return;
  CurrentDesktop().EndProgram();
}

// ---- Other windows ------------------------------------------------------------

void Form1::e_a_Click() {
  SharedState.CameraExitMode = ExitMode::SwitchWindow;
  forms::Show<Form4>();
  QPointer<Form1> self(this);
  Unload();
  SharedState.CameraExitMode = ExitMode::Close;
  if (self && !IsUnloaded()) {
    // The shot could not be saved and stays: the album makes way again.
    SharedState.AlbumExitMode = ExitMode::SwitchWindow;
    forms::Unload<Form4>();
    SharedState.AlbumExitMode = ExitMode::Close;
  }
}

void Form1::he_he_Click() { forms::Show<Form2>(); }

void Form1::h_v_Click() { forms::ShowModal<Form3>(); }
