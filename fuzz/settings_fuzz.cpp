// ReadSettings on a settings file holding the input's bytes. It either reads
// eight numbers that WriteSettings stores and ReadSettings gets back, or fails
// with one of the numbers of a damaged file, leaving AppSettings and the file
// as they were.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::UseProgramFolder();
  const QString file = ProgramPath(kSettingsFile);
  fuzz::WriteFile(file, data, size);

  const AppSettingsRecord sentinel{-7, 7, -7, 7, -7, 7, -7, 7};
  AppSettings = sentinel;
  const int failure = fuzz::FailureOf([] { ReadSettings(); });
  if (failure != 0) {
    FUZZ_CHECK(failure == store::errPastEnd || failure == store::errTypeMismatch ||
               failure == store::errOverflow);
    FUZZ_CHECK(AppSettings == sentinel);
    FUZZ_CHECK(fuzz::ReadFile(file) == QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
  }
  const AppSettingsRecord read = AppSettings;
  WriteSettings();
  FUZZ_CHECK(fuzz::ReadFile(file) == SettingsLine(read));
  AppSettings = sentinel;
  ReadSettings();
  FUZZ_CHECK(AppSettings == read);
  return 0;
}
