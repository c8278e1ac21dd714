// The settings file and the catalogue file, the records they carry, and the
// rule by which every path of the program is formed.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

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

// The run-time values the windows share; never written to a file.
struct SharedStateRecord {
  int16_t PhotoCount = 0;
  QString EditComment;
  int16_t AlbumDirty = 0;
  int16_t CameraExitMode = 0;
  int16_t AlbumExitMode = 0;
};

// One catalogue row.
struct AlbumEntry {
  QString FileName;
  QString ShotDate;
  QString Comment;
  bool operator==(const AlbumEntry&) const = default;
};

extern AppSettingsRecord AppSettings;
extern SharedStateRecord SharedState;

// File names inside the program folder, each beginning with the separator.
inline constexpr const char* kSettingsFile = "/somri.dat";
inline constexpr const char* kCatalogueFile = "/somripic.dat";
inline constexpr const char* kAlbumFolder = "/album";
inline constexpr const char* kAlbumFolderPath = "/album/";
inline constexpr const char* kCameraPicture = "/camera.bmp";
inline constexpr const char* kBlankPicture = "/blunk.bmp";

// The program folder joined directly with a name that begins with "/".
QString ProgramPath(const QString& name);

// ---- The item syntax shared by both files ----------------------------------

// Text in the files is CP932 (Shift_JIS as Windows has it). A character CP932
// lacks is written as "?"; an ASCII double quote, which the format cannot
// carry, is written as the full-width quote U+FF02.
QByteArray EncodeCp932(const QString& text);
QString DecodeCp932(const QByteArray& bytes);

// Writes items: numbers bare, texts in double quotes, "," between items,
// CR LF after the last item of a line.
class ItemWriter {
 public:
  void Number(int value);
  void Text(const QString& text);
  void EndLine();
  const QByteArray& bytes() const { return out_; }

 private:
  void Separate();
  QByteArray out_;
  bool lineStarted_ = false;
};

// Reads items one after another, across line ends. Failures: 62 when the
// bytes end before an item, 13 for a number item that is no number, 6 for a
// number outside -32768..32767.
class ItemReader {
 public:
  explicit ItemReader(QByteArray bytes);
  int16_t Number();
  QString Text();
  bool AtEnd() const;

 private:
  QByteArray RawItem(bool* quoted);
  QByteArray in_;
  qsizetype pos_ = 0;
};

// ---- The file operations ---------------------------------------------------
// Each opens its one file, does its work and closes it before it returns.
// Failures are thrown as platform::Failure with the classic number.

// Reads the first eight items of the settings file into AppSettings.
// 53 when the file is missing; 62, 13 or 6 when it is damaged.
void ReadSettings();
// Replaces the settings file, atomically, with the line of AppSettings.
void WriteSettings();
// Makes the catalogue file holding its header line alone, only when missing.
void CreateCatalogue();
// Appends the line of one row with one write; a missing file is created with
// its header line first. A file whose end is damaged (a row cut short, an open
// quote, no final line end) is completed first, in the same write, so the new
// row reads back as a row of its own.
void AppendCatalogueRow(const AlbumEntry& entry);
// The number of rows the catalogue holds, a row cut short at its end counted
// as one, without reading the texts. 53 when the file is missing.
int CatalogueRowCount();
// Reads every row into `rows` (cleared first), in file order. 53 when the
// file is missing; 62 when it ends inside a row, after the complete rows
// before it have been stored.
void ReadCatalogue(std::vector<AlbumEntry>& rows);
// Reads every row as ReadCatalogue does, but keeps a row cut short at the
// end, completed with empty texts as the next append would complete it;
// true when there was one. 53 when the file is missing.
bool ReadCatalogueCompleted(std::vector<AlbumEntry>& rows);
// Replaces the catalogue file, atomically, with the header and these rows.
void RewriteCatalogue(const std::vector<AlbumEntry>& rows);

// The bytes of a settings line and of a catalogue row, as the files hold them.
QByteArray SettingsLine(const AppSettingsRecord& settings);
QByteArray CatalogueRowLine(const AlbumEntry& entry);
QByteArray CatalogueHeaderLine();
