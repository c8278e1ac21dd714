/*
 * Answers the program's desktop, screen and clipboard calls from what a test scripted, and records
 * them for the test to check. One shared object is installed in all three roles, so a press on the
 * screen side changes the picture the clipboard side gives next. Scripted queues are used up from
 * the front and fall back to a default when empty. The end of the program and platform failures
 * travel as exceptions, which RunUntilEnd and FailureOf turn into plain results.
 */
#include "FakePlatform.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QPainter>

#include "platform/Forms.h"

FakeDesktop::FakeDesktop() {
  dir.setAutoRemove(true);
  // The end-to-end and no-rights cases run parts as user nobody.
  QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777));
}

FakeDesktop::~FakeDesktop() = default;

FakePlatform& FakePlatform::Install() {
  // Windows of an earlier test go first, without their unloads.
  forms::DestroyAll();
  // Carries out waiting deleteLater calls while the earlier double is still installed.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  platform::SetEndingFromOutside(false);
  auto fake = std::make_shared<FakePlatform>();
  Use(fake);
  return *fake;
}

void FakePlatform::Use(std::shared_ptr<FakePlatform> fake) {
  platform::InstallDesktop(fake);
  platform::InstallScreen(fake);
  // Only the last call may move the pointer; an earlier move would hand the others an empty one.
  platform::InstallClipboard(std::move(fake));
}

int FakeDesktop::MsgBox(const QString& text, int style, const QString& title) {
  messages.push_back({text, style, title});
  if (onMessage && !platform::EndingFromOutside()) {
    // The copy lets the hook replace or clear onMessage while it runs.
    auto hook = onMessage;
    hook(messages.back());
  }
  // Asked to end from outside, the program waits for no answer.
  if (platform::EndingFromOutside()) return platform::AnswerWithoutUser(style);
  if (!answers.empty()) {
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  // The low four bits of the style decide: 0x24 gives 4 and so vbYes.
  switch (style & 0x0F) {
    case 4:
      return platform::vbYes;
    default:
      return platform::vbOK;
  }
}

void FakeDesktop::EndProgram() {
  ended = true;
  forms::DestroyAll();
  throw platform::ProgramEnded{};
}

void FakeDesktop::DoEvents() {
  ++doEventsCount;
  if (onDoEvents) {
    auto hook = onDoEvents;
    hook();
  }
  QCoreApplication::processEvents();
}

void FakeScreen::AppActivate(const QString& title) {
  activations.push_back(title);
  // An exact title or one that begins with the text counts as found.
  if (windows.count(title)) return;
  for (const QString& w : windows)
    if (w.startsWith(title)) return;
  platform::Raise(platform::errInvalidCall);
}

void FakeScreen::PressPrintScreen() {
  ++printScreenPresses;
  if (!presses.empty()) {
    clipboard_.clipboard = presses.front();
    presses.pop_front();
  } else {
    clipboard_.clipboard = screenPicture;
  }
}

QImage FakeClipboard::Image() {
  ++clipboardReads;
  if (!readFailures.empty()) {
    const int n = readFailures.front();
    readFailures.pop_front();
    // A scripted 0 lets one read through: the queue {0, 5} fails only the second.
    if (n) platform::Raise(n);
  }
  return clipboard;
}

void FakeClipboard::Clear() {
  ++clipboardClears;
  if (!clearFailures.empty()) {
    const int n = clearFailures.front();
    clearFailures.pop_front();
    if (n) platform::Raise(n);
  }
  clipboard = QImage();
}

void FakeDesktop::SetTopmostShow(QWidget* window) {
  topmostShown.push_back(window);
  window->show();
}

void FakeDesktop::ShowNoActivate(QWidget* window) {
  shownNoActivate.push_back(window);
  window->setAttribute(Qt::WA_ShowWithoutActivating);
  window->show();
}

bool RunUntilEnd(const std::function<void()>& body) {
  try {
    body();
  } catch (const platform::ProgramEnded&) {
    return true;
  }
  return false;
}

int FailureOf(const std::function<void()>& op) {
  try {
    op();
  } catch (const platform::Failure& f) {
    return f.number;
  }
  return 0;
}

QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
    ADD_FAILURE() << "cannot write " << path.toStdString() << ": " << f.errorString().toStdString();
}

QImage PatternImage(int width, int height, int seed) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x)
      line[x] = qRgb((x * 7 + seed * 31) & 0xFF, (y * 5 + seed * 17) & 0xFF, ((x + y) * 3 + seed) & 0xFF);
  }
  return image;
}

quint32 Crc32(const QByteArray& bytes) {
  quint32 crc = 0xFFFFFFFFu;
  for (char c : bytes) {
    crc ^= uchar(c);
    // Handles one bit a step: 0u - 1 is all ones and lets the polynomial through, 0u - 0 masks it
    // out.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}
