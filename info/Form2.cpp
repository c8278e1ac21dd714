#include "info/Form2.h"

#include <QIcon>

Form2::Form2() {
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
  SetInsideSize(7365, 5955);

  // The picture first, so the button stands in front of it.
  Image1 = new forms::Picture(area);
  Place(Image1, 0, 0, 7170, 5790);
  Image1->SetPicture(QImage(QStringLiteral(":/pictures/help_camera.png")));
  Command1 = new forms::Button(QStringLiteral("閉じる"), area);
  Place(Command1, 6060, 5460, 1155, 375);

  forms::Connect(Command1, &QPushButton::clicked, this, &Form2::Command1_Click);

  // The design place is that of the inside area: placed as the client area,
  // so the window system puts its frame around it, whatever frame that is.
  setGeometry(QRect(QPoint(PxX(1140), PxY(1515)), sizeHint()));
}

void Form2::Command1_Click() { Unload(); }
