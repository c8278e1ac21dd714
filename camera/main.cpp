// ソモリナ: brings the subject program's window to the front, photographs the
// screen and keeps the photos in an album beside the program.
#include <QApplication>
#include <memory>

#include "camera/Form1.h"
#include "platform/DesktopPlatform.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("somorina"));
  platform::SetupApplication();
  // The real desktop, which gives the file layer the program folder.
  platform::InstallDesktop(std::make_shared<platform::DesktopPlatform>());
  platform::WatchEndSignals(forms::EndFromOutside);
  platform::WatchDisplayLoss(forms::KeepWithoutDisplay);
  // Starting the program is the camera window's load followed by its showing.
  forms::RunHandler([] { forms::Show<Form1>(); });
  return app.exec();
}
