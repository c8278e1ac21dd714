// The catalogue file: the photos' names, dates and comments, one row a photo,
// and the photo count the catalogue and the album folder give together.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

// One catalogue row.
struct AlbumEntry {
  QString FileName;
  QString ShotDate;
  QString Comment;
  bool operator==(const AlbumEntry&) const = default;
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

// Where one item's bytes stand in the catalogue's bytes, and a row's three.
struct CatalogueSpan {
  qsizetype begin = 0;
  qsizetype length = 0;
};
using CatalogueItems = std::array<CatalogueSpan, 3>;

// The complete rows of catalogue bytes, read as ParseCatalogue reads them,
// holding the bytes once: a row's items are copied out only when asked for,
// so a large catalogue costs no allocation for rows nobody looks at.
class CatalogueRows {
 public:
  CatalogueRows() = default;
  explicit CatalogueRows(const QByteArray& bytes);
  CatalogueRows(QByteArray bytes, std::vector<CatalogueItems> rows);
  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  void clear() { *this = CatalogueRows(); }
  // Row r (below size()), as ParseCatalogue(bytes).rows[r].
  CatalogueRow operator[](size_t r) const;

 private:
  QByteArray bytes_;
  std::vector<CatalogueItems> rows_;
};

// The text of a row's bytes, and a row's bytes for a text.
AlbumEntry DecodeRow(const CatalogueRow& row);
CatalogueRow EncodeRow(const AlbumEntry& entry);
// The line of a row from its bytes: each item in quotes, or bare where its
// bytes hold a quote (an unquoted item of the file), so it reads back the same.
QByteArray CatalogueRawLine(const CatalogueRow& row);

// ---- The file operations ---------------------------------------------------
// Each opens its one file, does its work and closes it before it returns.
// Failures are thrown as store::Failure with the classic number.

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
// The complete rows of ReadCatalogueContent, their bytes kept once. 53 when
// the file is missing.
CatalogueRows ReadCatalogueRows();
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
// Makes the album folder. 75 when something has its name already (the
// folder of an earlier save, or a file), else the number of the failure.
void MakeAlbumFolder();
// N of a photo's file name "picN.pal" as the save writes it; -1 for any other name.
int PhotoNumber(const char* name);

// The bytes of a catalogue row and of the header line, as the file holds them.
QByteArray CatalogueRowLine(const AlbumEntry& entry);
QByteArray CatalogueHeaderLine();
