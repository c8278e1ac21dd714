// Where the program keeps its files: the program folder and the names in it.
// The folder is a value the program gives the file layer, which asks nothing
// of the desktop itself.
#pragma once

#include <QDate>
#include <QString>
#include <functional>

namespace store {

struct ProgramFolder {
  QString path;
  // A day as short-date text, as the desktop writes it (the catalogue's dates).
  std::function<QString(const QDate&)> shortDate;
};

// Every file function of store/ works in this folder from now on.
void SetProgramFolder(ProgramFolder folder);
const ProgramFolder& CurrentProgramFolder();

}  // namespace store

// File names inside the program folder, each beginning with the separator.
inline constexpr const char* kSettingsFile = "/somri.dat";
inline constexpr const char* kCatalogueFile = "/somripic.dat";
inline constexpr const char* kAlbumFolder = "/album";
inline constexpr const char* kAlbumFolderPath = "/album/";
inline constexpr const char* kCameraPicture = "/camera.bmp";
inline constexpr const char* kBlankPicture = "/blunk.bmp";

// The program folder joined directly with a name that begins with "/".
QString ProgramPath(const QString& name);
