#include "album/Form5.h"

#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <climits>

#include "platform/Desktop.h"
#include "shared/Shared.h"
#include "store/Text.h"

namespace {

// The characters of `text` that the catalogue's CP932 cannot hold, each once,
// in the order they first appear. The file's own encoder decides: a
// character it writes as "?" is one it lacks.
QString CharactersTheCatalogueLacks(const QString& text) {
  QString lacking;
  const QList<uint> chars = text.toUcs4();
  for (uint c : chars) {
    if (c == '?') continue;
    const QString one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
    if (EncodeCp932(one) == "?" && !lacking.contains(one)) lacking += one;
  }
  return lacking;
}

}  // namespace

Form5::Form5() {
  setWindowTitle(QStringLiteral("コメント入力"));
  QIcon icon;
  icon.addFile(QStringLiteral(":/pictures/pens32.png"), QSize(32, 32));
  icon.addFile(QStringLiteral(":/pictures/pens16.png"), QSize(16, 16));
  setWindowIcon(icon);
  // A fixed dialog border with a close box alone. As a dialog window the
  // window manager keeps it out of the taskbar and with the album.
  SetBorder(Border::FixedDialog);
  QWidget* area = Inside();
  SetInsideSize(3495, 960);

  Text1 = new QLineEdit(area);
  Text1->setMaxLength(INT_MAX);  // no length limit
  Place(Text1, 60, 120, 3375, 315);
  Command1 = new forms::Button(QStringLiteral("OK"), area);
  Place(Command1, 1620, 600, 915, 315);
  Command2 = new forms::Button(QStringLiteral("CANCEL"), area);
  Place(Command2, 2520, 600, 915, 315);
  // Neither button is the default one: Enter works through Text1 alone.
  Command1->setDefault(false);
  Command2->setDefault(false);
  setTabOrder(Text1, Command1);
  setTabOrder(Command1, Command2);

  // Its design place, every time: the inside area's corner stands at
  // 3555, 2865 twips on the screen.
  // Placed as the client area, so the window system puts its frame around
  // it, whatever frame that is.
  setGeometry(QRect(QPoint(PxX(3555), PxY(2865)), sizeHint()));

  forms::Connect(Command1, &QPushButton::clicked, this, &Form5::Command1_Click);
  forms::Connect(Command2, &QPushButton::clicked, this, &Form5::Command2_Click);
  Text1->installEventFilter(this);
}

bool Form5::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Text1 && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) forms::RunHandler([this] { Text1_KeyPress(13); });
    return false;  // the key goes on to the text box unchanged
  }
  return forms::Form::eventFilter(watched, event);
}

void Form5::keyPressEvent(QKeyEvent* event) {
  // Esc does not close the dialog.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  forms::Form::keyPressEvent(event);
}

void Form5::Form_Load() {
  Text1->setText(SharedState.EditComment);
  Text1->setFocus();
}

void Form5::Text1_KeyPress(int keyAscii) {
  if (keyAscii == 13) Command1_Click();
}

void Form5::Command1_Click() {
  auto& sys = platform::CurrentDesktop();
  // A character the catalogue cannot hold would be stored as "?" and lost
  // unseen: named here instead, with the text left as typed.
  const QString lacking = CharactersTheCatalogueLacks(Text1->text());
  if (!lacking.isEmpty()) {
    sys.MsgBox(QStringLiteral("次の文字はコメントに使えません：") + lacking, platform::vbExclamation,
               sys.ExeName());
    return;
  }
  // The catalogue's texts cannot hold an ASCII double quote: the full-width
  // one stands for it, so the label, the row and the file agree.
  QString text = Text1->text();
  text.replace(QLatin1Char('"'), QChar(0xFF02));
  SharedState.EditComment = text;
  SharedState.AlbumDirty = true;
  Unload();
}

void Form5::Command2_Click() { Unload(); }

// The program ends without the user (a logout, a shutdown): what was typed is
// kept as OK would keep it. Text the catalogue cannot hold leaves the comment
// as it was, as CANCEL does, since no one can be told which characters.
void Form5::KeepWithoutDisplay() {
  if (!CharactersTheCatalogueLacks(Text1->text()).isEmpty()) return;
  SharedState.EditComment = Text1->text().replace(QLatin1Char('"'), QChar(0xFF02));
  SharedState.AlbumDirty = true;
}

void Form5::CloseFromOutside() {
  if (CharactersTheCatalogueLacks(Text1->text()).isEmpty())
    Command1_Click();
  else
    Unload();
}
