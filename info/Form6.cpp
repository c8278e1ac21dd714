#include "info/Form6.h"

#include <QIcon>

Form6::Form6() {
  setWindowTitle(QStringLiteral("ヘルプ　(　使い方説明　)"));
  setWindowIcon(QIcon(QStringLiteral(":/pictures/help32.png")));
  // Fixed single border: it can be minimised but neither resized nor maximised.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);
  QWidget* area = Inside();
  SetInsideSize(9870, 5610);

  // The picture first, so the button stands in front of it.
  Image1 = new forms::Picture(area);
  Place(Image1, 60, 60, 9705, 5100);
  Image1->SetPicture(QImage(QStringLiteral(":/pictures/help_album.png")));
  Command1 = new forms::Button(QStringLiteral("閉じる"), area);
  Place(Command1, 8580, 5040, 1155, 435);

  forms::Connect(Command1, &QPushButton::clicked, this, &Form6::Command1_Click);

  // The design place is that of the inside area: placed as the client area,
  // so the window system puts its frame around it, whatever frame that is.
  setGeometry(QRect(QPoint(PxX(1140), PxY(1515)), sizeHint()));
}

void Form6::Command1_Click() { Unload(); }
