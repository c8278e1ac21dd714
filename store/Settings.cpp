/*
 * Keeps the settings in one global record, loaded from and saved to a single line of numbers.
 */
#include "store/Settings.h"

#include "store/ProgramFolder.h"
#include "store/Text.h"
#include "store/WholeFile.h"

AppSettingsRecord AppSettings;

QByteArray SettingsLine(const AppSettingsRecord& s) {
  ItemWriter w;
  // The file has no field names, so this order must match the reads in ReadSettings.
  for (int16_t v : {s.SavedCount, s.CameraLeft, s.CameraTop, s.AlbumLeft, s.AlbumTop, s.VersionLeft,
                    s.VersionTop, s.AlbumPage})
    w.Number(v);
  w.EndLine();
  return w.bytes();
}

void ReadSettings() {
  ItemReader reader(ReadWholeFile(ProgramPath(kSettingsFile)));
  // A damaged file must leave AppSettings as it was.
  AppSettingsRecord s;
  // A short line reads on into the next one; error 62 comes only when the bytes run out.
  s.SavedCount = reader.Number();
  s.CameraLeft = reader.Number();
  s.CameraTop = reader.Number();
  s.AlbumLeft = reader.Number();
  s.AlbumTop = reader.Number();
  s.VersionLeft = reader.Number();
  s.VersionTop = reader.Number();
  s.AlbumPage = reader.Number();
  AppSettings = s;
}

// Raises 76 before any file is touched when no program folder was set.
void WriteSettings() { ReplaceFile(ProgramPath(kSettingsFile), SettingsLine(AppSettings)); }
