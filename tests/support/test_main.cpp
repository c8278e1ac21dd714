// The tests' main: a QApplication on Qt's offscreen platform (unless a test
// run chose another), then GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>

#include "platform/DesktopPlatform.h"

namespace {
// The offscreen platform warns about every window operation it lacks; those
// lines say nothing about the program.
void QuietHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (message.startsWith(QLatin1String("This plugin does not support"))) return;
  if (type == QtDebugMsg) return;
  fprintf(stderr, "%s\n", qPrintable(message));
}
}  // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler(QuietHandler);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
  QApplication app(argc, argv);
  platform::SetupApplication();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
