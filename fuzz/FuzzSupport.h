// What the fuzz targets share: a desktop double that knows only the program
// folder (a temporary one, removed at exit), and a way to stop on a broken
// promise so the fuzzer reports it as a crash.
#pragma once

#include <QString>
#include <cstdio>
#include <cstdlib>

#include "platform/Platform.h"

namespace fuzz {

// The program folder the file operations read and write; made on first use.
QString ProgramFolder();
// Installs the double (idempotent).
void InstallPlatform();
// Writes `size` bytes as the file at `path`, replacing it.
void WriteFile(const QString& path, const unsigned char* data, size_t size);
QByteArray ReadFile(const QString& path);

[[noreturn]] inline void Broken(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: broken: %s\n", file, line, what);
  std::abort();
}

}  // namespace fuzz

// Like assert, but kept in every build type.
#define FUZZ_CHECK(condition) ((condition) ? (void)0 : ::fuzz::Broken(#condition, __FILE__, __LINE__))
