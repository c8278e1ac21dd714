// The album window: the saved photos eight to a page with their numbers,
// dates and comments, the page commands, the comments, and the switch back
// to the camera window.
#pragma once

#include <QImage>
#include <cstdint>
#include <vector>

#include "platform/Controls.h"
#include "platform/Forms.h"
#include "store/Catalogue.h"

class QAction;
class QLabel;
class QMenu;
class QTimer;

class Form4 : public forms::Form {
  Q_OBJECT

 public:
  Form4();

  static constexpr int kSlots = 8;

  // Controls, as the window's design names them. Slot s is Image1[s],
  // Label3[s], Label1[s] and Label2[s].
  QTimer* Timer1;
  forms::Picture* Image1[kSlots];  // the photo frames
  QLabel* Label3[kSlots];          // the numbers
  QLabel* Label1[kSlots];          // the dates
  QLabel* Label2[kSlots];          // the comments
  forms::Picture* Image3;          // next page
  forms::Picture* Image5;          // next page, grey
  forms::Picture* Image2;          // previous page
  forms::Picture* Image6;          // previous page, grey
  forms::Picture* Image4;          // camera mode
  forms::Button* Command2;         // "終了"
  QMenu* f;
  QAction* f_end;
  QMenu* e;
  QAction* e_next;
  QAction* e_back;
  QAction* se2;
  QAction* e_ca;
  QMenu* he;
  QAction* he_he;
  QAction* he_va;
  QMenu* ko;  // hidden: only the popup menu of the photo frames
  QAction* ko1;
  QAction* ko2;

  // The catalogue's rows, every one of the file, in file order; row r is the
  // photo numbered r. A row holds its text once a page has shown it (or
  // Entry has been asked for it); until then it is empty.
  std::vector<AlbumEntry> AlbumCatalog;
  std::vector<bool> RowDecoded;
  // The same rows as the file held them at the load, undecoded: a rewrite
  // keeps every byte the user did not change, and a row's comment counts as
  // changed when it no longer is the text of these bytes.
  CatalogueRows AlbumRowBytes;
  // The row shown in slot 0. Wider than 16 bits: a page number from a
  // damaged settings file times 8 may not fit them.
  int FirstRow = 0;
  // The next row the load fills.
  int16_t RowsRead = 0;
  // The slot over which a mouse button last went down.
  int16_t PressedSlot = 0;
  // The row whose comment the dialog edits while it is open; -1 otherwise.
  int EditingRow = -1;

  // The row r of the catalogue, decoded; an empty row beyond its end.
  const AlbumEntry& Row(int r);
  // The row r (within the catalogue) to change, decoded.
  AlbumEntry& Entry(int r);

  // The event handlers, in the order of the window's event tables.
  void Form_Load() override;
  void Timer1_Timer();
  void Image3_Click();  // Next page
  void e_next_Click();
  void Image2_Click();  // Previous page
  void e_back_Click();
  void Image4_Click();  // to the camera window
  void e_ca_Click();
  void Command2_Click();  // the album's exit
  void f_end_Click();
  void Form_Unload() override;
  void Form_MouseMove();
  void Image2_MouseMove();
  void Image3_MouseMove();
  void Image4_MouseMove();
  void Image1_MouseDown(int index, Qt::MouseButton button);
  void Image1_DblClick(int index);
  void ko1_Click();
  void ko2_Click();
  void he_he_Click();
  void he_va_Click();

  void KeepWithoutDisplay() override;

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QImage BlankPicture() const;
  void BlankSlot(int s, const QImage& blank);
  void ShowRow(int r, int s);
  void FillPage();
  void NextTest();
  void SetPrevious(bool available);
  void EnterComment(int s);
  void DeleteComment(int s);
  void RewriteKeepingFileRows();
  QImage PhotoPicture(const QString& fileName, QSize frame) const;
};

// True for a name that stands for a file inside the album folder itself: no
// separator, not "." or "..", not empty.
bool IsPlainFileName(const QString& name);
