#include "info/HelpWindow.h"

#include <QIcon>

HelpWindow::HelpWindow(QSize inside, QRect picture, const char* page, QRect button) {
  setWindowTitle(QStringLiteral("ヘルプ　(　使い方説明　)"));
  setWindowIcon(QIcon(QStringLiteral(":/pictures/help32.png")));
  SetBorder(Border::FixedSingle);
  SetBackColor(Qt::white);
  QWidget* area = Inside();
  SetInsideSize(inside.width(), inside.height());

  // The picture first, so the button stands in front of it.
  Image1 = new forms::Picture(area);
  Place(Image1, picture.x(), picture.y(), picture.width(), picture.height());
  Image1->SetPicture(QImage(QString::fromLatin1(page)));
  Command1 = new forms::Button(QStringLiteral("閉じる"), area);
  Place(Command1, button.x(), button.y(), button.width(), button.height());

  forms::Connect(Command1, &QPushButton::clicked, this, &HelpWindow::Command1_Click);

  // The design place is that of the inside area: placed as the client area,
  // so the window system puts its frame around it, whatever frame that is.
  setGeometry(QRect(QPoint(PxX(1140), PxY(1515)), sizeHint()));
}

void HelpWindow::Command1_Click() { Unload(); }
