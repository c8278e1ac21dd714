// CP932 text and the item syntax of the program's files.
#include "store/Text.h"

#include <iconv.h>

#include <QList>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <utility>

#include "store/Failure.h"

using store::Raise;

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
  if (pos_ >= n) Raise(store::errPastEnd);

  qsizetype begin;
  qsizetype length;
  qsizetype end;  // where the search for the separator starts
  if (s[pos_] == '"') {
    *quoted = true;
    begin = pos_ + 1;
    const void* close = std::memchr(s + begin, '"', size_t(n - begin));
    if (close == nullptr) Raise(store::errPastEnd);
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

ItemReader::Span ItemReader::RawSpan(bool* endedLine) {
  bool quoted = false;
  const QByteArray item = RawItem(&quoted);
  *endedLine = atLineStart_;
  return Span{item.constData() - in_.constData(), item.size()};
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
  if (i == n) Raise(store::errTypeMismatch);
  int value = 0;
  bool overflow = false;
  for (; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') Raise(store::errTypeMismatch);
    if (!overflow) {
      value = value * 10 + (p[i] - '0');
      overflow = value > 32768;
    }
  }
  if (negative) value = -value;
  if (overflow || value > 32767 || value < -32768) Raise(store::errOverflow);
  return static_cast<int16_t>(value);
}

QString ItemReader::Text() {
  bool quoted = false;
  return DecodeCp932(RawItem(&quoted));
}
