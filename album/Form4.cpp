#include "album/Form4.h"

#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "album/Form5.h"
#include "camera/Form1.h"
#include "hint/frmToolTip.h"
#include "info/Form3.h"
#include "info/Form6.h"
#include "platform/Desktop.h"
#include "shared/Shared.h"
#include "store/Bitmap.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/Text.h"

using platform::CurrentDesktop;
using platform::Failure;

namespace {

// Slot placement: the column's left edges and the line's top edges.
constexpr int kFrameLeft[4] = {120, 2400, 4680, 6960};
constexpr int kDateLeft[4] = {1080, 3360, 5640, 7920};
constexpr int kFrameTop[2] = {60, 3540};
constexpr int kNumberTop[2] = {2820, 6300};
constexpr int kCommentTop[2] = {3120, 6600};

// The highest page a 16-bit page number can reach.
constexpr int kLastPage = 32767;

QLabel* MakeLabel(QWidget* parent, Qt::Alignment alignment) {
  auto* label = new forms::Label(QString(), parent, alignment);
  label->setTextFormat(Qt::PlainText);
  label->setAttribute(Qt::WA_NoMousePropagation);
  return label;
}

forms::Picture* MakeImage(QWidget* parent, const char* resource) {
  auto* image = new forms::Picture(parent);
  image->SetPicture(QImage(QString::fromLatin1(resource)));
  return image;
}

QFont SlotFont(double points, bool italic, bool bold) {
  QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
  font.setPointSizeF(points);
  font.setItalic(italic);
  font.setBold(bold);
  return font;
}

}  // namespace

bool IsPlainFileName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

Form4::Form4() {
  setWindowTitle(QStringLiteral("アルバム"));
  setWindowIcon(QIcon(QStringLiteral(":/pictures/album32.png")));
  SetBorder(Border::FixedSingle);
  QWidget* area = Inside();
  SetInsideSize(10305, 7050);

  Timer1 = new QTimer(this);
  Timer1->setInterval(1);

  const QFont numberFont = SlotFont(11.25, true, false);
  const QFont dateFont = SlotFont(9.75, false, true);
  for (int s = 0; s < kSlots; ++s) {
    const int column = s % 4;
    const int line = s / 4;
    Image1[s] = new forms::Picture(area);
    Image1[s]->setFrameShape(QFrame::Box);
    Image1[s]->setFrameShadow(QFrame::Plain);
    Image1[s]->setLineWidth(1);
    Image1[s]->SetCentred(true);
    Place(Image1[s], kFrameLeft[column], kFrameTop[line], 2115, 2715);

    Label3[s] = MakeLabel(area, Qt::AlignLeft);
    Label3[s]->setFont(numberFont);
    Place(Label3[s], kFrameLeft[column], kNumberTop[line], 915, 255);

    Label1[s] = MakeLabel(area, Qt::AlignRight);
    Label1[s]->setFont(dateFont);
    Place(Label1[s], kDateLeft[column], kNumberTop[line], 1155, 255);

    Label2[s] = MakeLabel(area, Qt::AlignHCenter);
    Place(Label2[s], kFrameLeft[column], kCommentTop[line], 2115, 255);
  }

  Image3 = MakeImage(area, ":/pictures/next.png");
  Place(Image3, 9300, 840, 885, 855);
  Image5 = MakeImage(area, ":/pictures/next_grey.png");
  Place(Image5, 9300, 840, 885, 855);
  Image2 = MakeImage(area, ":/pictures/back.png");
  Place(Image2, 9300, 1920, 915, 840);
  Image6 = MakeImage(area, ":/pictures/back_grey.png");
  Place(Image6, 9300, 1920, 915, 840);
  for (forms::Picture* page : {Image3, Image5, Image2, Image6}) page->hide();
  Image4 = MakeImage(area, ":/pictures/camera_mode.png");
  Place(Image4, 9420, 3540, 675, 660);

  Command2 = new forms::Button(QStringLiteral("終了"), area);
  Place(Command2, 9360, 5820, 795, 375);
  TakesNoPart(Command2);

  QMenuBar* bar = menuBar();
  f = bar->addMenu(QStringLiteral("ファイル"));
  f_end = f->addAction(QStringLiteral("終了"));
  e = bar->addMenu(QStringLiteral("移動"));
  e_next = e->addAction(QStringLiteral("次ページへ移動"));
  e_back = e->addAction(QStringLiteral("前ページへ移動"));
  se2 = e->addSeparator();
  e_ca = e->addAction(QStringLiteral("カメラモード"));
  he = bar->addMenu(QStringLiteral("ヘルプ"));
  he_he = he->addAction(QStringLiteral("ヘルプ【取扱説明書】"));
  he_va = he->addAction(QStringLiteral("バージョン情報"));
  ko = bar->addMenu(QStringLiteral("コメント入力ダミー"));
  ko->menuAction()->setVisible(false);
  ko1 = ko->addAction(QStringLiteral("コメント入力"));
  ko2 = ko->addAction(QStringLiteral("コメント削除"));
  ko->setDefaultAction(ko1);
  QFont bold = ko1->font();
  bold.setBold(true);
  ko1->setFont(bold);

  forms::Connect(Timer1, &QTimer::timeout, this, &Form4::Timer1_Timer);
  forms::Connect(Image3, &forms::Picture::clicked, this, &Form4::Image3_Click);
  forms::Connect(e_next, &QAction::triggered, this, &Form4::e_next_Click);
  forms::Connect(Image2, &forms::Picture::clicked, this, &Form4::Image2_Click);
  forms::Connect(e_back, &QAction::triggered, this, &Form4::e_back_Click);
  forms::Connect(Image4, &forms::Picture::clicked, this, &Form4::Image4_Click);
  forms::Connect(e_ca, &QAction::triggered, this, &Form4::e_ca_Click);
  forms::Connect(Command2, &QPushButton::clicked, this, &Form4::Command2_Click);
  forms::Connect(f_end, &QAction::triggered, this, &Form4::f_end_Click);
  forms::Connect(Image2, &forms::Picture::mouseMoved, this, &Form4::Image2_MouseMove);
  forms::Connect(Image3, &forms::Picture::mouseMoved, this, &Form4::Image3_MouseMove);
  forms::Connect(Image4, &forms::Picture::mouseMoved, this, &Form4::Image4_MouseMove);
  for (int s = 0; s < kSlots; ++s) {
    connect(Image1[s], &forms::Picture::pressed, this, [this, s](Qt::MouseButton button) {
      forms::RunHandler([this, s, button] { Image1_MouseDown(s, button); });
    });
    connect(Image1[s], &forms::Picture::doubleClicked, this,
            [this, s] { forms::RunHandler([this, s] { Image1_DblClick(s); }); });
  }
  forms::Connect(ko1, &QAction::triggered, this, &Form4::ko1_Click);
  forms::Connect(ko2, &QAction::triggered, this, &Form4::ko2_Click);
  forms::Connect(he_he, &QAction::triggered, this, &Form4::he_he_Click);
  forms::Connect(he_va, &QAction::triggered, this, &Form4::he_va_Click);
  area->installEventFilter(this);

  // Enabled at design: each load arms it again.
  Timer1->start();
}

bool Form4::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Inside() && event->type() == QEvent::MouseMove) {
    forms::RunHandler([this] { Form_MouseMove(); });
    return true;
  }
  return forms::Form::eventFilter(watched, event);
}

void Form4::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

const AlbumEntry& Form4::Row(int r) {
  static const AlbumEntry empty;
  if (r < 0 || r >= static_cast<int>(AlbumCatalog.size())) return empty;
  return Entry(r);
}

AlbumEntry& Form4::Entry(int r) {
  const size_t at = static_cast<size_t>(r);
  if (!RowDecoded[at]) {
    AlbumCatalog[at] = DecodeRow(AlbumRowBytes[at]);
    RowDecoded[at] = true;
  }
  return AlbumCatalog[at];
}

// ---- The slots ----------------------------------------------------------------

QImage Form4::PhotoPicture(const QString& fileName, QSize frame) const {
  // The catalogue names a file of the album folder; anything else would let
  // it make the album read elsewhere, so it shows as a missing photo.
  if (!IsPlainFileName(fileName)) return QImage();
  // Decoded straight into the frame's size: a page of large photos fills fast.
  return LoadPictureFile(ProgramPath(kAlbumFolderPath) + fileName, frame);
}

QImage Form4::BlankPicture() const {
  QImage blank = LoadPictureFile(ProgramPath(kBlankPicture));
  const QSize frame = Image1[0]->contentsRect().size();
  if (!blank.isNull() && (blank.width() > frame.width() || blank.height() > frame.height())) {
    // Shown at its own size: a picture larger than the frame keeps its middle.
    const QSize kept = blank.size().boundedTo(frame);
    blank = blank.copy(
        QRect(QPoint((blank.width() - kept.width()) / 2, (blank.height() - kept.height()) / 2), kept));
  }
  return blank;
}

void Form4::BlankSlot(int s, const QImage& blank) {
  Image1[s]->SetPicture(blank);
  Label1[s]->setText(QString());
  Label2[s]->setText(QString());
  Label3[s]->setText(QString());
}

void Form4::ShowRow(int r, int s) {
  const AlbumEntry& row = Row(r);
  Image1[s]->SetPicture(PhotoPicture(row.FileName, Image1[s]->contentsRect().size()));
  Label1[s]->setText(row.ShotDate);
  Label2[s]->setText(row.Comment);
  Label3[s]->setText(NumberText(r));
}

void Form4::FillPage() {
  for (int s = 0; s < kSlots; ++s) {
    if (!Row(FirstRow + s).FileName.isEmpty()) ShowRow(FirstRow + s, s);
  }
}

void Form4::NextTest() {
  const bool available = SharedState.PhotoCount - 1 > AppSettings.AlbumPage * 8 + 7;
  Image3->setVisible(available);
  Image5->setVisible(!available);
  e_next->setEnabled(available);
}

void Form4::SetPrevious(bool available) {
  Image2->setVisible(available);
  Image6->setVisible(!available);
  e_back->setEnabled(available);
}

// ---- Load, the timer and the pages ----------------------------------------------

void Form4::Form_Load() {
  forms::Load<frmToolTip>();
  SetTop(AppSettings.AlbumTop);
  SetLeft(AppSettings.AlbumLeft);
  CentreWhenOffScreen();
  RowsRead = 0;
  SharedState.AlbumDirty = false;
  AlbumCatalog.clear();
  AlbumRowBytes.clear();
  RowDecoded.clear();
  if (SharedState.PhotoCount != 0) {
    try {
      // A row cut short at the end is left out; the album shows what there is.
      AlbumRowBytes = ReadCatalogueRows();
    } catch (const Failure&) {
      // A missing or unreadable file gives no rows.
    }
    // Decoded when a page shows them, not before: a large catalogue opens
    // at the speed of its first page.
    AlbumCatalog.resize(AlbumRowBytes.size());
    RowDecoded.assign(AlbumRowBytes.size(), false);
    RowsRead = static_cast<int16_t>(std::min<size_t>(AlbumCatalog.size(), 32767));
  }
  // A damaged settings file may hold a page below the first; a page beyond
  // the last one that holds photos opens that last one.
  if (AppSettings.AlbumPage < 0) AppSettings.AlbumPage = 0;
  int lastPhoto = static_cast<int>(AlbumCatalog.size()) - 1;
  while (lastPhoto >= 0 && AlbumRowBytes[size_t(lastPhoto)].FileName.isEmpty()) --lastPhoto;
  if (AppSettings.AlbumPage * 8 > std::max(lastPhoto, 0))
    AppSettings.AlbumPage = static_cast<int16_t>(std::max(lastPhoto, 0) / 8);
  FirstRow = AppSettings.AlbumPage * 8;
  // The blank picture is read once for the page, not once a slot.
  QImage blank;
  bool blankRead = false;
  for (int s = 0; s < kSlots; ++s) {
    if (!Row(FirstRow + s).FileName.isEmpty()) {
      ShowRow(FirstRow + s, s);
    } else {
      if (!blankRead) blank = BlankPicture();
      blankRead = true;
      BlankSlot(s, blank);
    }
  }
}

void Form4::Timer1_Timer() {
  NextTest();
  SetPrevious(AppSettings.AlbumPage != 0);
  Timer1->stop();
}

void Form4::Image3_Click() {
  if (AppSettings.AlbumPage >= kLastPage) return;  // no page number beyond it
  AppSettings.AlbumPage = static_cast<int16_t>(AppSettings.AlbumPage + 1);
  FirstRow = AppSettings.AlbumPage * 8;
  const QImage blank = BlankPicture();
  for (int s = 0; s < kSlots; ++s) BlankSlot(s, blank);
  repaint();  // the blanked page shows while the photos load
  FillPage();
  NextTest();
  SetPrevious(true);
}

void Form4::e_next_Click() { Image3_Click(); }

void Form4::Image2_Click() {
  if (AppSettings.AlbumPage <= 0) return;  // there is no page before the first
  AppSettings.AlbumPage = static_cast<int16_t>(AppSettings.AlbumPage - 1);
  FirstRow = AppSettings.AlbumPage * 8;
  const QImage blank = BlankPicture();
  for (int s = 0; s < kSlots; ++s) BlankSlot(s, blank);
  repaint();
  FillPage();
  if (AppSettings.AlbumPage == 0) SetPrevious(false);
  NextTest();
}

void Form4::e_back_Click() { Image2_Click(); }

// ---- Switching and closing ----------------------------------------------------

void Form4::Image4_Click() {
  SharedState.AlbumExitMode = ExitMode::SwitchWindow;
  Unload();
  SharedState.AlbumExitMode = ExitMode::Close;
  forms::Show<Form1>();
}

void Form4::e_ca_Click() { Image4_Click(); }

void Form4::Command2_Click() {
  AppSettings.AlbumTop = platform::RoundToShort(Top());
  AppSettings.AlbumLeft = platform::RoundToShort(Left());
  Unload();
  CurrentDesktop().EndProgram();
}

void Form4::f_end_Click() { Command2_Click(); }

void Form4::Form_Unload() {
  auto& sys = CurrentDesktop();
  // A file that cannot be written is named, and the album goes on as it
  // would: ending, or making way for the camera window.
  try {
    WriteSettings();
  } catch (const Failure& failure) {
    sys.MsgBox(forms::WriteFailureText(failure.number), platform::vbExclamation, sys.ExeName());
  }
  if (SharedState.AlbumDirty) {
    try {
      RewriteKeepingFileRows();
    } catch (const Failure& failure) {
      sys.MsgBox(forms::WriteFailureText(failure.number), platform::vbExclamation, sys.ExeName());
    }
  }
  if (SharedState.AlbumExitMode != ExitMode::SwitchWindow) sys.EndProgram();
}

// The catalogue file may have changed since the load: a photo saved at the
// camera window's prompt, rows another program changed, added or removed. The
// file is read again and written back with its own bytes; only the comments
// edited in this visit are encoded anew. An edit goes to its row when that
// row still holds the same photo, else to the row that does; with no such
// row the photo has left the catalogue and the edit goes with it.
void Form4::RewriteKeepingFileRows() {
  std::vector<CatalogueRow> rows;
  const size_t held = std::min(AlbumCatalog.size(), AlbumRowBytes.size());
  try {
    CatalogueContent content = ReadCatalogueContent();
    rows = std::move(content.rows);
    if (content.partItems > 0) {
      // A row cut short at the end stays, completed with empty texts; one the
      // album holds whole, read before the file was cut, is taken from it.
      rows.push_back(rows.size() < held ? AlbumRowBytes[rows.size()] : content.part);
    }
  } catch (const Failure&) {
    rows.clear();  // no file to keep
  }

  // Which photos the file holds, looked up only when needed.
  QHash<QByteArray, std::vector<size_t>> byName;
  bool indexed = false;
  auto index = [&] {
    if (indexed) return;
    indexed = true;
    for (size_t r = 0; r < rows.size(); ++r) byName[rows[r].FileName].push_back(r);
  };

  // Rows 0 to PhotoCount - 1 are always written: where the file lacks them
  // now, from the album, unless their photo stands elsewhere in the file;
  // beyond the album's rows, as rows of photos whose rows were missing.
  const size_t counted = size_t(std::max<int>(SharedState.PhotoCount, 0));
  for (size_t r = rows.size(); r < counted; ++r) {
    if (r >= held) {
      rows.push_back(MissingPhotoRow(int(r)));
      continue;
    }
    index();
    CatalogueRow row = AlbumRowBytes[r];
    if (byName.contains(row.FileName)) continue;
    byName[row.FileName].push_back(rows.size());
    rows.push_back(std::move(row));
  }

  std::vector<bool> edited(rows.size(), false);
  for (size_t r = 0; r < held; ++r) {
    if (!RowDecoded[r]) continue;  // never shown, so never edited
    const QString& comment = AlbumCatalog[r].Comment;
    const CatalogueRow& loaded = AlbumRowBytes[r];
    if (comment == DecodeCp932(loaded.Comment)) continue;  // not edited
    size_t target = rows.size();
    if (r < rows.size() && !edited[r] && rows[r].FileName == loaded.FileName) {
      target = r;
    } else {
      index();
      for (size_t candidate : byName.value(loaded.FileName)) {
        if (!edited[candidate]) {
          target = candidate;
          break;
        }
      }
    }
    if (target == rows.size()) continue;  // the photo's row is gone
    rows[target].Comment = EncodeCp932(comment);
    edited[target] = true;
  }
  RewriteCatalogueRows(rows);
}

// The display is gone: the settings and the comments are written as the
// unload writes them; a failure can only be told on the standard error.
void Form4::KeepWithoutDisplay() {
  // The dialog, when open, has handed over its text (or left the comment).
  if (EditingRow >= 0 && EditingRow < static_cast<int>(AlbumCatalog.size()) && forms::Loaded<Form5>())
    Entry(EditingRow).Comment = SharedState.EditComment;
  try {
    WriteSettings();
  } catch (const Failure& failure) {
    std::fprintf(stderr, "%s\n", qUtf8Printable(forms::WriteFailureText(failure.number)));
  }
  if (!SharedState.AlbumDirty) return;
  try {
    RewriteKeepingFileRows();
  } catch (const Failure& failure) {
    std::fprintf(stderr, "%s\n", qUtf8Printable(forms::WriteFailureText(failure.number)));
  }
}

// ---- Hints --------------------------------------------------------------------

void Form4::Form_MouseMove() { frmToolTip::SetShowFlag(false); }

void Form4::Image2_MouseMove() {
  frmToolTip::ShowToolTip(QStringLiteral("前のページに戻る"));
  frmToolTip::SetShowFlag(true);
}

void Form4::Image3_MouseMove() {
  frmToolTip::ShowToolTip(QStringLiteral("次のページに進む"));
  frmToolTip::SetShowFlag(true);
}

void Form4::Image4_MouseMove() {
  frmToolTip::ShowToolTip(QStringLiteral("カメラモードに戻る"));
  frmToolTip::SetShowFlag(true);
}

// ---- Comments -----------------------------------------------------------------

void Form4::Image1_MouseDown(int index, Qt::MouseButton button) {
  PressedSlot = static_cast<int16_t>(index);
  // On the press itself, at the pointer; the chosen item's handler runs on
  // PressedSlot.
  if (button == Qt::RightButton) ko->popup(QCursor::pos());
}

void Form4::Image1_DblClick(int index) {
  PressedSlot = static_cast<int16_t>(index);
  EnterComment(index);
}

void Form4::ko1_Click() { EnterComment(PressedSlot); }

void Form4::ko2_Click() { DeleteComment(PressedSlot); }

void Form4::EnterComment(int s) {
  auto& sys = CurrentDesktop();
  const int r = FirstRow + s;
  if (Row(r).FileName.isEmpty()) {
    sys.MsgBox(QStringLiteral("写真のない所には、\rコメントを入力することは出来ません。"),
               platform::vbCritical, QStringLiteral("エラー・メッセージ"));
    return;
  }
  SharedState.EditComment = Row(r).Comment;
  QPointer<Form4> self(this);
  EditingRow = r;
  forms::ShowModal<Form5>();
  if (!self) return;
  EditingRow = -1;
  if (IsUnloaded()) return;
  Entry(r).Comment = SharedState.EditComment;
  Label2[s]->setText(SharedState.EditComment);
}

void Form4::DeleteComment(int s) {
  auto& sys = CurrentDesktop();
  const int r = FirstRow + s;
  if (Row(r).FileName.isEmpty()) {
    sys.MsgBox(QStringLiteral("写真のない所では、\rコメントを削除することは出来ません。"),
               platform::vbCritical, QStringLiteral("エラー・メッセージ"));
    return;
  }
  QPointer<Form4> self(this);
  const int answer = sys.MsgBox(QStringLiteral("このソモリナのコメントを削除します。\rよろしいですか。"),
                                platform::vbOKCancelQuestion, QStringLiteral("コメント削除　確認"));
  if (!self || IsUnloaded()) return;
  if (answer == platform::vbOK) {
    Entry(r).Comment = QString();
    Label2[s]->setText(QString());
    SharedState.AlbumDirty = true;
  }
}

// ---- Other windows ------------------------------------------------------------

void Form4::he_he_Click() { forms::Show<Form6>(); }

void Form4::he_va_Click() { forms::ShowModal<Form3>(); }
