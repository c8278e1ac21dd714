// What the fuzz targets share: the program folder the file layer works in (a
// temporary one, removed at exit), and a way to stop on a broken
// promise so the fuzzer reports it as a crash.
#pragma once

#include <QString>
#include <cstdio>
#include <cstdlib>

#include "store/Failure.h"
#include "store/ProgramFolder.h"

namespace fuzz {

// The program folder the file operations read and write; made on first use.
QString ProgramFolder();
// Gives the file layer that folder (idempotent).
void UseProgramFolder();
// Writes `size` bytes as the file at `path`, replacing it.
void WriteFile(const QString& path, const unsigned char* data, size_t size);
QByteArray ReadFile(const QString& path);

// The failure number an operation raises, 0 when it raises none.
template <class Operation>
int FailureOf(Operation&& op) {
  try {
    op();
  } catch (const store::Failure& f) {
    return f.number;
  }
  return 0;
}

// What the writer turns a text into and the reader gives back: the ASCII
// quote becomes the full-width one, a character CP932 lacks becomes "?".
inline QString AsWritten(const QString& text) {
  QString out = text;
  for (QChar& c : out) {
    if (c == u'"') c = QChar(0xFF02);
    if (c == QChar(0xFFFD)) c = u'?';
  }
  return out;
}

[[noreturn]] inline void Broken(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: broken: %s\n", file, line, what);
  std::abort();
}

}  // namespace fuzz

// Like assert, but kept in every build type.
#define FUZZ_CHECK(condition) ((condition) ? (void)0 : ::fuzz::Broken(#condition, __FILE__, __LINE__))
