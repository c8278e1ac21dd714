/*
 * Decodes X11 Compound Text, a byte stream that switches character sets through escape sequences,
 * into a QString. One pass walks the bytes: escapes change which set is mapped to the lower half
 * (GL) or upper half (GR), and text bytes are looked up in whichever half they fall. Characters
 * computable by arithmetic go straight to the output, while the others collect in a pending run
 * that iconv converts as a whole. That run has to be flushed before anything else is appended, or
 * the text would come out of order.
 */
#include "platform/CompoundText.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <vector>

namespace platform::x11 {
namespace {

// An encoding iconv does not know falls back to Latin-1, so the bytes still give some text instead
// of an empty result.
QString IconvDecode(const char* from, const QByteArray& bytes) {
  if (bytes.isEmpty()) return {};
  iconv_t cd = iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return QString::fromLatin1(bytes);
  QByteArray out;
  std::vector<char> buffer(bytes.size() * 4 + 16);
  char* in = const_cast<char*>(bytes.constData());
  std::size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char* o = buffer.data();
    std::size_t oLeft = buffer.size();
    const std::size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buffer.data(), o - buffer.data());
    // E2BIG only means the buffer filled up, so the loop goes round again with the rest. Any other
    // error, including a character cut off at the end, costs one input byte and gives one U+FFFD,
    // which guarantees the loop finishes.
    if (rc == std::size_t(-1) && errno != E2BIG) {
      out.append("\xEF\xBF\xBD");  // a character the set does not have
      ++in;
      --inLeft;
    }
  }
  iconv_close(cd);
  return QString::fromUtf8(out);
}

// What a designation of the ISO 2022 structure puts into GL or GR.
struct CharacterSet {
  enum Kind { Ascii, Latin1Upper, JisRoman, JisKatakana, Single, Double, Unknown };
  Kind kind = Ascii;
  const char* codec = nullptr;  // iconv name for Single and Double sets
  const char* prefix = "";      // bytes before each character (JIS X 0212 in EUC-JP)
  int width() const { return kind == Double ? 2 : 1; }
};

CharacterSet Set94(char final) {
  switch (final) {
    case 'B':
      return {CharacterSet::Ascii};
    case 'J':
      return {CharacterSet::JisRoman};
    case 'I':
      return {CharacterSet::JisKatakana};
    default:
      return {CharacterSet::Unknown};
  }
}

CharacterSet Set96(char final) {
  static const std::map<char, const char*> sets = {
      {'A', "ISO-8859-1"},  {'B', "ISO-8859-2"},  {'C', "ISO-8859-3"},  {'D', "ISO-8859-4"},
      {'L', "ISO-8859-5"},  {'G', "ISO-8859-6"},  {'F', "ISO-8859-7"},  {'H', "ISO-8859-8"},
      {'M', "ISO-8859-9"},  {'V', "ISO-8859-10"}, {'T', "ISO-8859-11"}, {'Y', "ISO-8859-13"},
      {'_', "ISO-8859-14"}, {'b', "ISO-8859-15"}, {'f', "ISO-8859-16"}};
  // Latin-1 bytes equal their Unicode code points, so this set needs no iconv.
  if (final == 'A') return {CharacterSet::Latin1Upper};
  auto it = sets.find(final);
  if (it == sets.end()) return {CharacterSet::Unknown};
  return {CharacterSet::Single, it->second};
}

CharacterSet Set94x94(char final) {
  switch (final) {
    case '@':
    case 'B':
      return {CharacterSet::Double, "EUC-JP"};  // JIS X 0208
    case 'D':
      return {CharacterSet::Double, "EUC-JP", "\x8F"};  // JIS X 0212
    case 'A':
      return {CharacterSet::Double, "EUC-CN"};  // GB 2312
    case 'C':
      return {CharacterSet::Double, "EUC-KR"};  // KS C 5601
    default:
      // Still Double without a codec, so that Character() consumes both bytes and stays aligned,
      // giving one replacement character per pair.
      return {CharacterSet::Double, nullptr};
  }
}

// The iconv name for the encoding an extended segment names.
QByteArray SegmentCodec(QByteArray name) {
  name = name.toUpper();
  if (name == "ISO10646-1" || name == "UTF-8" || name == "ISO10646") return "UTF-8";
  // The name is already upper case here: "big5-0" becomes "BIG5".
  if (name.endsWith("-0")) name.chop(2);
  return name;
}

class CompoundTextDecoder {
 public:
  explicit CompoundTextDecoder(const QByteArray& bytes) : in_(bytes) {}

  QString Run() {
    while (pos_ < in_.size()) {
      const uint8_t b = in_[pos_];
      if (b == 0x1B) {
        Escape();
      } else if (b == 0x9B) {
        SkipControlSequence();
      } else if (b == 0x09 || b == 0x0A || b == 0x20) {
        Flush();
        out_ += QChar(b);
        ++pos_;
      } else if ((b >= 0x21 && b <= 0x7E) || b >= 0xA0) {
        Character(b >= 0xA0 ? gr_ : gl_, b >= 0xA0);
      } else {
        ++pos_;  // other controls carry no text
      }
    }
    Flush();
    return out_;
  }

 private:
  void Character(const CharacterSet& set, bool upper) {
    // Dropping the high bit gives the same code whether the set sits in GL or GR. The JIS X 0208
    // pair 30 21 in GL and B0 A1 in GR both reach iconv as B0 A1.
    const uint8_t b = in_[pos_] & 0x7F;
    if (set.kind == CharacterSet::Double) {
      // Half a pair at the end of the input is dropped.
      if (pos_ + 1 >= in_.size()) {
        pos_ = in_.size();
        return;
      }
      const uint8_t second = in_[pos_ + 1] & 0x7F;
      pos_ += 2;
      if (!set.codec) return Direct(QChar::ReplacementCharacter);
      Pending(set.codec, QByteArray(set.prefix) + char(b | 0x80) + char(second | 0x80));
      return;
    }
    ++pos_;
    switch (set.kind) {
      case CharacterSet::Ascii:
        return Direct(upper ? QChar::ReplacementCharacter : QChar(b));
      case CharacterSet::Latin1Upper:
        return Direct(QChar(b | 0x80));
      case CharacterSet::JisRoman:
        // JIS Roman differs from ASCII in two places: the yen sign replaces the backslash and the
        // overline replaces the tilde.
        return Direct(b == 0x5C ? QChar(0x00A5) : b == 0x7E ? QChar(0x203E) : QChar(b));
      case CharacterSet::JisKatakana:
        // Half-width katakana are consecutive in Unicode: byte B1 becomes 31, and FF61 + 31 - 21
        // gives U+FF71.
        return Direct(b >= 0x21 && b <= 0x5F ? QChar(0xFF61 + b - 0x21) : QChar(QChar::ReplacementCharacter));
      case CharacterSet::Single:
        return Pending(set.codec, QByteArray(1, char(b | 0x80)));
      default:
        return Direct(QChar::ReplacementCharacter);
    }
  }

  void Direct(QChar c) {
    Flush();
    out_ += c;
  }

  // Runs of one multi-byte set go through iconv together.
  void Pending(const char* codec, const QByteArray& bytes) {
    // This compares pointers, not names. Equal names at different addresses merely cause an
    // earlier flush, which does no harm because pending_ holds whole characters.
    if (pendingCodec_ != codec) Flush();
    pendingCodec_ = codec;
    pending_ += bytes;
  }

  void Flush() {
    if (!pending_.isEmpty()) out_ += IconvDecode(pendingCodec_, pending_);
    pending_.clear();
    pendingCodec_ = nullptr;
  }

  void Escape() {
    // ESC, intermediates 0x20-0x2F, one final 0x30-0x7E.
    qsizetype p = pos_ + 1;
    QByteArray mid;
    while (p < in_.size() && uint8_t(in_[p]) >= 0x20 && uint8_t(in_[p]) <= 0x2F) mid += in_[p++];
    if (p >= in_.size()) {
      pos_ = in_.size();
      return;
    }
    const char final = in_[p++];
    // Moved past the final byte before the dispatch, since Utf8Run() and ExtendedSegment() read on
    // from pos_. A sequence matching no branch is thereby skipped without output.
    pos_ = p;
    if (mid == "(") {
      gl_ = Set94(final);
    } else if (mid == ")") {
      gr_ = Set94(final);
    } else if (mid == "-") {
      gr_ = Set96(final);
    } else if (mid == "$(" || mid == "$") {
      gl_ = Set94x94(final);
    } else if (mid == "$)") {
      gr_ = Set94x94(final);
    } else if (mid == "%" && final == 'G') {
      Utf8Run();
    } else if (mid == "%/" && final >= '0' && final <= '4') {
      ExtendedSegment();
    }
  }

  // ESC % G … ESC % @: UTF-8 between.
  void Utf8Run() {
    qsizetype end = in_.indexOf("\x1B%@", pos_);
    // Without a closing escape, the rest of the input is taken as UTF-8.
    if (end < 0) end = in_.size();
    Flush();
    out_ += QString::fromUtf8(in_.mid(pos_, end - pos_));
    pos_ = std::min<qsizetype>(end + 3, in_.size());
  }

  // ESC % / F M L name STX bytes: a counted run in a named encoding.
  void ExtendedSegment() {
    if (pos_ + 2 > in_.size()) {
      pos_ = in_.size();
      return;
    }
    // Seven bits per byte, high bits ignored: 81 85 gives 1 * 128 + 5 = 133. The count covers the
    // name, the STX and the text.
    const int length = (uint8_t(in_[pos_]) & 0x7F) * 128 + (uint8_t(in_[pos_ + 1]) & 0x7F);
    pos_ += 2;
    const QByteArray segment = in_.mid(pos_, length);
    // Advanced before the STX check, so a segment lacking one is skipped whole.
    pos_ = std::min<qsizetype>(pos_ + length, in_.size());
    const qsizetype stx = segment.indexOf('\x02');
    if (stx < 0) return;
    const QByteArray codec = SegmentCodec(segment.left(stx));
    Flush();
    // Converted at once, because Pending() would keep a pointer into codec, which dies when this
    // function returns.
    out_ += IconvDecode(codec.constData(), segment.mid(stx + 1));
  }

  // CSI parameters, intermediates, final: direction marks, no text.
  void SkipControlSequence() {
    ++pos_;
    while (pos_ < in_.size() && uint8_t(in_[pos_]) >= 0x20 && uint8_t(in_[pos_]) <= 0x3F) ++pos_;
    if (pos_ < in_.size()) ++pos_;
  }

  // A reference, so the caller's bytes must outlive the decoder.
  const QByteArray& in_;
  qsizetype pos_ = 0;
  CharacterSet gl_{CharacterSet::Ascii};
  CharacterSet gr_{CharacterSet::Latin1Upper};
  QString out_;
  QByteArray pending_;
  const char* pendingCodec_ = nullptr;
};

}  // namespace

QString DecodeCompoundText(const QByteArray& bytes) { return CompoundTextDecoder(bytes).Run(); }

}  // namespace platform::x11
