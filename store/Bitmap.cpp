// Windows bitmap files: a streaming writer for the photos and a checked,
// scaling reader for the preview and the album.
#include "store/Bitmap.h"

#include <fcntl.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "store/Failure.h"
#include "store/SafeFile.h"

namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr int kCoreHeaderSize = 12;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;
constexpr int32_t kPixelsPerMetre = 2835;  // 72 dpi
constexpr int kMaxSide = 32768;
// The largest picture shown, in pixels, whatever its format: 4096 x 4096,
// room for the whole screen of two 4K monitors side by side (7680 x 2160).
// A picture whose header declares more is refused before anything is
// decoded, so no file can make a page fill slow or large by what it claims.
// Decoded whole it takes 64 MiB, which is also the limit Qt's readers get.
constexpr qint64 kMaxPicturePixels = qint64(4096) * 4096;
constexpr int kQtAllocationLimitMb = 64;
// A file is read with read(), never mapped: another program may shorten it
// while it is read. The headers come first, in one small read; the pixel
// rows then in bands of at most this many bytes (or one row), into one
// buffer kept for the next picture.
constexpr qsizetype kHeadBytes = qsizetype(64) << 10;
constexpr qsizetype kBandBytes = qsizetype(8) << 20;

void PutLe16(uchar* p, uint32_t v) {
  p[0] = uchar(v);
  p[1] = uchar(v >> 8);
}

void PutLe32(uchar* p, uint32_t v) {
  p[0] = uchar(v);
  p[1] = uchar(v >> 8);
  p[2] = uchar(v >> 16);
  p[3] = uchar(v >> 24);
}

uint32_t Le16(const uchar* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

uint32_t Le32(const uchar* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// ---- Writing ---------------------------------------------------------------

// The failure number of a failed create. The file is opened with O_CREAT, so
// a missing name can only be a missing folder on the way.
int CreateFailure(int err) {
  if (err == ENOENT || err == ENOTDIR) return store::errPathNotFound;
  if (err == ENOSPC || err == EDQUOT) return store::errDiskFull;
  return store::FailureFromErrno(err);
}

int WriteFailure(int err) {
  if (err == ENOSPC || err == EDQUOT || err == EFBIG) return store::errDiskFull;
  return store::FailureFromErrno(err);
}

// The photo being written, through the one safe write: under a temporary
// name until it is whole and synced, then put in place where no file has the
// name. A failure leaves nothing behind.
class OutputFile {
 public:
  explicit OutputFile(const QString& path) : path_(QFile::encodeName(path).toStdString()) {
    try {
      file_ = std::make_unique<store::SafeFile>(path_, store::Placing::NoReplace, 0644);
    } catch (const store::SafeFileError& error) {
      store::Raise(CreateFailure(error.error));
    }
  }

  void Write(const uchar* data, size_t size) {
    try {
      file_->Write(data, size);
    } catch (const store::SafeFileError& error) {
      store::Raise(WriteFailure(error.error));
    }
  }

  void Write(std::vector<iovec>& pieces) {
    try {
      file_->Write(pieces);
    } catch (const store::SafeFileError& error) {
      store::Raise(WriteFailure(error.error));
    }
  }

  // 58 when a file took the name meanwhile: a photo is never replaced.
  void Close() {
    try {
      file_->Commit();
    } catch (const store::SafeFileError& error) {
      if (error.step == store::SafeFileError::Place && error.error == EEXIST)
        store::Raise(store::errFileExists);
      if (error.step == store::SafeFileError::Place) store::Raise(CreateFailure(error.error));
      store::Raise(WriteFailure(error.error));
    }
  }

 private:
  std::string path_;
  std::unique_ptr<store::SafeFile> file_;
};

#if defined(__x86_64__) || defined(__i386__)
// Sixteen pixels at a time: one byte shuffle drops the alpha bytes of four,
// and the three shuffled words are joined into 48 bytes of output. Returns
// the pixels done.
__attribute__((target("ssse3"))) int Rgb32RowToBgrSsse3(const uint32_t* src, int width, uchar* out) {
  const __m128i drop = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int x = 0;
  for (; x + 16 <= width; x += 16, out += 48) {
    const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x)), drop);
    const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x + 4)), drop);
    const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x + 8)), drop);
    const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x + 12)), drop);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                     _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32),
                     _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
  }
  return x;
}

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

}  // namespace

// The conversion is most of a save's time beside the write itself: a shot is
// kept as the server's 32-bit pixels, and the save converts its rows as it
// writes them.
void Rgb32RowToBgr(const uint32_t* src, int width, uchar* out) {
  int x = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (HasSsse3()) {
    x = Rgb32RowToBgrSsse3(src, width, out);
    out += size_t(x) * 3;
  }
#endif
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  // Four pixels make three whole words of output.
  for (; x + 4 <= width; x += 4, out += 12) {
    const uint32_t p0 = src[x], p1 = src[x + 1], p2 = src[x + 2], p3 = src[x + 3];
    const uint32_t w0 = (p0 & 0xFFFFFF) | p1 << 24;
    const uint32_t w1 = ((p1 >> 8) & 0xFFFF) | p2 << 16;
    const uint32_t w2 = ((p2 >> 16) & 0xFF) | p3 << 8;
    std::memcpy(out, &w0, 4);
    std::memcpy(out + 4, &w1, 4);
    std::memcpy(out + 8, &w2, 4);
  }
#endif
  for (; x < width; ++x, out += 3) {
    const uint32_t p = src[x];
    out[0] = uchar(p);
    out[1] = uchar(p >> 8);
    out[2] = uchar(p >> 16);
  }
}

namespace {

// Produces the B, G, R bytes of the image's rows, top to bottom index, in
// whatever order they are asked for. The common formats are converted by hand;
// any other goes through Qt a band of rows at a time.
class RowSource {
 public:
  explicit RowSource(const QImage& image) : image_(image) {
    const QImage::Format f = image.format();
    if (f == QImage::Format_Indexed8) {
      const QList<QRgb> table = image.colorTable();
      for (int i = 0; i < 256; ++i) {
        const QRgb c = i < table.size() ? table[i] : qRgb(0, 0, 0);
        palette_[i * 3] = uchar(qBlue(c));
        palette_[i * 3 + 1] = uchar(qGreen(c));
        palette_[i * 3 + 2] = uchar(qRed(c));
      }
    }
  }

  void Row(int y, uchar* out) {
    const int w = image_.width();
    const uchar* src = image_.constScanLine(y);
    switch (image_.format()) {
      case QImage::Format_RGB32:
      case QImage::Format_ARGB32:
        Rgb32RowToBgr(reinterpret_cast<const uint32_t*>(src), w, out);
        return;
      case QImage::Format_RGB888:
        for (int x = 0; x < w; ++x, src += 3, out += 3) {
          out[0] = src[2];
          out[1] = src[1];
          out[2] = src[0];
        }
        return;
      case QImage::Format_BGR888:
        std::memcpy(out, src, size_t(w) * 3);
        return;
      case QImage::Format_Indexed8:
        for (int x = 0; x < w; ++x, out += 3) std::memcpy(out, palette_ + src[x] * 3, 3);
        return;
      case QImage::Format_Grayscale8:
        for (int x = 0; x < w; ++x, out += 3) out[0] = out[1] = out[2] = src[x];
        return;
      default:
        OtherRow(y, out);
        return;
    }
  }

 private:
  static constexpr int kBandRows = 32;

  void OtherRow(int y, uchar* out) {
    if (y < bandTop_ || y >= bandTop_ + band_.height()) {
      // The writer goes bottom-up, so the band is the rows ending at y.
      bandTop_ = std::max(0, y - kBandRows + 1);
      const int rows = y - bandTop_ + 1;
      QImage view(image_.constScanLine(bandTop_), image_.width(), rows, image_.bytesPerLine(),
                  image_.format());
      if (image_.colorCount() > 0) view.setColorTable(image_.colorTable());
      band_ = view.convertToFormat(QImage::Format_BGR888);
      if (band_.isNull()) store::Raise(store::errDeviceIO);
    }
    std::memcpy(out, band_.constScanLine(y - bandTop_), size_t(image_.width()) * 3);
  }

  const QImage& image_;
  uchar palette_[256 * 3] = {};
  QImage band_;
  int bandTop_ = 0;
};

// ---- Reading ---------------------------------------------------------------

// One colour channel of a bit-field pixel, scaled to 8 bits.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;  // to bring the top 8 (or fewer) bits of the field down
  uchar scale[256] = {};

  // False for an empty or broken (non-contiguous) mask.
  bool Set(uint32_t m) {
    if (m == 0) return false;
    int low = 0;
    while (!((m >> low) & 1)) ++low;
    const uint32_t field = m >> low;
    if ((field & (field + 1)) != 0) return false;
    int bits = 0;
    while (bits < 32 && ((field >> bits) & 1)) ++bits;
    mask = m;
    shift = low + std::max(0, bits - 8);
    const int used = std::min(bits, 8);
    const uint32_t top = (1u << used) - 1;
    for (uint32_t v = 0; v <= top; ++v) scale[v] = uchar((v * 255 + top / 2) / top);
    return true;
  }

  uint32_t Of(uint32_t pixel) const { return scale[(pixel & mask) >> shift]; }
};

struct BitmapLayout;

// A file that ends before the rows it promised (shortened while it is read):
// no picture.
struct Unreadable {};

// The buffer pictures are read into, kept from one picture to the next so a
// page fill allocates it once.
class ReadBuffer {
 public:
  uchar* Reserve(size_t size) {
    if (size > capacity_) {
      data_.reset();
      data_.reset(new uchar[size]);
      capacity_ = size;
    }
    return data_.get();
  }
  const uchar* data() const { return data_.get(); }

 private:
  std::unique_ptr<uchar[]> data_;
  size_t capacity_ = 0;
};

ReadBuffer& PictureBuffer() {
  thread_local ReadBuffer buffer;
  return buffer;
}

// Reads `length` bytes at `offset`; false when the file ends before them.
bool ReadAt(int fd, uchar* into, qint64 length, qint64 offset) {
  while (length > 0) {
    const ssize_t n = ::pread(fd, into, size_t(length), off_t(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    into += n;
    length -= n;
    offset += n;
  }
  return true;
}

// The pixel rows of a bitmap file, read band by band as the decoder asks for
// them, in whatever order the file holds them.
class FileRows {
 public:
  FileRows(int fd, qint64 fileSize, ReadBuffer& buffer) : fd_(fd), fileSize_(fileSize), buffer_(buffer) {}
  void Start(qint64 offBits, qsizetype stride) {
    offBits_ = offBits;
    stride_ = stride;
    bandRows_ = int(std::max<qsizetype>(1, kBandBytes / stride));
  }
  int bandRows() const { return bandRows_; }
  const uchar* Fetch(const BitmapLayout& b, int y, int count);

 private:
  int fd_;
  qint64 fileSize_;
  ReadBuffer& buffer_;
  qint64 offBits_ = 0;
  qsizetype stride_ = 0;
  int bandRows_ = 1;
  int first_ = 0;  // the band: rows first_ to first_ + rows_ - 1, top-down
  int rows_ = 0;
};

// What the header says, checked against the bytes that hold it.
struct BitmapLayout {
  int width = 0;
  int height = 0;
  bool topDown = false;
  int bitCount = 0;
  bool standard32 = false;  // 32 bits stored as B, G, R, unused
  qsizetype stride = 0;
  const uchar* pixels = nullptr;  // in memory; or else read from `file`
  FileRows* file = nullptr;
  QRgb palette[256];
  Channel red, green, blue;

  // Row y (top-down) and the `count` - 1 rows below it, RowStep() apart.
  const uchar* Rows(int y, int count) const {
    if (file) return file->Fetch(*this, y, count);
    return pixels + qsizetype(topDown ? y : height - 1 - y) * stride;
  }
  // The most rows one call of Rows may ask for.
  int RowsAtOnce() const { return file ? file->bandRows() : std::numeric_limits<int>::max(); }
  // From one row to the next one down the picture.
  qsizetype RowStep() const { return topDown ? stride : -stride; }
};

const uchar* FileRows::Fetch(const BitmapLayout& b, int y, int count) {
  if (y < first_ || y + count > first_ + rows_) {
    const int n = std::min(b.height - y, std::max(count, bandRows_));
    // A bottom-up file holds the band's rows in reverse, but as one run.
    const int fileRow = b.topDown ? y : b.height - y - n;
    const qint64 start = offBits_ + qint64(fileRow) * stride_;
    // Only the picture's last row may lack its padding.
    const qint64 length = std::min<qint64>(qint64(n) * stride_, fileSize_ - start);
    uchar* into = buffer_.Reserve(size_t(n) * size_t(stride_));
    if (length <= 0 || !ReadAt(fd_, into, length, start)) throw Unreadable{};
    first_ = y;
    rows_ = n;
  }
  const uchar* band = buffer_.data();
  return band + qsizetype(b.topDown ? y - first_ : first_ + rows_ - 1 - y) * stride_;
}

// How a picture is decoded: refused, by our own reader from its rows, or by
// Qt's readers (every other format, and run-length bitmaps).
enum class Kind { Refused, Rows, Qt };

// `data` holds the file's first `size` bytes, the headers and palette among
// them when the file has them; the file is `fileSize` bytes long.
Kind ParseBitmap(const uchar* data, qsizetype size, qint64 fileSize, BitmapLayout& b) {
  if (data == nullptr || size <= 0) return Kind::Refused;
  if (size < 2 || data[0] != 'B' || data[1] != 'M') return Kind::Qt;
  const Kind refused = Kind::Refused;
  if (size < kFileHeaderSize + 4) return refused;
  const uint32_t offBits = Le32(data + 10);
  const uint32_t headerSize = Le32(data + 14);
  const uchar* h = data + kFileHeaderSize;

  int64_t width = 0, height = 0;
  uint32_t compression = kBiRgb;
  uint32_t colorsUsed = 0;
  int paletteEntrySize = 4;
  switch (headerSize) {
    case kCoreHeaderSize:  // the old OS/2 header: 16-bit sizes, 3-byte palette
      if (size < kFileHeaderSize + kCoreHeaderSize) return refused;
      width = Le16(h + 4);
      height = Le16(h + 6);
      b.bitCount = int(Le16(h + 10));
      paletteEntrySize = 3;
      break;
    case 40:   // BITMAPINFOHEADER
    case 52:   // with the three colour masks
    case 56:   // with the alpha mask too
    case 64:   // OS/2 2.x: same first 40 bytes, compression values differ
    case 108:  // V4
    case 124:  // V5
      if (size < kFileHeaderSize + qsizetype(headerSize)) return refused;
      width = int32_t(Le32(h + 4));
      height = int32_t(Le32(h + 8));
      b.bitCount = int(Le16(h + 14));
      compression = Le32(h + 16);
      colorsUsed = Le32(h + 32);
      if (headerSize == 64 && compression != kBiRgb) return refused;
      break;
    default:
      return refused;
  }

  if (width <= 0 || height == 0) return refused;
  b.topDown = height < 0;
  if (height < 0) height = -height;
  if (width > kMaxSide || height > kMaxSide) return refused;
  if (width * height > kMaxPicturePixels) return refused;
  b.width = int(width);
  b.height = int(height);

  const int bpp = b.bitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return refused;

  // Where the header ends and what follows it (masks, palette).
  qsizetype afterHeader = kFileHeaderSize + qsizetype(headerSize);
  if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
    if (bpp != 16 && bpp != 32) return refused;
    const uchar* masks = h + kInfoHeaderSize;
    if (headerSize == kInfoHeaderSize) {
      afterHeader += compression == kBiBitfields ? 12 : 16;
      if (afterHeader > size) return refused;
    }
    if (!b.red.Set(Le32(masks)) || !b.green.Set(Le32(masks + 4)) || !b.blue.Set(Le32(masks + 8)))
      return refused;
    if (bpp == 16 && ((b.red.mask | b.green.mask | b.blue.mask) >> 16) != 0) return refused;
    b.standard32 = bpp == 32 && b.red.mask == 0xFF0000 && b.green.mask == 0xFF00 && b.blue.mask == 0xFF;
  } else if (compression == kBiRgb) {
    if (bpp == 16) {
      b.red.Set(0x7C00);
      b.green.Set(0x03E0);
      b.blue.Set(0x001F);
    }
    b.standard32 = bpp == 32;
  } else if ((compression == kBiRle8 && bpp == 8) || (compression == kBiRle4 && bpp == 4)) {
    // Valid Windows bitmaps all the same: Qt's reader takes them, within the
    // same limits.
    return headerSize == 64 ? refused : Kind::Qt;
  } else {
    return refused;  // embedded JPEG/PNG data are not read
  }

  if (offBits < afterHeader) return refused;

  // The pixel rows must lie in the file before anything is allocated; only
  // the last row's padding may be missing.
  b.stride = ((qsizetype(b.width) * bpp + 31) / 32) * 4;
  const qsizetype lastRowBytes = (qsizetype(b.width) * bpp + 7) / 8;
  const qsizetype needed = b.stride * (b.height - 1) + lastRowBytes;
  if (qint64(offBits) > fileSize || needed > fileSize - qint64(offBits)) return refused;
  // Rows the first bytes already hold are decoded from them.
  if (qint64(offBits) + needed <= size) b.pixels = data + offBits;

  // Colours the file does not hold, past its palette or beyond the pixel
  // data's start, read as black.
  std::fill(std::begin(b.palette), std::end(b.palette), qRgb(0, 0, 0));
  if (bpp <= 8) {
    qsizetype count = qsizetype(1) << bpp;
    if (colorsUsed != 0 && colorsUsed < uint32_t(count)) count = colorsUsed;
    const qsizetype room = (std::min(qsizetype(offBits), size) - afterHeader) / paletteEntrySize;
    count = std::min(count, room);
    const uchar* p = data + afterHeader;
    for (qsizetype i = 0; i < count; ++i, p += paletteEntrySize) b.palette[i] = qRgb(p[2], p[1], p[0]);
  }
  return Kind::Rows;
}

// Decodes one row (top-down index y) into 0xFFRRGGBB pixels.
void DecodeRow(const BitmapLayout& b, const uchar* row, QRgb* out) {
  const int w = b.width;
  switch (b.bitCount) {
    case 1:
      for (int x = 0; x < w; ++x) out[x] = b.palette[(row[x >> 3] >> (7 - (x & 7))) & 1];
      break;
    case 4:
      for (int x = 0; x < w; ++x) out[x] = b.palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF];
      break;
    case 8:
      for (int x = 0; x < w; ++x) out[x] = b.palette[row[x]];
      break;
    case 16:
      for (int x = 0; x < w; ++x) {
        const uint32_t v = Le16(row + 2 * x);
        out[x] = qRgb(int(b.red.Of(v)), int(b.green.Of(v)), int(b.blue.Of(v)));
      }
      break;
    case 24:
      for (int x = 0; x < w; ++x, row += 3) out[x] = qRgb(row[2], row[1], row[0]);
      break;
    case 32:
      if (b.standard32) {
        for (int x = 0; x < w; ++x, row += 4) out[x] = qRgb(row[2], row[1], row[0]);
      } else {
        for (int x = 0; x < w; ++x, row += 4) {
          const uint32_t v = Le32(row);
          out[x] = qRgb(int(b.red.Of(v)), int(b.green.Of(v)), int(b.blue.Of(v)));
        }
      }
      break;
  }
}

QImage DecodeWhole(const BitmapLayout& b) {
  if (qint64(b.width) * b.height > kMaxPicturePixels) return {};
  QImage image(b.width, b.height, QImage::Format_RGB32);
  if (image.isNull()) return {};
  for (int y = 0; y < b.height; ++y) DecodeRow(b, b.Rows(y, 1), reinterpret_cast<QRgb*>(image.scanLine(y)));
  return image;
}

// Adds `rows` rows of bytes, `step` bytes apart, into 16-bit column sums;
// the scaled decode spends nearly all its time here. Each strip of columns
// is summed over all the rows in registers and stored once.
void AddRows(uint16_t* acc, const uchar* first, qsizetype step, int rows, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  // A whole cache line of each row at a time.
  for (; i + 64 <= n; i += 64) {
    __m128i* a = reinterpret_cast<__m128i*>(acc + i);
    __m128i sum[8];
    for (int k = 0; k < 8; ++k) sum[k] = _mm_loadu_si128(a + k);
    const uchar* p = first + i;
    for (int r = 0; r < rows; ++r, p += step) {
      for (int k = 0; k < 4; ++k) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p) + k);
        sum[2 * k] = _mm_add_epi16(sum[2 * k], _mm_unpacklo_epi8(s, zero));
        sum[2 * k + 1] = _mm_add_epi16(sum[2 * k + 1], _mm_unpackhi_epi8(s, zero));
      }
    }
    for (int k = 0; k < 8; ++k) _mm_storeu_si128(a + k, sum[k]);
  }
  for (; i + 16 <= n; i += 16) {
    __m128i* a = reinterpret_cast<__m128i*>(acc + i);
    __m128i low = _mm_loadu_si128(a);
    __m128i high = _mm_loadu_si128(a + 1);
    const uchar* p = first + i;
    for (int r = 0; r < rows; ++r, p += step) {
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      low = _mm_add_epi16(low, _mm_unpacklo_epi8(s, zero));
      high = _mm_add_epi16(high, _mm_unpackhi_epi8(s, zero));
    }
    _mm_storeu_si128(a, low);
    _mm_storeu_si128(a + 1, high);
  }
#endif
  for (; i < n; ++i) {
    uint16_t sum = acc[i];
    const uchar* p = first + i;
    for (int r = 0; r < rows; ++r, p += step) sum = uint16_t(sum + *p);
    acc[i] = sum;
  }
}

void AddPixels(uint16_t* acc, const QRgb* row, int width) {
  for (int x = 0; x < width; ++x, acc += 4) {
    acc[0] = uint16_t(acc[0] + qBlue(row[x]));
    acc[1] = uint16_t(acc[1] + qGreen(row[x]));
    acc[2] = uint16_t(acc[2] + qRed(row[x]));
  }
}

// Scales straight from the file's rows: each target pixel is the average of
// the block of source pixels it covers, so thin lines still leave a trace.
// The rows of a block are first summed column by column (cheap, vectorised),
// then each block's columns are added up once per target row. Every source
// row is read once and only a row of sums is kept.
QImage DecodeScaled(const BitmapLayout& b, QSize target) {
  const int tw = target.width(), th = target.height();
  QImage image(tw, th, QImage::Format_RGB32);
  if (image.isNull()) return {};

  const bool direct = b.bitCount == 24 || (b.bitCount == 32 && b.standard32);
  // Column sums keep the pixel layout: B, G, R (and a spare byte for four).
  const int step = b.bitCount == 24 ? 3 : 4;
  const size_t sumsPerRow = size_t(b.width) * size_t(step);
  std::vector<uint16_t> columnSums(sumsPerRow);
  std::vector<QRgb> decoded(direct ? 0 : size_t(b.width));
  std::vector<int> columnStart(size_t(tw) + 1);
  for (int c = 0; c <= tw; ++c) columnStart[size_t(c)] = int(qint64(c) * b.width / tw);
  std::vector<uint64_t> blockSums(size_t(tw) * 3);

  // 257 rows of 255 still fit 16 bits.
  constexpr int kRowsPerFold = 257;
  auto fold = [&] {
    const uint16_t* s = columnSums.data();
    for (int c = 0; c < tw; ++c) {
      uint32_t bl = 0, g = 0, r = 0;
      for (int x = columnStart[size_t(c)]; x < columnStart[size_t(c) + 1]; ++x) {
        const uint16_t* p = s + size_t(x) * size_t(step);
        bl += p[0];
        g += p[1];
        r += p[2];
      }
      blockSums[size_t(c) * 3] += r;
      blockSums[size_t(c) * 3 + 1] += g;
      blockSums[size_t(c) * 3 + 2] += bl;
    }
    std::fill(columnSums.begin(), columnSums.end(), 0);
  };

  for (int t = 0; t < th; ++t) {
    const int y0 = int(qint64(t) * b.height / th);
    const int y1 = int(qint64(t + 1) * b.height / th);
    std::fill(blockSums.begin(), blockSums.end(), 0);
    if (direct) {
      for (int y = y0; y < y1;) {
        const int n = std::min({kRowsPerFold, y1 - y, b.RowsAtOnce()});
        AddRows(columnSums.data(), b.Rows(y, n), b.RowStep(), n, sumsPerRow);
        fold();
        y += n;
      }
    } else {
      int pending = 0;
      for (int y = y0; y < y1; ++y) {
        DecodeRow(b, b.Rows(y, 1), decoded.data());
        AddPixels(columnSums.data(), decoded.data(), b.width);
        if (++pending == kRowsPerFold) {
          fold();
          pending = 0;
        }
      }
      if (pending > 0) fold();
    }

    QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(t));
    const uint64_t rows = uint64_t(y1 - y0);
    for (int c = 0; c < tw; ++c) {
      const uint64_t n = rows * uint64_t(columnStart[size_t(c) + 1] - columnStart[size_t(c)]);
      const uint64_t* s = &blockSums[size_t(c) * 3];
      out[c] = qRgb(int((s[0] + n / 2) / n), int((s[1] + n / 2) / n), int((s[2] + n / 2) / n));
    }
  }
  return image;
}

// A palette picture from Qt's reader (run-length bitmaps come out so) scaled
// by the thumbnail decoder, without a 32-bit copy of the whole picture.
QImage ScaleDownIndexed(const QImage& image, QSize size) {
  BitmapLayout layout;
  layout.width = image.width();
  layout.height = image.height();
  layout.topDown = true;
  layout.bitCount = 8;
  layout.stride = image.bytesPerLine();
  layout.pixels = image.constBits();
  std::fill(std::begin(layout.palette), std::end(layout.palette), qRgb(0, 0, 0));
  const QList<QRgb> table = image.colorTable();
  for (qsizetype i = 0; i < table.size() && i < 256; ++i)
    layout.palette[i] = qRgb(qRed(table[i]), qGreen(table[i]), qBlue(table[i]));
  return DecodeScaled(layout, size);
}

// Pictures our reader does not take go to Qt's readers, only when Qt
// recognises the format from the bytes themselves, and only after the size
// the header declares has been checked: a reader that cannot tell it before
// decoding is not trusted with the decode. The allocation limit stands
// behind that check.
QImage DecodeOther(QIODevice* device, QSize fit) {
  QImageReader reader(device);
  reader.setAllocationLimit(kQtAllocationLimitMb);
  if (!reader.canRead()) return {};
  const QSize natural = reader.size();
  if (!natural.isValid() || natural.isEmpty() || natural.width() > kMaxSide || natural.height() > kMaxSide ||
      qint64(natural.width()) * natural.height() > kMaxPicturePixels)
    return {};
  if (fit.isValid()) {
    const QSize target = FitWithin(natural, fit);
    if (target.isEmpty()) return {};
    // Only a reader that scales while it decodes (JPEG) is asked to; for
    // the others Qt would scale a 32-bit copy of the whole picture.
    if (target != natural && reader.supportsOption(QImageIOHandler::ScaledSize)) reader.setScaledSize(target);
  }
  QImage image = reader.read();
  if (image.isNull()) return {};
  if (fit.isValid()) {
    const QSize target = FitWithin(image.size(), fit);
    if (target.isEmpty()) return {};
    if (target != image.size()) {
      if (image.format() == QImage::Format_Indexed8)
        image = ScaleDownIndexed(image, target);
      else if (image.format() == QImage::Format_RGB32)
        image = ScaleDownOpaque(image, target);
      else
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      if (image.isNull()) return {};
    }
  }
  if (image.format() != QImage::Format_RGB32) image = image.convertToFormat(QImage::Format_RGB32);
  return image;
}

QImage DecodeRows(const BitmapLayout& layout, QSize fit) {
  const QSize natural(layout.width, layout.height);
  if (!fit.isValid()) return DecodeWhole(layout);
  const QSize target = FitWithin(natural, fit);
  if (target.isEmpty()) return {};
  if (target == natural) return DecodeWhole(layout);
  return DecodeScaled(layout, target);
}

QImage Decode(const uchar* data, qsizetype size, QSize fit) {
  BitmapLayout layout;
  switch (ParseBitmap(data, size, size, layout)) {
    case Kind::Refused:
      return {};
    case Kind::Rows:
      return DecodeRows(layout, fit);
    case Kind::Qt:
      break;
  }
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), size);
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  return DecodeOther(&buffer, fit);
}

// A descriptor closed when it goes out of scope.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

QImage LoadFile(const QString& path, QSize fit) {
  const QByteArray name = QFile::encodeName(path);
  // Not blocking at the open: a fifo or a device in the photo's place must
  // not hang the window.
  Descriptor file{::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (file.fd < 0) return {};
  struct stat st;
  // Only a regular file: a fifo or a device could block or never end.
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return {};
  const qint64 fileSize = st.st_size;

  ReadBuffer& buffer = PictureBuffer();
  const qsizetype head = qsizetype(std::min<qint64>(fileSize, kHeadBytes));
  uchar* bytes = buffer.Reserve(size_t(head));
  if (!ReadAt(file.fd, bytes, head, 0)) return {};
  BitmapLayout layout;
  FileRows rows(file.fd, fileSize, buffer);
  switch (ParseBitmap(bytes, head, fileSize, layout)) {
    case Kind::Refused:
      return {};
    case Kind::Rows:
      if (!layout.pixels) {
        // Past the first bytes: the rows are read in bands as they are
        // decoded, into the same buffer.
        rows.Start(Le32(bytes + 10), layout.stride);
        layout.file = &rows;
      }
      return DecodeRows(layout, fit);
    case Kind::Qt:
      break;
  }
  // Qt's readers read the file through the descriptor already checked.
  QFile device;
  if (!device.open(file.fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return {};
  return DecodeOther(&device, fit);
}

}  // namespace

void WriteBitmapFile(const QString& path, const QImage& image) {
  if (image.isNull()) store::Raise(store::errDeviceIO);
  const int w = image.width(), h = image.height();
  const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  const uint64_t imageBytes = uint64_t(stride) * uint64_t(h);
  const uint64_t fileBytes = kFileHeaderSize + kInfoHeaderSize + imageBytes;
  if (fileBytes > std::numeric_limits<uint32_t>::max()) store::Raise(store::errDeviceIO);

  constexpr size_t kHeaders = kFileHeaderSize + kInfoHeaderSize;
  uchar hd[kHeaders] = {};
  hd[0] = 'B';
  hd[1] = 'M';
  PutLe32(hd + 2, uint32_t(fileBytes));
  PutLe32(hd + 10, kHeaders);
  PutLe32(hd + 14, kInfoHeaderSize);
  PutLe32(hd + 18, uint32_t(w));
  PutLe32(hd + 22, uint32_t(h));  // positive: bottom-up
  PutLe16(hd + 26, 1);
  PutLe16(hd + 28, 24);
  PutLe32(hd + 30, kBiRgb);
  PutLe32(hd + 34, uint32_t(imageBytes));
  PutLe32(hd + 38, kPixelsPerMetre);
  PutLe32(hd + 42, kPixelsPerMetre);
  const size_t padding = stride - size_t(w) * 3;

  if (image.format() == QImage::Format_BGR888) {
    // The picture's rows are the file's rows already: they go out straight
    // from the picture, bottom row first, without a copy on the way.
    static const uchar zeros[3] = {};
    std::vector<iovec> pieces;
    pieces.reserve(1 + size_t(h) * (padding ? 2 : 1));
    pieces.push_back({hd, kHeaders});
    for (int y = h - 1; y >= 0; --y) {
      pieces.push_back({const_cast<uchar*>(image.constScanLine(y)), size_t(w) * 3});
      if (padding) pieces.push_back({const_cast<uchar*>(zeros), padding});
    }
    OutputFile file(path);
    file.Write(pieces);
    file.Close();
    return;
  }

  // Rows gather in a buffer of about 256 KiB, the headers in front of the
  // first ones, and go out one buffer per write.
  const size_t rowsPerWrite = std::max<size_t>(1, (size_t(256) << 10) / stride);
  const size_t capacity = kHeaders + rowsPerWrite * stride;
  std::unique_ptr<uchar[]> buffer(new uchar[capacity]);
  std::memcpy(buffer.get(), hd, kHeaders);

  RowSource rows(image);
  OutputFile file(path);
  size_t used = kHeaders;
  for (int y = h - 1; y >= 0; --y) {
    if (used + stride > capacity) {
      file.Write(buffer.get(), used);
      used = 0;
    }
    uchar* out = buffer.get() + used;
    rows.Row(y, out);
    std::memset(out + stride - padding, 0, padding);
    used += stride;
  }
  file.Write(buffer.get(), used);
  file.Close();
}

QImage DecodeBitmap(const uchar* data, qsizetype size, QSize fit) {
  try {
    return Decode(data, size, fit);
  } catch (...) {
    return {};
  }
}

QImage LoadPictureFile(const QString& path, QSize fit) {
  try {
    return LoadFile(path, fit);
  } catch (...) {
    return {};
  }
}

QImage ScaleDownOpaque(const QImage& image, QSize size) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  const bool rgb32 = image.format() == QImage::Format_RGB32;
  if ((!rgb32 && image.format() != QImage::Format_BGR888) || size.isEmpty() || size.width() > image.width() ||
      size.height() > image.height())
    return {};
  // The picture's rows read as those of a top-down bitmap: B, G, R (and an
  // unused byte) a pixel.
  BitmapLayout layout;
  layout.width = image.width();
  layout.height = image.height();
  layout.topDown = true;
  layout.bitCount = rgb32 ? 32 : 24;
  layout.standard32 = rgb32;
  layout.stride = image.bytesPerLine();
  layout.pixels = image.constBits();
  try {
    return DecodeScaled(layout, size);
  } catch (...) {
    return {};
  }
#else
  return {};
#endif
}

QSize FitWithin(QSize size, QSize box) {
  if (size.isEmpty() || box.isEmpty()) return {};
  const qint64 w = size.width(), h = size.height();
  const qint64 bw = box.width(), bh = box.height();
  if (w <= bw && h <= bh) return size;
  // Compare the aspects exactly: the wider one is bound by the box's width.
  if (w * bh >= bw * h) {
    const qint64 fitted = std::max<qint64>(1, (h * bw * 2 + w) / (w * 2));
    return QSize(int(bw), int(std::min(fitted, bh)));
  }
  const qint64 fitted = std::max<qint64>(1, (w * bh * 2 + h) / (h * 2));
  return QSize(int(std::min(fitted, bw)), int(bh));
}
