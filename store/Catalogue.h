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
  // The next text item's bytes as the file holds them, without its quotes;
  // `endedLine` tells whether a line end (or the end of the bytes) ended it.
  QByteArray RawText(bool* endedLine);
  // Passes over lines that hold nothing but blanks, when the reader stands
  // at the start of a line.
  void SkipBlankLines();
  // Where the next item is looked for.
  qsizetype Position() const { return pos_; }

 private:
  QByteArray RawItem(bool* quoted);
  QByteArray in_;
  qsizetype pos_ = 0;
  bool atLineStart_ = true;
};

// ---- The catalogue's rows as bytes -------------------------------------------

// One catalogue row as the file holds it: each item's bytes without its
// quotes, undecoded. Rows the user did not change are written back from these
// very bytes.
struct CatalogueRow {
  QByteArray FileName;
  QByteArray ShotDate;
  QByteArray Comment;
  bool operator==(const CatalogueRow&) const = default;
};

// The rows of catalogue bytes. The first line that is not blank is the header
// when it holds one item; when it holds more, the file has no header and its
// first items are row 0. Blank lines are no rows. A row is three items.
struct CatalogueContent {
  std::vector<CatalogueRow> rows;  // the complete rows
  bool header = false;
  // A row cut short at the end: how many of its items there are (0 for none),
  // and those items, the last one possibly in an open quote.
  int partItems = 0;
  CatalogueRow part;
  bool openQuote = false;
  // The bytes end with a line end (or are empty, or end in blanks after one).
  bool endsLine = true;
  // The bytes end with a comma (blanks aside), which opens an empty item; it
  // is counted in partItems.
  bool trailingComma = false;

  // The bytes that complete the file, so that the next item written begins a
  // row: the open quote closed, the last line ended, the cut-short row filled
  // with empty texts, and a header where the file holds nothing at all.
  QByteArray Mend() const;
};
CatalogueContent ParseCatalogue(const QByteArray& bytes);

// The text of a row's bytes, and a row's bytes for a text.
AlbumEntry DecodeRow(const CatalogueRow& row);
CatalogueRow EncodeRow(const AlbumEntry& entry);
// The line of a row from its bytes: each item in quotes, or bare where its
// bytes hold a quote (an unquoted item of the file), so it reads back the same.
QByteArray CatalogueRawLine(const CatalogueRow& row);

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
// The catalogue's bytes parsed. 53 when the file is missing.
CatalogueContent ReadCatalogueContent();
// Replaces the catalogue file with the header and these rows' bytes, the
// normal form of the file.
void RewriteCatalogueRows(const std::vector<CatalogueRow>& rows);

// The photo count of the program folder: the larger of the catalogue's rows
// and one more than the highest N of a file album/picN.pal. Where the photos
// run beyond the rows, the catalogue gets the missing rows, in one
// replacement: "picN.pal" with the file's modification date as short-date
// text (empty where there is no file) and an empty comment, so that row N
// stands in row N. A catalogue that cannot be read (other than missing)
// counts as many rows as SavedCount says, and is left alone; one that cannot
// be replaced leaves the count as found. Never above 32767.
int16_t CountPhotos();
// The row of photo N where the catalogue lacks it: "picN.pal", the file's
// modification date (empty without a file), an empty comment.
CatalogueRow MissingPhotoRow(int number);
// N of a photo's file name "picN.pal" as the save writes it; -1 for any other name.
int PhotoNumber(const char* name);

// The bytes of a settings line and of a catalogue row, as the files hold them.
QByteArray SettingsLine(const AppSettingsRecord& settings);
QByteArray CatalogueRowLine(const AlbumEntry& entry);
QByteArray CatalogueHeaderLine();
