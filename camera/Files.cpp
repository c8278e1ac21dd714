// The settings file, the catalogue file and the item syntax they share.
//
// Both files keep the byte format older copies of the program wrote: CP932
// text in double quotes, bare numbers, "," between items, CR LF after every
// line. Whole-file replacements write a temporary file and rename it over the
// old one, so a failure leaves the old file whole; an append is one write()
// of the whole line.
#include "camera/Files.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cerrno>
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "platform/Desktop.h"
#include "platform/Platform.h"

using platform::FailureFromErrno;
using platform::Raise;

AppSettingsRecord AppSettings;
SharedStateRecord SharedState;

QString ProgramPath(const QString& name) { return platform::CurrentDesktop().ProgramFolder() + name; }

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

  if (end < n) {
    const bool crlf = s[end] == '\r' && end + 1 < n && s[end + 1] == '\n';
    end += crlf ? 2 : 1;
  }
  pos_ = end;
  return QByteArray::fromRawData(s + begin, length);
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

// The classic number for a file too large to hold in memory.
constexpr int kOutOfMemory = 7;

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
QByteArray ReadWholeFile(const QString& path) {
  Descriptor fd(-1);
  OpenForReading(path, fd);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) Raise(FailureFromErrno(errno));

  // One spare byte shows at once whether the file grew since fstat.
  QByteArray data;
  qsizetype got = 0;
  try {
    data.resize(qsizetype(st.st_size) + 1);
  } catch (const std::bad_alloc&) {
    Raise(kOutOfMemory);
  }
  for (;;) {
    if (got == data.size()) {
      try {
        data.resize(data.size() * 2);
      } catch (const std::bad_alloc&) {
        Raise(kOutOfMemory);
      }
    }
    const ssize_t r = ::read(fd.get(), data.data() + got, size_t(data.size() - got));
    if (r < 0) {
      if (errno == EINTR) continue;
      Raise(FailureFromErrno(errno));
    }
    if (r == 0) break;
    got += r;
  }
  data.truncate(got);
  return data;
}

// Replaces the file with `bytes`: the new file whole, or the old one untouched.
// The bytes go to a temporary file of a fixed name beside it (".somri.dat.part"
// for "somri.dat"), are synced, and the temporary file is renamed over the
// old one. A failure removes the temporary file; a program killed on the way
// leaves at most that one file, which the next replacement takes over, where
// a randomly named one (as QSaveFile makes) would stay for ever.
void ReplaceFile(const QString& path, const QByteArray& bytes) {
  const QByteArray native = QFile::encodeName(path);
  const QFileInfo info(path);
  const QByteArray temporary =
      QFile::encodeName(info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".part"));
  struct stat old;
  const bool exists = ::stat(native.constData(), &old) == 0;
  // A folder in its place, or a file the user may not change, is not replaced.
  if (exists && (!S_ISREG(old.st_mode) || ::access(native.constData(), W_OK) != 0))
    Raise(platform::errPathFileAccess);

  Descriptor fd(::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) RaiseWriteFailure(path, errno);
  struct Remove {
    const QByteArray& name;
    bool armed = true;
    ~Remove() {
      if (armed) ::unlink(name.constData());
    }
  } remove{temporary};
  // The new file keeps the old one's permissions.
  if (exists) (void)::fchmod(fd.get(), old.st_mode & 07777);

  const char* p = bytes.constData();
  size_t left = size_t(bytes.size());
  while (left > 0) {
    const ssize_t n = ::write(fd.get(), p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : ENOSPC;
      Raise(IsDiskFull(err) ? int(platform::errDiskFull) : FailureFromErrno(err));
    }
    p += n;
    left -= size_t(n);
  }
  // On the disk before it takes the old file's name, so a crash of the
  // system cannot leave an empty file under it either.
  if (::fdatasync(fd.get()) != 0 || !fd.close()) {
    const int err = errno;
    Raise(IsDiskFull(err) ? int(platform::errDiskFull) : FailureFromErrno(err));
  }
  if (::rename(temporary.constData(), native.constData()) != 0) RaiseWriteFailure(path, errno);
  remove.armed = false;
}

// Writes `line` with one write() on an open descriptor; a short write is
// undone back to `oldSize`, so no half line stays in the file.
void WriteLine(Descriptor& fd, const QByteArray& line, off_t oldSize) {
  ssize_t r;
  do {
    r = ::write(fd.get(), line.constData(), size_t(line.size()));
  } while (r < 0 && errno == EINTR);
  if (r == line.size()) return;
  const int err = r < 0 ? errno : ENOSPC;
  if (r > 0 && ::ftruncate(fd.get(), oldSize) != 0) {
    // Nothing more can be done about the half line; the failure still counts.
  }
  Raise(IsDiskFull(err) ? int(platform::errDiskFull) : FailureFromErrno(err));
}

// Where the catalogue's items stand at the end of the file, found by the
// reader's own rules without decoding any text: how many items it holds, and
// how the last one ends.
struct CatalogueEnd {
  qint64 items = 0;  // the header included
  enum { Clean, InItem, InQuote } last = Clean;

  // Rows once a cut-short row is completed.
  int Rows() const {
    const qint64 rows = items <= 1 ? 0 : (items - 1 + 2) / 3;
    return int(std::min<qint64>(rows, std::numeric_limits<int>::max()));
  }

  // The bytes that complete the file, so that the next item written begins a
  // row: the open quote closed, the last line ended, the cut-short row filled
  // with empty texts, and a missing header supplied.
  QByteArray Mend() const {
    QByteArray bytes;
    if (last == InQuote) bytes.append('"');
    if (last != Clean) bytes.append("\r\n");
    if (items == 0) return bytes + CatalogueHeaderLine();
    const qint64 rest = (items - 1) % 3;
    if (rest == 0) return bytes;
    ItemWriter w;
    for (qint64 i = rest; i < 3; ++i) w.Text(QString());
    w.EndLine();
    return bytes + w.bytes();
  }
};

// Follows the items through the bytes, fed in pieces.
class CatalogueScanner {
 public:
  void Feed(const char* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      const char c = bytes[i];
      if (state_ == AfterCr) {
        state_ = BeforeItem;
        if (c == '\n') continue;  // CR LF is one line end
      }
      switch (state_) {
        case BeforeItem:
          if (IsBlank(c)) break;
          if (c == '"') {
            state_ = Quoted;
            break;
          }
          state_ = Unquoted;
          [[fallthrough]];
        case Unquoted:
        case AfterQuote:
          if (IsSeparator(c)) {
            ++items_;
            state_ = c == '\r' ? AfterCr : BeforeItem;
          }
          break;
        case Quoted:
          if (c == '"') state_ = AfterQuote;
          break;
        case AfterCr:
          break;
      }
    }
  }

  CatalogueEnd End() const {
    CatalogueEnd end;
    end.items = items_;
    if (state_ == Unquoted || state_ == AfterQuote) end.last = CatalogueEnd::InItem;
    if (state_ == Quoted) end.last = CatalogueEnd::InQuote;
    if (end.last != CatalogueEnd::Clean) ++end.items;  // the end of the file ends it
    return end;
  }

 private:
  enum State { BeforeItem, Unquoted, Quoted, AfterQuote, AfterCr };
  State state_ = BeforeItem;
  qint64 items_ = 0;
};

CatalogueEnd ScanCatalogue(int fd) {
  CatalogueScanner scanner;
  char buffer[64 * 1024];
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      Raise(FailureFromErrno(errno));
    }
    if (got == 0) break;
    offset += got;
    scanner.Feed(buffer, size_t(got));
  }
  return scanner.End();
}

// Reads the rows after the header, each stored once it is complete.
void ReadRows(ItemReader& reader, std::vector<AlbumEntry>& rows) {
  try {
    reader.Text();  // the header
    while (!reader.AtEnd()) {
      AlbumEntry entry;
      entry.FileName = reader.Text();
      entry.ShotDate = reader.Text();
      entry.Comment = reader.Text();
      rows.push_back(std::move(entry));
    }
  } catch (const std::bad_alloc&) {
    Raise(kOutOfMemory);
  }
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
  const QByteArray native = QFile::encodeName(path);
  // O_EXCL: an existing catalogue is never opened, let alone changed.
  Descriptor fd(::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    if (errno == EEXIST) return;
    RaiseWriteFailure(path, errno);
  }
  try {
    WriteLine(fd, CatalogueHeaderLine(), 0);
    if (!fd.close()) Raise(FailureFromErrno(errno));
  } catch (const platform::Failure&) {
    // A catalogue without its header would be misread; leave none.
    ::unlink(native.constData());
    throw;
  }
}

void AppendCatalogueRow(const AlbumEntry& entry) {
  const QString path = ProgramPath(kCatalogueFile);
  const QByteArray native = QFile::encodeName(path);
  const bool existed = ::access(native.constData(), F_OK) == 0;
  Descriptor fd(::open(native.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (fd.get() < 0) RaiseWriteFailure(path, errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) Raise(FailureFromErrno(errno));
  if (!S_ISREG(st.st_mode)) Raise(platform::errPathFileAccess);

  // A damaged end (a row cut short, an open quote, no final line end) would
  // swallow the new row's items and garble it: the end is mended first, in
  // the same write, and the bytes already there stay as they are.
  const CatalogueEnd end = ScanCatalogue(fd.get());
  QByteArray line = end.Mend() + CatalogueRowLine(entry);
  try {
    WriteLine(fd, line, st.st_size);
  } catch (const platform::Failure&) {
    if (!existed) ::unlink(native.constData());
    throw;
  }
  if (!fd.close()) Raise(FailureFromErrno(errno));
}

int CatalogueRowCount() {
  Descriptor fd(-1);
  OpenForReading(ProgramPath(kCatalogueFile), fd);
  return ScanCatalogue(fd.get()).Rows();
}

void ReadCatalogue(std::vector<AlbumEntry>& rows) {
  rows.clear();
  ItemReader reader(ReadWholeFile(ProgramPath(kCatalogueFile)));
  ReadRows(reader, rows);
}

bool ReadCatalogueCompleted(std::vector<AlbumEntry>& rows) {
  rows.clear();
  QByteArray bytes = ReadWholeFile(ProgramPath(kCatalogueFile));
  CatalogueScanner scanner;
  scanner.Feed(bytes.constData(), size_t(bytes.size()));
  const CatalogueEnd end = scanner.End();
  // Cut short: ReadCatalogue would end inside this row.
  const bool cut = end.items > 1 && ((end.items - 1) % 3 != 0 || end.last == CatalogueEnd::InQuote);
  bytes.append(end.Mend());
  ItemReader reader(std::move(bytes));
  try {
    ReadRows(reader, rows);
  } catch (const platform::Failure& failure) {
    // Completed, the file can end early only in blanks after its last row.
    if (failure.number != platform::errPastEnd) throw;
  }
  return cut;
}

void RewriteCatalogue(const std::vector<AlbumEntry>& rows) {
  QByteArray bytes = CatalogueHeaderLine();
  for (const AlbumEntry& entry : rows) bytes.append(CatalogueRowLine(entry));
  ReplaceFile(ProgramPath(kCatalogueFile), bytes);
}
