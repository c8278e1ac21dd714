// The peer of the program's start and memory figures: the least a Qt Widgets
// program does to show a window, a label in a plain widget.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("bare window"));
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLabel(QStringLiteral("ソモリナ"), &window));
  window.resize(290, 350);
  window.show();
  return app.exec();
}
