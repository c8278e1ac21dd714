#include "platform/Forms.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QLayout>
#include <QMenuBar>
#include <algorithm>
#include <cmath>
#include <new>

#include "platform/Desktop.h"

namespace forms {

namespace {
std::vector<Form*>& Registry() {
  static std::vector<Form*> forms;
  return forms;
}

// Handlers running now, nested; and an ending from outside that waits for
// them to finish.
int handlerDepth = 0;
bool endPending = false;

void RunGuarded(const std::function<void()>& body);

// Newest first: dialogs and help windows, then the main window, whose
// unload ends the program.
void CloseEveryWindow() {
  std::vector<QPointer<Form>> forms(Registry().rbegin(), Registry().rend());
  for (const QPointer<Form>& form : forms) {
    ++handlerDepth;
    RunGuarded([form] {
      if (form && !form->IsUnloaded()) form->CloseFromOutside();
    });
    --handlerDepth;
  }
  ++handlerDepth;
  RunGuarded([] { platform::CurrentDesktop().EndProgram(); });
  --handlerDepth;
}

QString FailureDescription(int number) {
  switch (number) {
    case platform::errOverflow:
      return QStringLiteral("数値が範囲を超えています");
    case platform::errTypeMismatch:
      return QStringLiteral("数値ではない値があります");
    case platform::errBadFileName:
      return QStringLiteral("ファイル名が正しくありません");
    case platform::errFileNotFound:
      return QStringLiteral("ファイルが見つかりません");
    case platform::errFileExists:
      return QStringLiteral("同じ名前のファイルがあります");
    case platform::errDeviceIO:
      return QStringLiteral("読み書きに失敗しました");
    case platform::errDiskFull:
      return QStringLiteral("ディスクの空き容量が足りません");
    case platform::errPastEnd:
      return QStringLiteral("ファイルが途中で終わっています");
    case platform::errPermission:
      return QStringLiteral("書き込みが許可されていません");
    case platform::errPathFileAccess:
      return QStringLiteral("ファイルまたはフォルダにアクセスできません");
    case platform::errPathNotFound:
      return QStringLiteral("フォルダが見つかりません");
    case platform::errClipboard:
      return QStringLiteral("クリップボードを開けません");
    default:
      return QStringLiteral("予期しないエラーです");
  }
}
}  // namespace

QString UnhandledFailureText(int number) {
  return QStringLiteral("エラーが発生したため、終了します。\r") + FailureDescription(number) +
         QStringLiteral("（エラー番号： %1）").arg(number);
}

QString SaveFailureText(int number) {
  return QStringLiteral("写真を保存できませんでした。\r") + FailureDescription(number) +
         QStringLiteral("（エラー番号： %1）").arg(number);
}

QString WriteFailureText(int number) {
  return QStringLiteral("ファイルを書き込めませんでした。\r") + FailureDescription(number) +
         QStringLiteral("（エラー番号： %1）").arg(number);
}

void EndFromOutside() {
  if (endPending) return;
  platform::SetEndingFromOutside();
  // A modal window's loop returns once it has closed, so the handler that
  // showed it can go on to its end.
  std::vector<QPointer<Form>> forms(Registry().rbegin(), Registry().rend());
  for (const QPointer<Form>& form : forms) {
    if (form && form->modalLoop_ && !form->IsUnloaded())
      RunHandler([form] {
        if (form && !form->IsUnloaded()) form->CloseFromOutside();
      });
  }
  if (handlerDepth > 0) {
    endPending = true;
    return;
  }
  CloseEveryWindow();
}

void KeepWithoutDisplay() {
  std::vector<QPointer<Form>> forms(Registry().rbegin(), Registry().rend());
  for (const QPointer<Form>& form : forms) {
    try {
      if (form && !form->IsUnloaded()) form->KeepWithoutDisplay();
    } catch (...) {
      // Best effort: the next window still writes what it can.
    }
  }
}

void RunHandler(const std::function<void()>& body) {
  ++handlerDepth;
  RunGuarded(body);
  --handlerDepth;
  if (handlerDepth == 0 && endPending) {
    endPending = false;
    CloseEveryWindow();
  }
}

namespace {
void RunGuarded(const std::function<void()>& body) {
  int failure = 0;
  try {
    body();
    return;
  } catch (const platform::ProgramEnded&) {
    return;
  } catch (const platform::Failure& f) {
    failure = f.number;
  } catch (const std::bad_alloc&) {
    failure = 7;  // out of memory
  }
  try {
    auto& sys = platform::CurrentDesktop();
    sys.MsgBox(UnhandledFailureText(failure), platform::vbExclamation, sys.ExeName());
    sys.EndProgram();
  } catch (const platform::ProgramEnded&) {
  } catch (const platform::Failure&) {
  }
}
}  // namespace

Form::Form() : inside_(new QWidget(this)) {
  setCentralWidget(inside_);
  setAttribute(Qt::WA_DeleteOnClose, false);
  inside_->setMouseTracking(true);
}

// Covers a form deleted without Unload. After Unload or DestroyAll the slot function is empty and
// Forget finds nothing to remove.
Form::~Form() {
  detail::Forget(this);
  if (releaseSlot_) releaseSlot_();
}

int Form::PxX(double twips) {
  return static_cast<int>(std::lround(twips / platform::CurrentDesktop().TwipsPerPixelX()));
}
int Form::PxY(double twips) {
  return static_cast<int>(std::lround(twips / platform::CurrentDesktop().TwipsPerPixelY()));
}

QPoint Form::OuterPos() const {
  if (!everShown_ && hasPendingOuter_) return pendingOuter_;
  // Qt knows the frame of most shown windows; where it does not, the frame's
  // extents are taken off the inside.
  const QRect frame = frameGeometry();
  if (frame != geometry()) return frame.topLeft();
  const QMargins extents = platform::CurrentDesktop().FrameMargins(const_cast<Form*>(this));
  return geometry().topLeft() - QPoint(extents.left(), extents.top());
}

void Form::MoveOuter(QPoint outer) {
  if (everShown_) {
    move(outer);  // a shown window moves by its outer frame
    return;
  }
  // Not yet shown: the window system takes the position for the inside of
  // the frame, so the frame's own extents are added.
  pendingOuter_ = outer;
  hasPendingOuter_ = true;
  const QMargins frame = platform::CurrentDesktop().FrameMargins(this);
  move(outer + QPoint(frame.left(), frame.top()));
}

void Form::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  everShown_ = true;
}

double Form::Left() const { return OuterPos().x() * platform::CurrentDesktop().TwipsPerPixelX(); }
double Form::Top() const { return OuterPos().y() * platform::CurrentDesktop().TwipsPerPixelY(); }
void Form::SetLeft(double twips) { MoveOuter(QPoint(PxX(twips), OuterPos().y())); }
void Form::SetTop(double twips) { MoveOuter(QPoint(OuterPos().x(), PxY(twips))); }

QSize Form::OuterPixels() {
  const QMargins frame = platform::CurrentDesktop().FrameMargins(this);
  int menu = 0;
  if (QMenuBar* bar = qobject_cast<QMenuBar*>(menuWidget())) menu = bar->sizeHint().height();
  return QSize(inside_->width() + frame.left() + frame.right(),
               inside_->height() + menu + frame.top() + frame.bottom());
}

double Form::OuterWidth() { return OuterPixels().width() * platform::CurrentDesktop().TwipsPerPixelX(); }

double Form::OuterHeight() { return OuterPixels().height() * platform::CurrentDesktop().TwipsPerPixelY(); }

void Form::CentreWhenOffScreen() {
  auto& sys = platform::CurrentDesktop();
  const QSize outer = OuterPixels();
  // The title bar is what the user takes the window by; without a frame the
  // window's top row stands for it.
  const int titleHeight = std::max(sys.FrameMargins(this).top(), 1);
  const QRect titleBar(OuterPos(), QSize(outer.width(), titleHeight));
  const std::vector<QRect> screens = sys.Screens();
  for (const QRect& screen : screens)
    if (screen.intersects(titleBar)) return;
  if (screens.empty()) return;
  const QRect primary = screens.front();
  MoveOuter(primary.topLeft() +
            QPoint((primary.width() - outer.width()) / 2, (primary.height() - outer.height()) / 2));
}

void Form::SetInsideSize(int widthTwips, int heightTwips) {
  inside_->setFixedSize(PxX(widthTwips), PxY(heightTwips));
  // The window now follows its layout's size hint, the fixed inside plus any menu bar, and cannot
  // be resized.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void Form::SetBorder(Border border) {
  if (border == Border::FixedSingle)
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  else
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
}

void Form::SetBackColor(const QColor& color) {
  QPalette p = palette();
  p.setColor(QPalette::Window, color);
  setPalette(p);
  setAutoFillBackground(true);
}

void Form::Place(QWidget* control, int left, int top, int width, int height) {
  control->setGeometry(PxX(left), PxY(top), PxX(width), PxY(height));
}

void Form::TakesNoPart(QWidget* control) { control->setAttribute(Qt::WA_NoMousePropagation); }

void Form::RunLoad() {
  if (loaded_) return;
  // Set before Form_Load, so a load that asks for its own window again does not run twice.
  loaded_ = true;
  Form_Load();
}

void Form::Unload() {
  if (unloaded_ || unloading_) return;
  unloading_ = true;
  cancelUnload_ = false;
  Form_Unload();
  unloading_ = false;
  if (cancelUnload_) {
    cancelUnload_ = false;
    return;
  }
  unloaded_ = true;
  if (releaseSlot_) releaseSlot_();
  releaseSlot_ = nullptr;
  detail::Forget(this);
  if (modalLoop_) modalLoop_->quit();
  hide();
  deleteLater();
}

void Form::closeEvent(QCloseEvent* event) {
  // The window system's close (the close box) runs the unload; the window
  // then goes away through Unload, never through Qt's own close.
  event->ignore();
  if (unloaded_ || unloading_) return;
  QPointer<Form> self(this);
  RunHandler([self] {
    if (self) self->Unload();
  });
}

void ShowModal(Form* form) {
  // No one is there to answer a dialog now: it closes as the ending closes it.
  if (platform::EndingFromOutside()) {
    form->CloseFromOutside();
    return;
  }
  QPointer<Form> guard(form);
  QEventLoop loop;
  form->modalLoop_ = &loop;
  form->setWindowModality(Qt::ApplicationModal);
  form->show();
  form->raise();
  form->activateWindow();
  if (!form->IsUnloaded()) loop.exec();
  if (guard) guard->modalLoop_ = nullptr;
}

void DestroyAll() {
  endPending = false;
  std::vector<Form*> forms = Registry();
  for (Form* form : forms) {
    form->unloaded_ = true;
    if (form->releaseSlot_) form->releaseSlot_();
    form->releaseSlot_ = nullptr;
    if (form->modalLoop_) form->modalLoop_->quit();
    form->hide();
    form->deleteLater();
  }
  Registry().clear();
}

// A copy, so callers may unload windows while walking it; the pointers themselves are not owned.
std::vector<Form*> LoadedForms() { return Registry(); }

namespace detail {
void Register(Form* form) { Registry().push_back(form); }
void Forget(Form* form) {
  auto& forms = Registry();
  forms.erase(std::remove(forms.begin(), forms.end(), form), forms.end());
}
}  // namespace detail

}  // namespace forms
