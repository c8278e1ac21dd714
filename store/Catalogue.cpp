// The catalogue file: a header line, then one row of three texts a photo.
//
// The file keeps the byte format older copies of the program wrote (see
// store/Text.h). Every write goes through the one safe write of
// store/SafeFile.h: a whole-file replacement writes a temporary file and
// renames it over the old one, so a failure leaves the old file whole; an
// append is one write() of whole lines, synced.
#include "store/Catalogue.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "store/Failure.h"
#include "store/ProgramFolder.h"
#include "store/SafeFile.h"
#include "store/Settings.h"
#include "store/Text.h"
#include "store/WholeFile.h"

using store::Raise;

QByteArray CatalogueRowLine(const AlbumEntry& entry) {
  ItemWriter w;
  w.Text(entry.FileName);
  w.Text(entry.ShotDate);
  w.Text(entry.Comment);
  w.EndLine();
  return w.bytes();
}

QByteArray CatalogueHeaderLine() {
  ItemWriter w;
  w.Text(QStringLiteral(" "));
  w.EndLine();
  return w.bytes();
}

// ---- The catalogue's rows ------------------------------------------------------

namespace {
bool HoldsQuote(const QByteArray& bytes) { return bytes.contains('"'); }

void AppendRawItem(QByteArray& line, const QByteArray& item) {
  if (HoldsQuote(item)) {
    line.append(item);
  } else {
    line.append('"');
    line.append(item);
    line.append('"');
  }
}
}  // namespace

QByteArray CatalogueRawLine(const CatalogueRow& row) {
  QByteArray line;
  line.reserve(row.FileName.size() + row.ShotDate.size() + row.Comment.size() + 10);
  AppendRawItem(line, row.FileName);
  line.append(',');
  AppendRawItem(line, row.ShotDate);
  line.append(',');
  AppendRawItem(line, row.Comment);
  line.append("\r\n");
  return line;
}

AlbumEntry DecodeRow(const CatalogueRow& row) {
  return AlbumEntry{DecodeCp932(row.FileName), DecodeCp932(row.ShotDate), DecodeCp932(row.Comment)};
}

CatalogueRow EncodeRow(const AlbumEntry& entry) {
  return CatalogueRow{EncodeCp932(entry.FileName), EncodeCp932(entry.ShotDate), EncodeCp932(entry.Comment)};
}

QByteArray CatalogueContent::Mend() const {
  QByteArray bytes;
  if (openQuote) {
    // Closed, and the row filled on the same line: a line end right after
    // it could leave a first item alone on its line, which reads as a header.
    bytes.append('"');
    for (int i = partItems; i < 3; ++i) bytes.append(",\"\"");
    return bytes + "\r\n";
  }
  if (trailingComma) {
    // The comma opened the part's last item: the first text filled in is it.
    ItemWriter w;
    for (int i = partItems - 1; i < 3; ++i) w.Text(QString());
    w.EndLine();
    return w.bytes();
  }
  if (!endsLine) bytes.append("\r\n");
  if (!header && rows.empty() && partItems == 0) return bytes + CatalogueHeaderLine();
  if (partItems == 0 || partItems >= 3) return bytes;
  ItemWriter w;
  for (int i = partItems; i < 3; ++i) w.Text(QString());
  w.EndLine();
  return bytes + w.bytes();
}

namespace {
// Where each item stands in the catalogue's bytes, as ParseCatalogue reads
// them; the rows' bytes are copied out of them only when needed.
struct CatalogueLayout {
  std::vector<CatalogueItems> rows;
  CatalogueItems part{};
  int partItems = 0;
  bool header = false;
  bool openQuote = false;
  bool endsLine = true;
  bool trailingComma = false;
};

CatalogueLayout ParseLayout(const QByteArray& bytes) {
  CatalogueLayout layout;
  {
    qsizetype last = bytes.size();
    while (last > 0 && IsBlank(bytes[last - 1])) --last;
    layout.endsLine = last == 0 || bytes[last - 1] == '\r' || bytes[last - 1] == '\n';
    layout.trailingComma = last > 0 && bytes[last - 1] == ',';
  }
  ItemReader reader(bytes);
  bool first = true;
  CatalogueItems row{};
  int items = 0;
  try {
    for (;;) {
      reader.SkipBlankLines();
      if (reader.AtEnd()) break;
      bool endedLine = false;
      const ItemReader::Span item = reader.RawSpan(&endedLine);
      if (first) {
        first = false;
        // One item alone on the first line is the header.
        if (endedLine) {
          layout.header = true;
          continue;
        }
      }
      row[size_t(items)] = CatalogueSpan{item.begin, item.length};
      if (++items == 3) {
        layout.rows.push_back(row);
        row = CatalogueItems{};
        items = 0;
      }
    }
  } catch (const store::Failure& failure) {
    if (failure.number != store::errPastEnd) throw;
    // The bytes end in blanks, or inside a quote that never closes.
    qsizetype at = reader.Position();
    while (at < bytes.size() && IsBlank(bytes[at])) ++at;
    if (at < bytes.size()) {
      if (first) {
        layout.header = false;
        first = false;
      }
      row[size_t(items++)] = CatalogueSpan{at + 1, bytes.size() - (at + 1)};
      layout.openQuote = true;
      layout.endsLine = false;
      layout.trailingComma = false;
    }
  } catch (const std::bad_alloc&) {
    Raise(store::errOutOfMemory);
  }
  if (layout.trailingComma) {
    // A comma at the very end opens one more item, an empty one.
    if (first) layout.header = false;
    ++items;
  }
  layout.partItems = items;
  if (items > 0) layout.part = row;
  return layout;
}

QByteArray ItemBytes(const QByteArray& bytes, const CatalogueSpan& span) {
  return QByteArray(bytes.constData() + span.begin, span.length);
}

CatalogueRow RowBytes(const QByteArray& bytes, const CatalogueItems& items) {
  return CatalogueRow{ItemBytes(bytes, items[0]), ItemBytes(bytes, items[1]), ItemBytes(bytes, items[2])};
}
}  // namespace

CatalogueContent ParseCatalogue(const QByteArray& bytes) {
  const CatalogueLayout layout = ParseLayout(bytes);
  CatalogueContent content;
  content.header = layout.header;
  content.partItems = layout.partItems;
  content.openQuote = layout.openQuote;
  content.endsLine = layout.endsLine;
  content.trailingComma = layout.trailingComma;
  try {
    content.rows.reserve(layout.rows.size());
    for (const CatalogueItems& items : layout.rows) content.rows.push_back(RowBytes(bytes, items));
    if (layout.partItems > 0) content.part = RowBytes(bytes, layout.part);
  } catch (const std::bad_alloc&) {
    Raise(store::errOutOfMemory);
  }
  return content;
}

CatalogueRows::CatalogueRows(const QByteArray& bytes) : CatalogueRows(bytes, ParseLayout(bytes).rows) {}

CatalogueRows::CatalogueRows(QByteArray bytes, std::vector<CatalogueItems> rows)
    : bytes_(std::move(bytes)), rows_(std::move(rows)) {}

CatalogueRow CatalogueRows::operator[](size_t r) const { return RowBytes(bytes_, rows_[r]); }

// ---- The catalogue file -------------------------------------------------------

namespace {

// ---- What the program knows of the catalogue's end ------------------------------
//
// Every save appends to the catalogue, and a damaged end must be mended
// first. Reading the whole file for that at every save would cost more the
// more photos there are. The catalogue was read or written whole by this
// process before (at the camera window's load, the album's, a rewrite), so
// its end is known then; a save reads the file's state and its last bytes
// only, and the whole file only when they are not what was known (another
// program changed it).

struct KnownEnd {
  bool valid = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};  // which no other program can set back
  QByteArray tail;   // the file's last bytes
};

constexpr qsizetype kKnownTail = 256;

KnownEnd& Known() {
  static KnownEnd known;
  return known;
}

// Remembers a catalogue whose end is whole (rows only, the last one ended),
// as `st` shows it, ending in `tail`; anything else is forgotten.
void RememberEnd(const struct stat& st, bool whole, const QByteArray& tail) {
  KnownEnd& known = Known();
  known.valid = whole && st.st_size >= 0 && tail.size() == std::min<qsizetype>(st.st_size, kKnownTail);
  if (!known.valid) return;
  known.dev = st.st_dev;
  known.ino = st.st_ino;
  known.size = st.st_size;
  known.mtime = st.st_mtim;
  known.ctime = st.st_ctim;
  known.tail = tail;
}

template <typename Content>
bool WholeEnd(const Content& content) {
  return content.partItems == 0 && content.endsLine && !content.openQuote && !content.trailingComma &&
         (content.header || !content.rows.empty());
}

// Whether the open catalogue is the one known to end whole: the same file,
// size and modification time, and the same last bytes.
bool KnownWhole(int fd, off_t size) {
  const KnownEnd& known = Known();
  struct stat st;
  if (!known.valid || ::fstat(fd, &st) != 0 || st.st_size != size) return false;
  if (st.st_dev != known.dev || st.st_ino != known.ino || st.st_size != known.size ||
      st.st_mtim.tv_sec != known.mtime.tv_sec || st.st_mtim.tv_nsec != known.mtime.tv_nsec ||
      st.st_ctim.tv_sec != known.ctime.tv_sec || st.st_ctim.tv_nsec != known.ctime.tv_nsec)
    return false;
  QByteArray tail(known.tail.size(), Qt::Uninitialized);
  const off_t at = size - off_t(tail.size());
  qsizetype got = 0;
  while (got < tail.size()) {
    const ssize_t r = ::pread(fd, tail.data() + got, size_t(tail.size() - got), at + got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += r;
  }
  return tail == known.tail;
}

// Remembers the catalogue just written whole with `bytes`.
void RememberWritten(const QString& path, const QByteArray& bytes, bool whole) {
  struct stat st;
  if (::stat(QFile::encodeName(path).constData(), &st) != 0 || st.st_size != bytes.size()) {
    Known().valid = false;
    return;
  }
  RememberEnd(st, whole, bytes.right(kKnownTail));
}

}  // namespace

void CreateCatalogue() {
  const QString path = ProgramPath(kCatalogueFile);
  // An existing catalogue is never opened, let alone changed.
  if (QFileInfo::exists(path)) return;
  if (CreateFile(path, CatalogueHeaderLine())) RememberWritten(path, CatalogueHeaderLine(), true);
}

void AppendCatalogueRow(const AlbumEntry& entry) {
  const QString path = ProgramPath(kCatalogueFile);
  const QByteArray line = CatalogueRowLine(entry);
  // A missing file is made whole, its header first.
  if (!QFileInfo::exists(path)) {
    const QByteArray bytes = CatalogueHeaderLine() + line;
    if (CreateFile(path, bytes)) {
      RememberWritten(path, bytes, true);
      return;
    }
  }
  QByteArray tail;  // the file's last bytes once the row is in
  try {
    store::AppendSafely(QFile::encodeName(path).toStdString(), [&](int fd, off_t size) {
      QByteArray bytes = line;
      if (KnownWhole(fd, size)) {
        tail = Known().tail;
      } else {
        // A damaged end (a row cut short, an open quote, no final line end)
        // would swallow the new row's items and garble it: the end is mended
        // first, in the same write, and the bytes already there stay as
        // they are.
        const QByteArray old = ReadFrom(fd, size);
        bytes.prepend(ParseCatalogue(old).Mend());
        tail = old.right(kKnownTail);
      }
      tail = (tail + bytes).right(kKnownTail);
      return bytes.toStdString();
    });
  } catch (const store::SafeFileError& error) {
    Known().valid = false;
    RaiseStoreFailure(path, error);
  }
  struct stat st;
  if (::stat(QFile::encodeName(path).constData(), &st) == 0)
    RememberEnd(st, true, tail);
  else
    Known().valid = false;
}

CatalogueContent ReadCatalogueContent() {
  struct stat st;
  const QByteArray bytes = ReadWholeFile(ProgramPath(kCatalogueFile), &st);
  CatalogueContent content = ParseCatalogue(bytes);
  RememberEnd(st, WholeEnd(content), bytes.right(kKnownTail));
  return content;
}

namespace {
// The catalogue's bytes and where its items stand, without copying one.
CatalogueLayout ReadLayout(QByteArray& bytes) {
  struct stat st;
  bytes = ReadWholeFile(ProgramPath(kCatalogueFile), &st);
  CatalogueLayout layout = ParseLayout(bytes);
  RememberEnd(st, WholeEnd(layout), bytes.right(kKnownTail));
  return layout;
}

// The rows a layout holds, a row cut short at the end counted as one.
size_t HeldRows(const CatalogueLayout& layout) { return layout.rows.size() + (layout.partItems > 0 ? 1 : 0); }
}  // namespace

CatalogueRows ReadCatalogueRows() {
  QByteArray bytes;
  CatalogueLayout layout = ReadLayout(bytes);
  return CatalogueRows(bytes, std::move(layout.rows));
}

int CatalogueRowCount() {
  QByteArray bytes;
  const size_t rows = HeldRows(ReadLayout(bytes));
  return int(std::min<size_t>(rows, size_t(std::numeric_limits<int>::max())));
}

namespace {
void DecodeRows(const CatalogueContent& content, std::vector<AlbumEntry>& rows) {
  try {
    rows.reserve(content.rows.size() + 1);
    for (const CatalogueRow& row : content.rows) rows.push_back(DecodeRow(row));
  } catch (const std::bad_alloc&) {
    Raise(store::errOutOfMemory);
  }
}
}  // namespace

void ReadCatalogue(std::vector<AlbumEntry>& rows) {
  rows.clear();
  const CatalogueContent content = ReadCatalogueContent();
  DecodeRows(content, rows);
  if (content.partItems > 0) Raise(store::errPastEnd);
}

bool ReadCatalogueCompleted(std::vector<AlbumEntry>& rows) {
  rows.clear();
  const CatalogueContent content = ReadCatalogueContent();
  DecodeRows(content, rows);
  // A row cut short at the end stays, completed with empty texts.
  if (content.partItems > 0) rows.push_back(DecodeRow(content.part));
  return content.partItems > 0;
}

namespace {
void ReplaceCatalogue(const QByteArray& bytes) {
  const QString path = ProgramPath(kCatalogueFile);
  Known().valid = false;
  ReplaceFile(path, bytes);
  RememberWritten(path, bytes, true);
}
}  // namespace

void RewriteCatalogue(const std::vector<AlbumEntry>& rows) {
  QByteArray bytes = CatalogueHeaderLine();
  for (const AlbumEntry& entry : rows) bytes.append(CatalogueRowLine(entry));
  ReplaceCatalogue(bytes);
}

void RewriteCatalogueRows(const std::vector<CatalogueRow>& rows) {
  QByteArray bytes = CatalogueHeaderLine();
  for (const CatalogueRow& row : rows) bytes.append(CatalogueRawLine(row));
  ReplaceCatalogue(bytes);
}

void MakeAlbumFolder() {
  const QByteArray folder = QFile::encodeName(ProgramPath(kAlbumFolder));
  if (::mkdir(folder.constData(), 0777) != 0)
    Raise(errno == EEXIST ? store::errPathFileAccess : store::FailureFromErrno(errno));
}

// ---- The photo count -----------------------------------------------------------

int PhotoNumber(const char* name) {
  // "pic" N ".pal", N a plain decimal number as the save writes it: no sign,
  // no leading zero, no more digits than a photo number has.
  if (std::strncmp(name, "pic", 3) != 0) return -1;
  const char* p = name + 3;
  const char* digits = p;
  int value = 0;
  while (*p >= '0' && *p <= '9') {
    if (p - digits >= 5) return -1;
    value = value * 10 + (*p - '0');
    ++p;
  }
  if (p == digits || (digits[0] == '0' && p - digits > 1)) return -1;
  if (std::strcmp(p, ".pal") != 0) return -1;
  return value;
}

namespace {
// The highest photo number a 16-bit count can give.
constexpr int kLastPhotoNumber = 32767;

// The highest N of the album folder's picN.pal files; -1 for none.
int HighestPhotoFile() {
  const QByteArray folder = QFile::encodeName(ProgramPath(kAlbumFolder));
  DIR* dir = ::opendir(folder.constData());
  if (dir == nullptr) return -1;
  int highest = -1;
  while (const dirent* entry = ::readdir(dir)) highest = std::max(highest, PhotoNumber(entry->d_name));
  ::closedir(dir);
  return std::min(highest, kLastPhotoNumber - 1);
}

// The modification date of a photo as short-date text; empty without a file.
QByteArray PhotoDate(int number) {
  const QByteArray path =
      QFile::encodeName(ProgramPath(kAlbumFolderPath) + QStringLiteral("pic%1.pal").arg(number));
  struct stat st;
  if (::stat(path.constData(), &st) != 0) return QByteArray();
  const QDate date = QDateTime::fromSecsSinceEpoch(st.st_mtime).date();
  return EncodeCp932(store::CurrentProgramFolder().shortDate(date));
}
}  // namespace

CatalogueRow MissingPhotoRow(int number) {
  return CatalogueRow{QStringLiteral("pic%1.pal").arg(number).toLatin1(), PhotoDate(number), QByteArray()};
}

int16_t CountPhotos() {
  const int highest = HighestPhotoFile();
  // Counted from where the items stand; the rows are copied out only when
  // rows must be added (the camera window's every load comes here).
  size_t held = 0;
  bool readable = true;
  try {
    QByteArray bytes;
    held = HeldRows(ReadLayout(bytes));
  } catch (const store::Failure& failure) {
    // A missing catalogue holds no rows; one that cannot be read is left alone.
    readable = failure.number == store::errFileNotFound;
  }
  const int rows = int(std::min<size_t>(held, kLastPhotoNumber));
  int count = std::max(rows, highest + 1);
  // Rows that cannot be read may still be there: the stored count stands in
  // for them.
  if (!readable) count = std::max(count, std::min<int>(AppSettings.SavedCount, kLastPhotoNumber));
  if (count > rows && readable) {
    CatalogueContent content;
    try {
      content = ReadCatalogueContent();
    } catch (const store::Failure& failure) {
      // A missing catalogue is made with the rows; one that can no longer be
      // read is left alone.
      if (failure.number != store::errFileNotFound) return static_cast<int16_t>(count);
    }
    std::vector<CatalogueRow> all = std::move(content.rows);
    if (content.partItems > 0) all.push_back(content.part);  // completed with empty texts
    for (int n = int(all.size()); n < count; ++n) all.push_back(MissingPhotoRow(n));
    try {
      RewriteCatalogueRows(all);
    } catch (const store::Failure&) {
      // The count still moves past the photos, so no save replaces one.
    }
  }
  return static_cast<int16_t>(count);
}
