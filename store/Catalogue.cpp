// The settings file, the catalogue file and the item syntax they share.
//
// Both files keep the byte format older copies of the program wrote: CP932
// text in double quotes, bare numbers, "," between items, CR LF after every
// line. Every write goes through the one safe write of store/SafeFile.h:
// whole-file replacements write a temporary file and rename it over the old
// one, so a failure leaves the old file whole; an append is one write() of
// whole lines, synced.
#include "store/Catalogue.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "platform/Platform.h"
#include "store/SafeFile.h"

using platform::FailureFromErrno;
using platform::Raise;

AppSettingsRecord AppSettings;
SharedStateRecord SharedState;

QString ProgramPath(const QString& name) { return platform::Sys().ProgramFolder() + name; }

// ---- CP932 -------------------------------------------------------------------

namespace {

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr const char* kUtf32 = "UTF-32LE";
constexpr const char* kUtf16 = "UTF-16LE";
#else
constexpr const char* kUtf32 = "UTF-32BE";
constexpr const char* kUtf16 = "UTF-16BE";
#endif

constexpr char16_t kReplacement = 0xFFFD;
// The classic number for a file too large to hold in memory.
constexpr int kOutOfMemoryNumber = 7;
constexpr char32_t kFullWidthQuote = 0xFF02;

// One iconv descriptor per direction, opened once: reading a large catalogue
// converts tens of thousands of items.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (valid()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // The descriptor in its initial state.
  iconv_t fresh() {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    return cd_;
  }

 private:
  iconv_t cd_;
};

Converter& Encoder() {
  thread_local Converter converter("CP932", kUtf32);
  return converter;
}

Converter& Decoder() {
  thread_local Converter converter(kUtf16, "CP932");
  return converter;
}

bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool IsTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

}  // namespace

QByteArray EncodeCp932(const QString& text) {
  bool plain = true;
  for (QChar c : text) {
    if (c.unicode() >= 0x80 || c == u'"') {
      plain = false;
      break;
    }
  }
  if (plain) return text.toLatin1();

  // Unpaired surrogates come out of toUcs4 as U+FFFD, which CP932 lacks.
  QList<uint> chars = text.toUcs4();
  for (uint& c : chars) {
    if (c == '"') c = kFullWidthQuote;
  }

  QByteArray out;
  out.reserve(chars.size() * 2);
  Converter& converter = Encoder();
  if (!converter.valid()) {
    // No CP932 converter on this system: keep what is ASCII.
    for (uint c : chars) out.append(c < 0x80 ? char(c) : '?');
    return out;
  }
  iconv_t cd = converter.fresh();
  char* in = reinterpret_cast<char*>(chars.data());
  size_t inLeft = size_t(chars.size()) * sizeof(uint);
  char buffer[512];
  while (inLeft >= sizeof(uint)) {
    char* o = buffer;
    size_t oLeft = sizeof buffer;
    const size_t result = iconv(cd, &in, &inLeft, &o, &oLeft);
    const int err = errno;
    out.append(buffer, o - buffer);
    if (result != size_t(-1) || err == E2BIG) continue;
    // A character CP932 lacks: "?", as the Windows conversion writes it.
    out.append('?');
    in += sizeof(uint);
    inLeft -= sizeof(uint);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

QString DecodeCp932(const QByteArray& bytes) {
  bool plain = true;
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      plain = false;
      break;
    }
  }
  if (plain) return QString::fromLatin1(bytes);

  // Every CP932 character, and every replacement, takes one or two bytes and
  // gives one UTF-16 unit, so the text needs no more units than bytes; the
  // buffer still grows should a conversion ever give more.
  QString out(bytes.size() + 1, Qt::Uninitialized);
  qsizetype used = 0;
  auto room = [&] { return size_t(out.size() - used) * sizeof(char16_t); };
  auto grow = [&] { out.resize(out.size() * 2); };
  const auto* u = reinterpret_cast<const unsigned char*>(bytes.constData());
  size_t inLeft = size_t(bytes.size());
  Converter& converter = Decoder();
  iconv_t cd = converter.valid() ? converter.fresh() : nullptr;
  while (inLeft > 0) {
    if (room() < 2 * sizeof(char16_t)) grow();
    if (cd != nullptr) {
      // iconv's input is not const in its prototype; it never writes through it.
      char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(u));
      char* const start = reinterpret_cast<char*>(out.data() + used);
      char* o = start;
      size_t oLeft = room();
      const size_t result = iconv(cd, &in, &inLeft, &o, &oLeft);
      const int err = errno;
      u = reinterpret_cast<const unsigned char*>(in);
      used += (o - start) / qsizetype(sizeof(char16_t));
      if (result != size_t(-1) || inLeft == 0) break;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (err == E2BIG) {
        grow();
        continue;
      }
    } else if (u[0] < 0x80) {
      // No CP932 converter on this system: keep what is ASCII.
      out[used++] = QChar(u[0]);
      ++u;
      --inLeft;
      continue;
    }
    if (room() < sizeof(char16_t)) grow();
    // Bytes that are no CP932 character: one replacement character, taking a
    // lead byte and its trail byte together so the text keeps its length.
    out[used++] = QChar(kReplacement);
    const size_t skip = inLeft >= 2 && IsLeadByte(u[0]) && IsTrailByte(u[1]) ? 2 : 1;
    u += skip;
    inLeft -= skip;
  }
  out.truncate(used);
  return out;
}

// ---- Items -------------------------------------------------------------------

void ItemWriter::Separate() {
  if (lineStarted_) out_.append(',');
  lineStarted_ = true;
}

void ItemWriter::Number(int value) {
  Separate();
  out_.append(QByteArray::number(value));
}

void ItemWriter::Text(const QString& text) {
  Separate();
  out_.append('"');
  out_.append(EncodeCp932(text));
  out_.append('"');
}

void ItemWriter::EndLine() {
  out_.append("\r\n");
  lineStarted_ = false;
}

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSeparator(char c) { return c == ',' || c == '\r' || c == '\n'; }
}  // namespace

ItemReader::ItemReader(QByteArray bytes) : in_(std::move(bytes)) {}

bool ItemReader::AtEnd() const { return pos_ >= in_.size(); }

// The next item's bytes, without quotes, and the separator after it consumed.
// The result shares in_'s buffer, which never changes while the reader lives.
QByteArray ItemReader::RawItem(bool* quoted) {
  const char* s = in_.constData();
  const qsizetype n = in_.size();
  while (pos_ < n && IsBlank(s[pos_])) ++pos_;
  if (pos_ >= n) Raise(platform::errPastEnd);

  qsizetype begin;
  qsizetype length;
  qsizetype end;  // where the search for the separator starts
  if (s[pos_] == '"') {
    *quoted = true;
    begin = pos_ + 1;
    const void* close = std::memchr(s + begin, '"', size_t(n - begin));
    if (close == nullptr) Raise(platform::errPastEnd);
    length = static_cast<const char*>(close) - (s + begin);
    // Whatever stands between the closing quote and the separator is dropped.
    end = begin + length + 1;
    while (end < n && !IsSeparator(s[end])) ++end;
  } else {
    *quoted = false;
    begin = pos_;
    end = pos_;
    while (end < n && !IsSeparator(s[end])) ++end;
    qsizetype last = end;
    while (last > begin && IsBlank(s[last - 1])) --last;
    length = last - begin;
  }

  atLineStart_ = end >= n || s[end] == '\r' || s[end] == '\n';
  if (end < n) {
    const bool crlf = s[end] == '\r' && end + 1 < n && s[end + 1] == '\n';
    end += crlf ? 2 : 1;
  }
  pos_ = end;
  return QByteArray::fromRawData(s + begin, length);
}

QByteArray ItemReader::RawText(bool* endedLine) {
  bool quoted = false;
  QByteArray item = RawItem(&quoted);
  item.detach();  // the row outlives the reader
  *endedLine = atLineStart_;
  return item;
}

void ItemReader::SkipBlankLines() {
  const char* s = in_.constData();
  const qsizetype n = in_.size();
  while (atLineStart_ && pos_ < n) {
    qsizetype end = pos_;
    while (end < n && IsBlank(s[end])) ++end;
    if (end < n && s[end] != '\r' && s[end] != '\n') return;
    if (end >= n) {
      pos_ = end;
      return;
    }
    const bool crlf = s[end] == '\r' && end + 1 < n && s[end + 1] == '\n';
    pos_ = end + (crlf ? 2 : 1);
  }
}

int16_t ItemReader::Number() {
  bool quoted = false;
  const QByteArray item = RawItem(&quoted);
  const char* p = item.constData();
  const qsizetype n = item.size();
  qsizetype i = 0;
  const bool negative = n > 0 && p[0] == '-';
  if (negative) ++i;
  if (i == n) Raise(platform::errTypeMismatch);
  int value = 0;
  bool overflow = false;
  for (; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') Raise(platform::errTypeMismatch);
    if (!overflow) {
      value = value * 10 + (p[i] - '0');
      overflow = value > 32768;
    }
  }
  if (negative) value = -value;
  if (overflow || value > 32767 || value < -32768) Raise(platform::errOverflow);
  return static_cast<int16_t>(value);
}

QString ItemReader::Text() {
  bool quoted = false;
  return DecodeCp932(RawItem(&quoted));
}

// ---- Lines -------------------------------------------------------------------

QByteArray SettingsLine(const AppSettingsRecord& s) {
  ItemWriter w;
  for (int16_t v : {s.SavedCount, s.CameraLeft, s.CameraTop, s.AlbumLeft, s.AlbumTop, s.VersionLeft,
                    s.VersionTop, s.AlbumPage})
    w.Number(v);
  w.EndLine();
  return w.bytes();
}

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

QByteArray& Field(CatalogueRow& row, int index) {
  return index == 0 ? row.FileName : index == 1 ? row.ShotDate : row.Comment;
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

CatalogueContent ParseCatalogue(const QByteArray& bytes) {
  CatalogueContent content;
  {
    qsizetype last = bytes.size();
    while (last > 0 && IsBlank(bytes[last - 1])) --last;
    content.endsLine = last == 0 || bytes[last - 1] == '\r' || bytes[last - 1] == '\n';
    content.trailingComma = last > 0 && bytes[last - 1] == ',';
  }
  ItemReader reader(bytes);
  bool first = true;
  CatalogueRow row;
  int items = 0;
  try {
    for (;;) {
      reader.SkipBlankLines();
      if (reader.AtEnd()) break;
      bool endedLine = false;
      QByteArray item = reader.RawText(&endedLine);
      if (first) {
        first = false;
        // One item alone on the first line is the header.
        if (endedLine) {
          content.header = true;
          continue;
        }
      }
      Field(row, items) = std::move(item);
      if (++items == 3) {
        content.rows.push_back(std::move(row));
        row = CatalogueRow();
        items = 0;
      }
    }
  } catch (const platform::Failure& failure) {
    if (failure.number != platform::errPastEnd) throw;
    // The bytes end in blanks, or inside a quote that never closes.
    qsizetype at = reader.Position();
    while (at < bytes.size() && IsBlank(bytes[at])) ++at;
    if (at < bytes.size()) {
      if (first) {
        content.header = false;
        first = false;
      }
      Field(row, items++) = bytes.mid(at + 1);
      content.openQuote = true;
      content.endsLine = false;
      content.trailingComma = false;
    }
  } catch (const std::bad_alloc&) {
    Raise(kOutOfMemoryNumber);
  }
  if (content.trailingComma) {
    // A comma at the very end opens one more item, an empty one.
    if (first) content.header = false;
    ++items;
  }
  content.partItems = items;
  if (items > 0) content.part = std::move(row);
  return content;
}

// ---- Files -------------------------------------------------------------------

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  // Closes now; false (with errno) when the close reports a failure.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

constexpr int kOutOfMemory = kOutOfMemoryNumber;

bool IsDiskFull(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

// The failure of opening or writing `path` for output. The errno alone does
// not tell a read-only file from a folder without rights, so look at the path:
// an existing folder or read-only file is 75, a missing folder 76, a folder
// that refuses new files 70.
[[noreturn]] void RaiseWriteFailure(const QString& path, int err) {
  if (IsDiskFull(err)) Raise(platform::errDiskFull);
  const QByteArray native = QFile::encodeName(path);
  struct stat st;
  if (::stat(native.constData(), &st) == 0) {
    if (S_ISDIR(st.st_mode) || ::access(native.constData(), W_OK) != 0) Raise(platform::errPathFileAccess);
  } else {
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    struct stat fs;
    if (::stat(folder.constData(), &fs) != 0 || !S_ISDIR(fs.st_mode)) Raise(platform::errPathNotFound);
  }
  switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
      Raise(platform::errPermission);
    case ENOENT:
    case ENOTDIR:
      Raise(platform::errPathNotFound);
    case 0:
      Raise(platform::errDeviceIO);
    default:
      Raise(FailureFromErrno(err));
  }
}

// Opens a data file to read it. 53 when it does not exist; 75 for a folder,
// and for a fifo or a device in its place, which could block or never end.
void OpenForReading(const QString& path, Descriptor& fd) {
  if (!QFileInfo::exists(path)) Raise(platform::errFileNotFound);
  const QByteArray native = QFile::encodeName(path);
  fd = Descriptor(::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) Raise(FailureFromErrno(errno));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) Raise(FailureFromErrno(errno));
  if (!S_ISREG(st.st_mode)) Raise(platform::errPathFileAccess);
}

// The whole file in one read. 53 when it does not exist.
// Up to `size` bytes at `offset` (at the file's position when it is
// negative); 0 at the end.
size_t ReadSome(int fd, char* into, size_t size, off_t offset) {
  for (;;) {
    const ssize_t r = offset < 0 ? ::read(fd, into, size) : ::pread(fd, into, size, offset);
    if (r >= 0) return size_t(r);
    if (errno != EINTR) Raise(FailureFromErrno(errno));
  }
}

// A buffer of `size` bytes, or 7 when there is no memory for it.
void Resize(QByteArray& data, qsizetype size) {
  try {
    data.resize(size);
  } catch (const std::bad_alloc&) {
    Raise(kOutOfMemory);
  }
}

bool SameFileState(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// With `unchanged`: the file's state, when the file did not change while it
// was read (else st_size is -1).
QByteArray ReadWholeFile(const QString& path, struct stat* unchanged = nullptr) {
  Descriptor fd(-1);
  OpenForReading(path, fd);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) Raise(FailureFromErrno(errno));

  // One spare byte shows at once whether the file grew since fstat.
  QByteArray data;
  qsizetype got = 0;
  Resize(data, qsizetype(st.st_size) + 1);
  for (;;) {
    if (got == data.size()) Resize(data, data.size() * 2);
    const size_t r = ReadSome(fd.get(), data.data() + got, size_t(data.size() - got), -1);
    if (r == 0) break;
    got += qsizetype(r);
  }
  data.truncate(got);
  if (unchanged) {
    struct stat after;
    *unchanged = st;
    if (::fstat(fd.get(), &after) != 0 || !SameFileState(st, after) || got != st.st_size)
      unchanged->st_size = -1;
  }
  return data;
}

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

bool WholeEnd(const CatalogueContent& content) {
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

[[noreturn]] void RaiseStoreFailure(const QString& path, const store::SafeFileError& error) {
  if (error.step == store::SafeFileError::Write)
    Raise(IsDiskFull(error.error) ? int(platform::errDiskFull) : FailureFromErrno(error.error));
  // An existing name that is no regular file (a folder, a fifo).
  if (error.error == EINVAL || error.error == EISDIR) Raise(platform::errPathFileAccess);
  RaiseWriteFailure(path, error.error);
}

// Replaces the file with `bytes`: the new file whole, or the old one
// untouched. A symbolic link stays a link: the file it stands for is
// replaced, and keeps its permissions.
void ReplaceFile(const QString& path, const QByteArray& bytes) {
  const std::string native = QFile::encodeName(path).toStdString();
  try {
    const std::string target = store::LinkTarget(native);
    // A folder in its place, or a file the user may not change, is not replaced.
    struct stat old;
    if (::stat(target.c_str(), &old) == 0 && (!S_ISREG(old.st_mode) || ::access(target.c_str(), W_OK) != 0))
      Raise(platform::errPathFileAccess);
    store::WriteFileSafely(native, bytes.constData(), size_t(bytes.size()));
  } catch (const store::SafeFileError& error) {
    RaiseStoreFailure(path, error);
  }
}

// Makes the file with `bytes` only where none is: false when one is there.
bool CreateFile(const QString& path, const QByteArray& bytes) {
  const std::string native = QFile::encodeName(path).toStdString();
  try {
    store::SafeFile file(store::LinkTarget(native), store::Placing::NoReplace);
    file.Write(bytes.constData(), size_t(bytes.size()));
    file.Commit();
    return true;
  } catch (const store::SafeFileError& error) {
    if (error.error == EEXIST && error.step == store::SafeFileError::Place) return false;
    RaiseStoreFailure(path, error);
  }
}

// The whole of an open file, from its start.
QByteArray ReadFrom(int fd, off_t size) {
  QByteArray data;
  Resize(data, qsizetype(size));
  qsizetype got = 0;
  while (got < data.size()) {
    const size_t r = ReadSome(fd, data.data() + got, size_t(data.size() - got), off_t(got));
    if (r == 0) break;
    got += qsizetype(r);
  }
  data.truncate(got);
  return data;
}

}  // namespace

void ReadSettings() {
  ItemReader reader(ReadWholeFile(ProgramPath(kSettingsFile)));
  // A damaged file must leave AppSettings as it was.
  AppSettingsRecord s;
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

void WriteSettings() { ReplaceFile(ProgramPath(kSettingsFile), SettingsLine(AppSettings)); }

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

int CatalogueRowCount() {
  const CatalogueContent content = ReadCatalogueContent();
  const size_t rows = content.rows.size() + (content.partItems > 0 ? 1 : 0);
  return int(std::min<size_t>(rows, size_t(std::numeric_limits<int>::max())));
}

namespace {
void DecodeRows(const CatalogueContent& content, std::vector<AlbumEntry>& rows) {
  try {
    rows.reserve(content.rows.size() + 1);
    for (const CatalogueRow& row : content.rows) rows.push_back(DecodeRow(row));
  } catch (const std::bad_alloc&) {
    Raise(kOutOfMemory);
  }
}
}  // namespace

void ReadCatalogue(std::vector<AlbumEntry>& rows) {
  rows.clear();
  const CatalogueContent content = ReadCatalogueContent();
  DecodeRows(content, rows);
  if (content.partItems > 0) Raise(platform::errPastEnd);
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
  return EncodeCp932(platform::Sys().ShortDateOf(date));
}
}  // namespace

CatalogueRow MissingPhotoRow(int number) {
  return CatalogueRow{QStringLiteral("pic%1.pal").arg(number).toLatin1(), PhotoDate(number), QByteArray()};
}

int16_t CountPhotos() {
  const int highest = HighestPhotoFile();
  CatalogueContent content;
  bool readable = true;
  try {
    content = ReadCatalogueContent();
  } catch (const platform::Failure& failure) {
    // A missing catalogue holds no rows; one that cannot be read is left alone.
    readable = failure.number == platform::errFileNotFound;
  }
  const int rows =
      int(std::min<size_t>(content.rows.size() + (content.partItems > 0 ? 1 : 0), kLastPhotoNumber));
  int count = std::max(rows, highest + 1);
  // Rows that cannot be read may still be there: the stored count stands in
  // for them.
  if (!readable) count = std::max(count, std::min<int>(AppSettings.SavedCount, kLastPhotoNumber));
  if (count > rows && readable) {
    std::vector<CatalogueRow> all = std::move(content.rows);
    if (content.partItems > 0) all.push_back(content.part);  // completed with empty texts
    for (int n = rows; n < count; ++n) all.push_back(MissingPhotoRow(n));
    try {
      RewriteCatalogueRows(all);
    } catch (const platform::Failure&) {
      // The count still moves past the photos, so no save replaces one.
    }
  }
  return static_cast<int16_t>(count);
}
