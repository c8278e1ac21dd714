// The settings file: one line of eight numbers in the program folder.
#pragma once

#include <QByteArray>
#include <cstdint>

// The persisted settings: eight 16-bit numbers, in the file's order.
struct AppSettingsRecord {
  int16_t SavedCount = 0;
  int16_t CameraLeft = 0;
  int16_t CameraTop = 0;
  int16_t AlbumLeft = 0;
  int16_t AlbumTop = 0;
  int16_t VersionLeft = 0;
  int16_t VersionTop = 0;
  int16_t AlbumPage = 0;
  bool operator==(const AppSettingsRecord&) const = default;
};

extern AppSettingsRecord AppSettings;

// Reads the first eight items of the settings file into AppSettings.
// 53 when the file is missing; 62, 13 or 6 when it is damaged.
void ReadSettings();
// Replaces the settings file, atomically, with the line of AppSettings.
void WriteSettings();
// The bytes of a settings line, as the file holds it.
QByteArray SettingsLine(const AppSettingsRecord& settings);
