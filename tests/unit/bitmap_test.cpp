// The Windows bitmap writer and reader: round trips, the exact header, the
// scaled decode, and files that hold no picture or lie about the one they
// hold.
#include "store/Bitmap.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FakePlatform.h"
#include "platform/Platform.h"

namespace {

// Decodes from an allocation of exactly the bytes' size, so that the
// sanitizer sees any read past the end.
QImage DecodeExact(const QByteArray& bytes, QSize fit = QSize()) {
  // The buffer has at least one byte even for empty input, while the decoder is still told the
  // true length, 0. The copy matters because a QByteArray keeps spare memory behind its data, such
  // as its closing zero, where a read one past the end would go unnoticed.
  std::unique_ptr<uchar[]> copy(new uchar[size_t(std::max<qsizetype>(bytes.size(), 1))]);
  std::memcpy(copy.get(), bytes.constData(), size_t(bytes.size()));
  return DecodeBitmap(copy.get(), bytes.size(), fit);
}

// Reports the first pixel (of at most a few) that differs from `expected`.
::testing::AssertionResult SamePixels(const QImage& actual, const std::function<QRgb(int, int)>& expected,
                                      QSize size) {
  // The size is compared first, which keeps the pixel() calls below inside the picture. A null
  // image reports 0 x 0 and so fails here with a readable message whenever a real size is wanted.
  if (actual.size() != size)
    return ::testing::AssertionFailure() << "size " << actual.width() << "x" << actual.height() << ", want "
                                         << size.width() << "x" << size.height();
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) {
      // Alpha is forced to 255 on both sides, so a difference in alpha alone does not count as a
      // mismatch.
      const QRgb a = actual.pixel(x, y) | 0xFF000000u;
      const QRgb e = expected(x, y) | 0xFF000000u;
      if (a != e)
        return ::testing::AssertionFailure()
               << "pixel (" << x << "," << y << ") is " << std::hex << a << ", want " << e;
    }
  return ::testing::AssertionSuccess();
}

// The factors differ between x and y and between the channels, so swapped channels, shifted
// columns or flipped rows change the colours. For example (1, 0) gives 37, 5, 13 and (0, 1) gives
// 11, 71, 29.
QRgb Pattern(int x, int y) {
  return qRgb((x * 37 + y * 11) & 255, (x * 5 + y * 71) & 255, ((x * 13) ^ (y * 29)) & 255);
}

// Builds the test picture for a format. Palette and grey formats are filled directly, and the rest
// are painted as ARGB32 and converted at the end.
QImage PatternImage(QImage::Format format, int w, int h) {
  if (format == QImage::Format_Indexed8) {
    // For Indexed8, setPixel takes a palette index. The table is filled with all 256 entries
    // first, so any index from the masked formula is valid. Entry 0 is the colour 245, 185, 227,
    // so a writer that put out indices instead of colours would be noticed.
    QImage img(w, h, format);
    QList<QRgb> table;
    for (int i = 0; i < 256; ++i) table.append(Pattern(i, 255 - i));
    img.setColorTable(table);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) img.setPixel(x, y, uint((x * 7 + y * 13) & 255));
    return img;
  }
  if (format == QImage::Format_Grayscale8 || format == QImage::Format_Mono) {
    QImage img(w, h, format);
    // The two colours are neither black nor white, so a writer that ignores the colour table of a
    // one-bit picture gives wrong pixels.
    if (format == QImage::Format_Mono) img.setColorTable({qRgb(10, 20, 30), qRgb(200, 150, 100)});
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Index 1 goes where x + y is a multiple of 3, such as x = 0, 3 and 6 in row 0. A period
        // of three does not line up with the eight pixels of a byte, so bytes differ along the
        // row.
        if (format == QImage::Format_Mono)
          img.setPixel(x, y, uint((x + y) % 3 == 0));
        else
          img.scanLine(y)[x] = uchar((x * 31 + y * 17) & 255);
      }
    return img;
  }
  QImage img(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const QRgb c = Pattern(x, y);
      // Alpha varies only where the format keeps colours apart from it.
      const int alpha = format == QImage::Format_ARGB32 ? (x * 50 + y) & 255 : 255;
      img.setPixel(x, y, qRgba(qRed(c), qGreen(c), qBlue(c), alpha));
    }
  // Conversion may lose detail, as RGB16 keeps 5 or 6 bits of a channel. Tests therefore compare
  // with the pixels of the returned picture and not with Pattern().
  return format == QImage::Format_ARGB32 ? img : img.convertToFormat(format);
}

// The colour of a source pixel as an opaque bitmap holds it.
QRgb Opaque(const QImage& img, int x, int y) {
  // pixel() looks up palette colours, and qRgb() then sets alpha to 255 without blending. A fully
  // transparent ARGB32 pixel, such as the one at (0, 0) of the pattern, must keep its red, green
  // and blue in the file.
  const QRgb p = img.pixel(x, y);
  return qRgb(qRed(p), qGreen(p), qBlue(p));
}

// GoogleTest builds a new fixture object for each test, so each gets its own folder, which
// QTemporaryDir deletes at the end. Tests can use the same file names without meeting each other's
// files.
class BitmapFiles : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QTemporaryDir dir_;
};

// ---- Writing and reading back ---------------------------------------------

struct RoundTripCase {
  const char* name;
  QImage::Format format;
  int width, height;
};

// GoogleTest finds this overload by argument type and prints the case's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class RoundTrip : public BitmapFiles, public ::testing::WithParamInterface<RoundTripCase> {};

// Takes one picture through the writer and checks the result in three ways: with the project's own
// reader, with Qt's reader, and on the raw bytes. Two readers are needed because a mistake shared
// by the project's writer and reader would cancel out.
TEST_P(RoundTrip, BothReadersGetTheSourcePixels) {
  const RoundTripCase& c = GetParam();
  const QImage source = PatternImage(c.format, c.width, c.height);
  // Guards the test itself: a picture that ended up in another format would exercise a different
  // path through the writer than the case names.
  ASSERT_EQ(source.format(), c.format);
  const QString path = Path("pic0.pal");
  // An older file under the name is never replaced: the write refuses and
  // leaves it whole.
  const QByteArray older(100000, 'x');
  WriteBytes(path, older);
  // The value stays 0 if nothing is thrown, so a write that goes through fails the comparison
  // below.
  int refused = 0;
  try {
    WriteBitmapFile(path, source);
  } catch (const platform::Failure& f) {
    refused = f.number;
  }
  EXPECT_EQ(refused, platform::errFileExists);
  QFile kept(path);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), older);
  kept.close();
  // The name must be free before the second write, because the writer refuses a path that exists.
  QFile::remove(path);

  WriteBitmapFile(path, source);

  // A row takes three bytes per pixel, rounded up to a multiple of four: 5 pixels need 15 bytes
  // and occupy 16, while 4 pixels need 12 and get no padding. The 54 in the size is the 14-byte
  // file header plus the 40-byte info header.
  const qint64 stride = (qint64(c.width) * 3 + 3) / 4 * 4;
  EXPECT_EQ(QFileInfo(path).size(), 54 + stride * c.height);
  auto expected = [&](int x, int y) { return Opaque(source, x, y); };
  const QImage ours = LoadPictureFile(path);
  EXPECT_EQ(ours.format(), QImage::Format_RGB32);
  EXPECT_TRUE(SamePixels(ours, expected, source.size())) << "our reader";
  QImage qt;
  // The format is named because the .pal ending tells Qt nothing about the contents.
  ASSERT_TRUE(qt.load(path, "BMP"));
  EXPECT_TRUE(SamePixels(qt, expected, source.size())) << "Qt's reader";
  // Row padding is zero, whatever lies past a row in the picture's memory.
  const QByteArray bytes = ReadBytes(path);
  // Looks at the bytes between the end of the pixels and the end of the row. At width 5 that is
  // byte 15 of each 16-byte row; at width 4 the inner loop does not run.
  for (int y = 0; y < c.height; ++y)
    for (qint64 i = qint64(c.width) * 3; i < stride; ++i)
      ASSERT_EQ(bytes[54 + y * stride + i], 0) << "row " << y;
}

// The widths leave 0, 1 or 3 padding bytes, as with 4, 5 and 3 pixels. The last argument turns the
// case names into test names, so they must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip,
                         ::testing::Values(RoundTripCase{"Rgb32_1", QImage::Format_RGB32, 1, 1},
                                           RoundTripCase{"Rgb32_3", QImage::Format_RGB32, 3, 2},
                                           RoundTripCase{"Rgb32_5", QImage::Format_RGB32, 5, 3},
                                           RoundTripCase{"Rgb32_FullHd", QImage::Format_RGB32, 1920, 1080},
                                           RoundTripCase{"Argb32_1", QImage::Format_ARGB32, 1, 2},
                                           RoundTripCase{"Argb32_5", QImage::Format_ARGB32, 5, 4},
                                           RoundTripCase{"Argb32_Wide", QImage::Format_ARGB32, 2003, 141},
                                           RoundTripCase{"Rgb888_3", QImage::Format_RGB888, 3, 3},
                                           RoundTripCase{"Rgb888_Odd", QImage::Format_RGB888, 1001, 333},
                                           // A screen shot's format: rows go out straight from the picture.
                                           RoundTripCase{"Bgr888_4", QImage::Format_BGR888, 4, 3},
                                           RoundTripCase{"Bgr888_5", QImage::Format_BGR888, 5, 7},
                                           RoundTripCase{"Bgr888_FullHd", QImage::Format_BGR888, 1920, 1080},
                                           RoundTripCase{"Indexed8_1", QImage::Format_Indexed8, 1, 3},
                                           RoundTripCase{"Indexed8_5", QImage::Format_Indexed8, 5, 5},
                                           RoundTripCase{"Grayscale8_3", QImage::Format_Grayscale8, 3, 1},
                                           RoundTripCase{"Grayscale8_5", QImage::Format_Grayscale8, 5, 2},
                                           // Formats without a hand-written path, through several bands.
                                           RoundTripCase{"Rgb16", QImage::Format_RGB16, 5, 70},
                                           RoundTripCase{"Mono", QImage::Format_Mono, 13, 40},
                                           RoundTripCase{"Rgba8888", QImage::Format_RGBA8888, 3, 33},
                                           RoundTripCase{"Argb32Premultiplied",
                                                         QImage::Format_ARGB32_Premultiplied, 7, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Fixes the format to the byte, which the round trips cannot do since a reader may tolerate odd
// header values. Two pixels fill 6 bytes and are padded to 8, so the file has 54 + 2 * 8 = 70
// bytes. The colour #123456 has three different channels and so shows the blue, green, red order.
TEST_F(BitmapFiles, TwoByTwoFileIsByteExact) {
  QImage img(2, 2, QImage::Format_RGB32);
  img.setPixel(0, 0, qRgb(255, 0, 0));
  img.setPixel(1, 0, qRgb(0, 255, 0));
  img.setPixel(0, 1, qRgb(0, 0, 255));
  img.setPixel(1, 1, qRgb(0x12, 0x34, 0x56));
  WriteBitmapFile(Path("a.bmp"), img);

  // clang-format off
  const uchar want[] = {
      'B', 'M', 70, 0, 0, 0,                // file size
      0, 0, 0, 0,                           // reserved
      54, 0, 0, 0,                          // pixel data offset
      40, 0, 0, 0,                          // info header size
      2, 0, 0, 0, 2, 0, 0, 0,               // width, height (positive: bottom-up)
      1, 0, 24, 0,                          // planes, bits per pixel
      0, 0, 0, 0,                           // BI_RGB
      16, 0, 0, 0,                          // image size
      0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0,   // 2835 pixels per metre
      0, 0, 0, 0, 0, 0, 0, 0,               // colours used, important
      0xFF, 0, 0, 0x56, 0x34, 0x12, 0, 0,   // bottom row: blue, #123456, pad
      0, 0, 0xFF, 0, 0xFF, 0, 0, 0,         // top row: red, green, pad
  };
  // clang-format on
  EXPECT_EQ(ReadBytes(Path("a.bmp")), QByteArray(reinterpret_cast<const char*>(want), sizeof want));
}

// ---- Failing writes --------------------------------------------------------

TEST_F(BitmapFiles, FailedWritesRaiseTheirNumberAndLeaveNoFile) {
  // Sets up the obstacles: a folder where a file should go, and a plain file whose name is then
  // used as a folder.
  ASSERT_TRUE(QDir(dir_.path()).mkdir("taken"));
  WriteBytes(Path("album"), "not a folder");
  const QImage shot = PatternImage(QImage::Format_RGB32, 9, 9);
  struct Case {
    const char* name;
    QString path;
    QImage image;
    int number;
  } cases[] = {
      {"missing folder", Path("nope/pic0.pal"), shot, platform::errPathNotFound},
      {"a folder stands there", Path("taken"), shot, platform::errFileExists},
      {"a file where the folder should be", Path("album/pic0.pal"), shot, platform::errPathNotFound},
      {"null image", Path("pic0.pal"), QImage(), platform::errDeviceIO},
  };
  // One loop serves all cases. The value 0 means that nothing was raised, and SCOPED_TRACE adds
  // the case's name to a failure message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int raised = 0;
    try {
      WriteBitmapFile(c.path, c.image);
    } catch (const platform::Failure& f) {
      raised = f.number;
    }
    EXPECT_EQ(raised, c.number);
  }
  // The writer must not create the missing folder on its way to failing, and the null image must
  // not leave an empty file under its name.
  EXPECT_FALSE(QFileInfo::exists(Path("nope")));
  EXPECT_FALSE(QFileInfo::exists(Path("pic0.pal")));
  // What stood there before the failed writes has to be untouched, including the inside of the
  // folder, where a stray temporary file would show.
  EXPECT_TRUE(QFileInfo(Path("taken")).isDir());
  EXPECT_TRUE(QDir(Path("taken")).isEmpty());
  EXPECT_EQ(ReadBytes(Path("album")), "not a folder");
}

// The write runs in a child process, so the lowered file-size limit ends with the child and does
// not affect later tests. The child passes the error number back as its exit status.
TEST_F(BitmapFiles, DiskFullRaises61AndRemovesThePartialFile) {
  const QImage shot = PatternImage(QImage::Format_RGB32, 1920, 1080);
  const QByteArray path = QFile::encodeName(Path("pic0.pal"));
  // A file-size limit stands in for a full disk: the write stops short and
  // then fails, as on a full file system.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Going over the limit sends SIGXFSZ, which kills the process by default. With the signal
    // ignored, the write call returns an error instead, and the writer's own failure path runs.
    std::signal(SIGXFSZ, SIG_IGN);
    // The picture needs 54 + 5760 * 1080 = 6220854 bytes, so the limit of 1000000 cuts the write
    // off after a good part of the file exists.
    const rlimit limit{1000000, 1000000};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      WriteBitmapFile(QFile::decodeName(path), shot);
    } catch (const platform::Failure& f) {
      // _exit skips destructors and exit handlers. A normal return would let the child's copy of
      // the fixture delete the temporary folder the parent still uses, and would carry on running
      // tests in the child. An exit status keeps eight bits, so the number has to fit in 0 to 255.
      _exit(f.number);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit status, so that case must be ruled out before the status
  // is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), platform::errDiskFull);
  EXPECT_FALSE(QFileInfo::exists(Path("pic0.pal")));
}

// ---- Reading bitmaps made by hand -----------------------------------------

// The layout of a bitmap file put together byte by byte, in any of the
// layouts readers meet.
struct CraftedLayout {
  // MakeBmp treats 12 as the old core header with 16-bit sizes. From 52 on, the masks lie inside
  // the header, and the space after the known fields is filled with zeros.
  int headerSize = 40;
  int bpp = 24;
  // 0 is plain pixels and 3 is bit fields, which makes MakeBmp store the pixels by the masks
  // below.
  uint32_t compression = 0;
  // Stored as a negative height. A core header is written without a sign for this, so leave it
  // false when headerSize is 12.
  bool topDown = false;
  std::vector<QRgb> palette;  // for 1, 4 and 8 bits
  // Goes into the header as it is and is not tied to the length of the palette, so a test can make
  // the two disagree. In the format 0 stands for the full number, 256 entries at 8 bits.
  uint32_t colorsUsed = 0;
  uint32_t masks[3] = {0, 0, 0};  // red, green, blue, for bit fields
};

// Scales an 8-bit channel to the width of the mask, rounded to nearest, and moves it into place.
// For mask 0x07E0 and value 128, shift is 5 and top is 63, so (128 * 63 + 127) / 255 = 32, and the
// result is 0x0400. The bits of the mask must be contiguous, and the early return for 0 keeps the
// search for the lowest bit from running on without end.
uint32_t FieldOf(uint32_t mask, int value8) {
  if (mask == 0) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const uint32_t top = mask >> shift;
  return ((uint32_t(value8) * top + 127) / 255) << shift;
}

// Appends the low bytes of v, least significant first, as bitmap files store numbers. A negative
// value cast to uint32_t comes out in two's complement: -5 as four bytes is FB FF FF FF.
void Put(QByteArray& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.append(char(v >> (8 * i)));
}

// `value` gives a palette index for 1 to 8 bits and a colour otherwise.
QByteArray MakeBmp(const CraftedLayout& s, int w, int h, const std::function<uint32_t(int, int)>& value) {
  // Collects what lies between the 14-byte file header and the pixels: info header, masks and
  // palette. Its length then gives the pixel data offset, so the file header is put together last.
  QByteArray info;
  const bool core = s.headerSize == 12;
  Put(info, uint32_t(s.headerSize), 4);
  if (core) {
    Put(info, uint32_t(w), 2);
    Put(info, uint32_t(h), 2);
    Put(info, 1, 2);
    Put(info, uint32_t(s.bpp), 2);
  } else {
    Put(info, uint32_t(w), 4);
    Put(info, uint32_t(s.topDown ? -h : h), 4);
    Put(info, 1, 2);
    Put(info, uint32_t(s.bpp), 2);
    Put(info, s.compression, 4);
    // The image size is left at 0, which the format permits for uncompressed pixels. Readers
    // therefore have to work out the size from width, height and depth.
    Put(info, 0, 4);
    Put(info, 2835, 4);
    Put(info, 2835, 4);
    Put(info, s.colorsUsed, 4);
    Put(info, 0, 4);
    if (s.headerSize >= 52)
      for (uint32_t m : s.masks) Put(info, m, 4);
    while (info.size() < s.headerSize) info.append('\0');
    // A 40-byte header has no room for masks, so they follow it. In the finished file they sit at
    // offsets 54, 58 and 62, and the pixels begin at 66 if there is no palette.
    if (s.headerSize == 40 && s.compression == 3)
      for (uint32_t m : s.masks) Put(info, m, 4);
  }
  // Palette entries are stored blue, green, red. The fourth, unused byte is missing with a core
  // header, so entries there are three bytes apart and not four.
  for (QRgb c : s.palette) {
    Put(info, uint32_t(qBlue(c)), 1);
    Put(info, uint32_t(qGreen(c)), 1);
    Put(info, uint32_t(qRed(c)), 1);
    if (!core) Put(info, 0, 1);
  }

  QByteArray pixels;
  // Rounds the row up to whole 32-bit units. 37 pixels of 1 bit give (37 + 31) / 32 = 2 units, or
  // 8 bytes, and at 4 bits (148 + 31) / 32 = 5 units, or 20 bytes.
  const int stride = (w * s.bpp + 31) / 32 * 4;
  for (int row = 0; row < h; ++row) {
    // Rows normally run from the bottom up: with five rows, the first one in the file is y = 4.
    const int y = s.topDown ? row : h - 1 - row;
    // The row must start as zeros because the 1-bit and 4-bit cases below add their bits with |=.
    // It also makes the padding zero.
    QByteArray line(stride, '\0');
    for (int x = 0; x < w; ++x) {
      const uint32_t v = value(x, y);
      uchar* p = reinterpret_cast<uchar*>(line.data());
      switch (s.bpp) {
        case 1:
          // The leftmost pixel takes the highest bit: x = 0 goes to bit 7 of byte 0, and x = 9 to
          // bit 6 of byte 1.
          p[x / 8] |= uchar((v & 1) << (7 - x % 8));
          break;
        case 4:
          // Two pixels share a byte, with the even x in the upper half.
          p[x / 2] |= uchar((v & 15) << (x % 2 ? 0 : 4));
          break;
        case 8:
          p[x] = uchar(v);
          break;
        case 24:
          p[3 * x] = uchar(qBlue(v));
          p[3 * x + 1] = uchar(qGreen(v));
          p[3 * x + 2] = uchar(qRed(v));
          break;
        case 16:
        case 32: {
          // Without bit fields the layouts are fixed: 5-5-5 and 8-8-8.
          const bool fields = s.compression == 3;
          const uint32_t m[3] = {fields        ? s.masks[0]
                                 : s.bpp == 16 ? 0x7C00u
                                               : 0xFF0000u,
                                 fields        ? s.masks[1]
                                 : s.bpp == 16 ? 0x03E0u
                                               : 0x00FF00u,
                                 fields        ? s.masks[2]
                                 : s.bpp == 16 ? 0x001Fu
                                               : 0x0000FFu};
          const uint32_t px = FieldOf(m[0], qRed(v)) | FieldOf(m[1], qGreen(v)) | FieldOf(m[2], qBlue(v));
          // Writes the pixel's low byte first, two bytes for 16 bits and four for 32. In the plain
          // 32-bit layout this gives blue, green, red and a zero byte.
          for (int i = 0; i < s.bpp / 8; ++i) p[x * s.bpp / 8 + i] = uchar(px >> (8 * i));
          break;
        }
      }
    }
    pixels += line;
  }

  QByteArray file("BM");
  // The total size and the pixel offset both include the 14 bytes of this file header. A 40-byte
  // header with four palette entries puts the pixels at 14 + 40 + 16 = 70.
  Put(file, uint32_t(14 + info.size() + pixels.size()), 4);
  Put(file, 0, 4);
  Put(file, uint32_t(14 + info.size()), 4);
  return file + info + pixels;
}

const QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0), kBlue = qRgb(0, 0, 255),
           kWhite = qRgb(255, 255, 255);
// The channels are 0 or 255, which narrow and wide fields hold without loss: 255 becomes 31 in
// five bits and 1023 in ten, and the reader has to bring both back to exactly 255.
const QRgb kColours[4] = {kRed, kGreen, kBlue, kWhite};

struct CraftedCase {
  const char* name;
  CraftedLayout layout;
};

void PrintTo(const CraftedCase& c, std::ostream* os) { *os << c.name; }

// Lets the same tests run on palette and direct-colour layouts. A test works with small kind
// numbers; Stored() gives what MakeBmp puts in the file for a kind, and Colour() what the decoder
// should return for it.
class Crafted : public ::testing::TestWithParam<CraftedCase> {
 protected:
  // One bit can tell two kinds apart; the deeper layouts use four, which matches the lengths of
  // the palettes from Layout().
  int Kinds() const { return GetParam().layout.bpp == 1 ? 2 : 4; }
  QRgb Colour(uint32_t i) const {
    return GetParam().layout.bpp <= 8 ? GetParam().layout.palette[i] : kColours[i];
  }
  uint32_t Stored(int i) const { return GetParam().layout.bpp <= 8 ? uint32_t(i) : kColours[i]; }
};

TEST_P(Crafted, DecodesEveryPixel) {
  // Neighbours differ both ways, so bit order, row order and channel order
  // all show.
  const int w = 37, h = 5;
  // The y / 3 term breaks the symmetry of the rows. With four kinds the rows start at 0, 2, 0, 3,
  // 1; without the term it would be 0, 2, 0, 2, 0, which looks the same upside down and would hide
  // a wrong row order.
  auto kind = [&](int x, int y) { return (x + 2 * y + y / 3) % Kinds(); };
  const QByteArray file = MakeBmp(GetParam().layout, w, h, [&](int x, int y) { return Stored(kind(x, y)); });
  const QImage img = DecodeExact(file);
  EXPECT_EQ(img.format(), QImage::Format_RGB32);
  EXPECT_TRUE(SamePixels(
      img, [&](int x, int y) { return Colour(uint32_t(kind(x, y))); }, QSize(w, h)));
}

TEST_P(Crafted, ScalesQuartersIntoQuarters) {
  // 40 x 24 into 10 x 10 gives 10 x 6: each target pixel covers 4 x 4 source
  // pixels of one quarter.
  auto quarter = [&](int x, int y) { return (x >= 20 ? 1 : 0) + (y >= 12 ? 2 : 0); };
  // With two kinds the quarters are coloured like a chessboard, 0 and 3 alike and 1 and 2 alike,
  // so neighbouring quarters still differ both across and down.
  auto kind = [&](int q) { return Kinds() == 2 ? (q == 0 || q == 3 ? 0 : 1) : q; };
  const QByteArray file =
      MakeBmp(GetParam().layout, 40, 24, [&](int x, int y) { return Stored(kind(quarter(x, y))); });
  const QImage img = DecodeExact(file, QSize(10, 10));
  EXPECT_EQ(img.format(), QImage::Format_RGB32);
  // Maps a target pixel to the first source pixel of its block: (5, 3) comes from (20, 12), which
  // lies in quarter 3. Blocks do not cross a quarter's edge, so the colours must come out unmixed.
  EXPECT_TRUE(SamePixels(
      img, [&](int x, int y) { return Colour(uint32_t(kind(quarter(x * 4, y * 4)))); }, QSize(10, 6)));
}

TEST_P(Crafted, TallPictureAveragesIntoOnePixel) {
  // 700 rows in one block: the sums must not wrap.
  const uint32_t last = uint32_t(Kinds() - 1);
  // The block holds 3 * 700 = 2100 pixels, so a channel at 255 adds up to 535500, far more than 16
  // bits can hold.
  const QByteArray file = MakeBmp(GetParam().layout, 3, 700, [&](int, int) { return Stored(int(last)); });
  EXPECT_TRUE(SamePixels(
      DecodeExact(file, QSize(1, 1)), [&](int, int) { return Colour(last); }, QSize(1, 1)));
}

CraftedLayout Layout(int headerSize, int bpp, uint32_t compression = 0, bool topDown = false,
                     std::vector<uint32_t> masks = {}) {
  CraftedLayout s;
  s.headerSize = headerSize;
  s.bpp = bpp;
  s.compression = compression;
  s.topDown = topDown;
  // The array has room for three masks, so the list passed in must not be longer than that.
  for (size_t i = 0; i < masks.size(); ++i) s.masks[i] = masks[i];
  if (bpp == 1) s.palette = {kRed, kBlue};
  // Four entries are far fewer than the 16 or 256 the depth allows. The longer headers declare
  // this through colorsUsed, but a core header has no such field, so there just the pixel data
  // offset shows where the palette ends.
  if (bpp == 4 || bpp == 8) {
    s.palette = {qRgb(1, 2, 3), qRgb(250, 128, 7), qRgb(0, 90, 200), kWhite};
    s.colorsUsed = 4;
  }
  return s;
}

// Covers the depths, both row orders, and headers of 12, 40, 108 and 124 bytes. The swapped masks
// put red in the lowest byte, so a reader that assumes the usual channel order returns blue for
// red.
INSTANTIATE_TEST_SUITE_P(
    Layouts, Crafted,
    ::testing::Values(
        CraftedCase{"Bits1", Layout(40, 1)}, CraftedCase{"Bits4", Layout(40, 4)},
        CraftedCase{"Bits8", Layout(40, 8)}, CraftedCase{"Bits8TopDown", Layout(40, 8, 0, true)},
        CraftedCase{"Bits16Rgb555", Layout(40, 16)},
        CraftedCase{"Bits16Fields565", Layout(40, 16, 3, false, {0xF800, 0x07E0, 0x001F})},
        CraftedCase{"Bits24", Layout(40, 24)}, CraftedCase{"Bits24TopDown", Layout(40, 24, 0, true)},
        CraftedCase{"Bits32", Layout(40, 32)},
        CraftedCase{"Bits32FieldsSwapped", Layout(40, 32, 3, false, {0x0000FF, 0x00FF00, 0xFF0000})},
        CraftedCase{"Bits32Fields10BitV5", Layout(124, 32, 3, false, {0x3FF00000, 0x000FFC00, 0x000003FF})},
        CraftedCase{"V4Bits24", Layout(108, 24)}, CraftedCase{"V5Bits8TopDown", Layout(124, 8, 0, true)},
        CraftedCase{"CoreBits8", Layout(12, 8)}, CraftedCase{"CoreBits4", Layout(12, 4)},
        CraftedCase{"CoreBits24", Layout(12, 24)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BitmapPalette, IndicesPastThePaletteReadAsBlack) {
  // Two palette entries declared, and a pixel data offset that leaves room
  // for no more, while the pixels use indices up to 255.
  CraftedLayout s = Layout(40, 8);
  // The palette is cut to two entries after Layout() made four, which puts the pixels at 14 + 40 +
  // 8 = 62.
  s.palette = {kRed, kGreen};
  const uint32_t indices[] = {0, 1, 2, 255};
  // With 2 the header states the short palette. With 0 it claims 256 entries by the format's rule,
  // and the reader must notice that the pixels begin after two, or it would take pixel bytes for
  // colours.
  for (uint32_t used : {2u, 0u}) {
    SCOPED_TRACE(used);
    s.colorsUsed = used;
    const QByteArray file = MakeBmp(s, 4, 1, [&](int x, int) { return indices[x]; });
    const QImage img = DecodeExact(file);
    const QRgb want[] = {kRed, kGreen, qRgb(0, 0, 0), qRgb(0, 0, 0)};
    EXPECT_TRUE(SamePixels(
        img, [&](int x, int) { return want[x]; }, QSize(4, 1)));
  }
}

// ---- Scaling real photos --------------------------------------------------

TEST_F(BitmapFiles, FullHdPhotoScalesIntoTheAlbumFrame) {
  QImage shot(1920, 1080, QImage::Format_RGB32);
  shot.fill(kRed);
  for (int y = 0; y < 1080; ++y)
    for (int x = 960; x < 1920; ++x) shot.setPixel(x, y, kBlue);
  WriteBitmapFile(Path("pic0.pal"), shot);

  const QImage thumb = LoadPictureFile(Path("pic0.pal"), QSize(141, 181));
  // The width limits the scale: 1080 * 141 / 1920 is 79.3, giving 79 rows. The check is an ASSERT
  // because the copies below depend on this size.
  ASSERT_EQ(thumb.size(), QSize(141, 79));
  EXPECT_EQ(thumb.format(), QImage::Format_RGB32);
  // Column 70 straddles the middle and mixes the two.
  EXPECT_TRUE(SamePixels(
      thumb.copy(0, 0, 70, 79), [](int, int) { return kRed; }, QSize(70, 79)));
  EXPECT_TRUE(SamePixels(
      thumb.copy(71, 0, 70, 79), [](int, int) { return kBlue; }, QSize(70, 79)));
  // Column 70 covers source columns 70 * 1920 / 141 = 953 up to but not including 966. Seven of
  // these are red and six blue, so both channels must be present and green must be absent.
  const QRgb middle = thumb.pixel(70, 40);
  EXPECT_GT(qRed(middle), 0);
  EXPECT_GT(qBlue(middle), 0);
  EXPECT_EQ(qGreen(middle), 0);
}

TEST_F(BitmapFiles, OnePixelLinesStayVisibleInTheThumbnail) {
  QImage shot(1920, 1080, QImage::Format_RGB32);
  shot.fill(kWhite);
  for (int y = 0; y < 1080; ++y) shot.setPixel(500, y, qRgb(0, 0, 0));
  for (int x = 0; x < 1920; ++x) shot.setPixel(x, 300, qRgb(0, 0, 0));
  WriteBitmapFile(Path("lines.bmp"), shot);
  const QImage thumb = LoadPictureFile(Path("lines.bmp"), QSize(141, 181));
  ASSERT_EQ(thumb.size(), QSize(141, 79));

  // Away from the other line, exactly one column (row) is darker than white.
  auto darkInRow = [&](int y) {
    int n = 0;
    // A block is 13 or 14 pixels wide, so one black column leaves at least 12/13 of full white,
    // about 235. The limit of 250 lies between that and the 255 of an untouched block.
    for (int x = 0; x < thumb.width(); ++x) n += qRed(thumb.pixel(x, y)) < 250;
    return n;
  };
  auto darkInColumn = [&](int x) {
    int n = 0;
    for (int y = 0; y < thumb.height(); ++y) n += qRed(thumb.pixel(x, y)) < 250;
    return n;
  };
  // The vertical line falls into target column 36 and the horizontal one into row 22. The first
  // and last rows and columns stay clear of the other line, so a count other than 1 means the line
  // was lost or smeared over two.
  EXPECT_EQ(darkInRow(0), 1);
  EXPECT_EQ(darkInRow(78), 1);
  EXPECT_EQ(darkInColumn(0), 1);
  EXPECT_EQ(darkInColumn(140), 1);
}

TEST_F(BitmapFiles, ThumbnailAveragesEveryCoveredPixel) {
  // A checkerboard of single pixels turns mid-grey only when every pixel of
  // each block counts; sampling some rows or columns gives black or white.
  QImage shot(1920, 1080, QImage::Format_RGB32);
  for (int y = 0; y < 1080; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(shot.scanLine(y));
    for (int x = 0; x < 1920; ++x) row[x] = (x + y) % 2 ? kWhite : qRgb(0, 0, 0);
  }
  WriteBitmapFile(Path("checks.bmp"), shot);
  const QImage thumb = LoadPictureFile(Path("checks.bmp"), QSize(141, 181));
  ASSERT_EQ(thumb.size(), QSize(141, 79));
  for (int y = 0; y < thumb.height(); ++y)
    for (int x = 0; x < thumb.width(); ++x) {
      // A block of 13 x 13 has 84 or 85 white pixels out of 169, which averages to 127 or 128. The
      // range leaves a little room for rounding but none for skipped rows or columns.
      const int grey = qGreen(thumb.pixel(x, y));
      ASSERT_TRUE(grey >= 120 && grey <= 135) << x << "," << y << ": " << grey;
    }
}

// The block average worked out plainly from Qt's reading of the pixels: the
// target pixel (x, y) of a w x h picture scaled to tw x th covers columns
// x * w / tw up to (x + 1) * w / tw and the rows likewise; each channel is
// the mean of the block, halves rounded up.
QImage BlockAverage(const QImage& picture, QSize target) {
  // After the conversion a row can be read as an array of QRgb, whatever the format of the picture
  // passed in.
  const QImage source = picture.convertToFormat(QImage::Format_RGB32);
  QImage out(target, QImage::Format_RGB32);
  const qint64 w = source.width(), h = source.height();
  for (int ty = 0; ty < target.height(); ++ty) {
    // The end of one block is computed like the start of the next, so blocks neither overlap nor
    // leave gaps. For 1921 columns on 141, the first block is 0 up to 13 and the second 13 up to
    // 27. The target must not exceed the source on either side, or a block could be empty and n
    // below would be 0.
    const int y0 = int(ty * h / target.height()), y1 = int((ty + 1) * h / target.height());
    for (int tx = 0; tx < target.width(); ++tx) {
      const int x0 = int(tx * w / target.width()), x1 = int((tx + 1) * w / target.width());
      qint64 r = 0, g = 0, b = 0;
      for (int y = y0; y < y1; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = x0; x < x1; ++x) {
          r += qRed(row[x]);
          g += qGreen(row[x]);
          b += qBlue(row[x]);
        }
      }
      const qint64 n = qint64(y1 - y0) * (x1 - x0);
      // Adding n / 2 before dividing rounds to nearest: a sum of 255 over 4 pixels gives 257 / 4 =
      // 64.
      out.setPixel(tx, ty, qRgb(int((r + n / 2) / n), int((g + n / 2) / n), int((b + n / 2) / n)));
    }
  }
  return out;
}

// The preview scales a shot in memory the way the album scales a photo file:
// both give the block average of the picture, pixel for pixel.
TEST_F(BitmapFiles, ScaleDownOpaqueIsTheThumbnailOfThePicture) {
  for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_BGR888}) {
    SCOPED_TRACE(format == QImage::Format_RGB32 ? "RGB32" : "BGR888");
    // Neither side divides evenly by the target sizes, so blocks of different widths and heights
    // occur within one picture.
    const QImage picture = PatternImage(format, 1921, 1079);
    // The second format writes under the same name, and the writer refuses an existing file. In
    // the first round there is nothing to remove.
    QFile::remove(Path("shot.bmp"));
    WriteBitmapFile(Path("shot.bmp"), picture);
    // The last two boxes are extreme. In 1921 x 1 the height decides, so a single row of blocks
    // spans all 1079 source rows and the sums grow large.
    for (QSize box : {QSize(141, 181), QSize(138, 182), QSize(1921, 1), QSize(7, 1079)}) {
      SCOPED_TRACE(testing::Message() << box.width() << "x" << box.height());
      // The box goes to LoadPictureFile, but ScaleDownOpaque takes the final size, so it is worked
      // out here. The comparison of the thumbnail also checks that loading arrives at the same
      // size.
      const QSize size = FitWithin(picture.size(), box);
      const QImage expected = BlockAverage(picture, size);
      const QImage scaled = ScaleDownOpaque(picture, size);
      const QImage thumbnail = LoadPictureFile(Path("shot.bmp"), box);
      ASSERT_EQ(scaled.size(), size);
      EXPECT_EQ(scaled.format(), QImage::Format_RGB32);
      EXPECT_TRUE(SamePixels(
          scaled, [&](int x, int y) { return expected.pixel(x, y); }, size))
          << "the preview's scaling";
      EXPECT_TRUE(SamePixels(
          thumbnail, [&](int x, int y) { return expected.pixel(x, y); }, size))
          << "the album's thumbnail";
    }
  }
  // Two blocks of 2 x 2: one all red, one of blue, green, white and black.
  QImage blocks(4, 2, QImage::Format_BGR888);
  const QRgb colours[2][4] = {{kRed, kRed, kBlue, kGreen}, {kRed, kRed, kWhite, qRgb(0, 0, 0)}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) blocks.setPixel(x, y, colours[y][x]);
  const QImage two = ScaleDownOpaque(blocks, QSize(2, 1));
  EXPECT_EQ(two.pixel(0, 0), kRed);
  // Red occurs in white alone: 255 / 4 = 63.75 becomes 64. Green and blue occur twice each: 510 /
  // 4 = 127.5 becomes 128.
  EXPECT_EQ(two.pixel(1, 0), qRgb(64, 128, 128));  // halves round up
}

TEST(ScaleDownOpaque, OnlyShrinksOpaquePictures) {
  // The pixels are left unset, since the checks look at sizes and null results and not at colours.
  const QImage rgb(40, 30, QImage::Format_RGB32);
  EXPECT_TRUE(ScaleDownOpaque(rgb, QSize(41, 30)).isNull());
  EXPECT_TRUE(ScaleDownOpaque(rgb, QSize(40, 31)).isNull());
  EXPECT_TRUE(ScaleDownOpaque(rgb, QSize(0, 10)).isNull());
  // The same size counts as allowed; one pixel more in either direction, as above, gives a null
  // image.
  EXPECT_EQ(ScaleDownOpaque(rgb, QSize(40, 30)).size(), QSize(40, 30));
  // These two would fit by size and are refused for their format: ARGB32 may hold transparency,
  // and RGB888 is opaque but still not among the accepted layouts.
  EXPECT_TRUE(ScaleDownOpaque(QImage(40, 30, QImage::Format_ARGB32), QSize(20, 15)).isNull());
  EXPECT_TRUE(ScaleDownOpaque(QImage(40, 30, QImage::Format_RGB888), QSize(20, 15)).isNull());
  EXPECT_TRUE(ScaleDownOpaque(QImage(), QSize(20, 15)).isNull());
}

// Every width up to a few blocks of sixteen pixels, so each tail is taken.
TEST(Rgb32RowToBgr, DropsTheTopByteOfEveryPixel) {
  // 53 is three blocks of sixteen plus five, so the widths from 0 to 53 meet each remainder from 0
  // to 15 both with and without full blocks before it.
  std::vector<uint32_t> row(53);
  // The multiplication fills the top byte with changing values, so one that slips into the output
  // shows. Entry 1 is 0x9E3779B9 and must come out as B9, 79, 37.
  for (size_t i = 0; i < row.size(); ++i) row[i] = uint32_t(i * 0x9E3779B9u);
  for (int width = 0; width <= int(row.size()); ++width) {
    // Sixteen marker bytes follow the row. A wide store that runs over the end changes one of
    // them, which the last loop detects; at width 0 the whole buffer must stay as it was.
    std::vector<uchar> out(size_t(width) * 3 + 16, 0xAB);
    Rgb32RowToBgr(row.data(), width, out.data());
    for (int x = 0; x < width; ++x) {
      ASSERT_EQ(out[size_t(x) * 3], uchar(row[size_t(x)])) << width << " " << x;
      ASSERT_EQ(out[size_t(x) * 3 + 1], uchar(row[size_t(x)] >> 8)) << width << " " << x;
      ASSERT_EQ(out[size_t(x) * 3 + 2], uchar(row[size_t(x)] >> 16)) << width << " " << x;
    }
    for (size_t i = size_t(width) * 3; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAB) << "written past the row";
  }
}

TEST_F(BitmapFiles, BitmapQtWritesFrom8BitPaletteLoads) {
  const QImage source = PatternImage(QImage::Format_Indexed8, 13, 7);
  ASSERT_TRUE(source.save(Path("qt.bmp"), "BMP"));
  const QByteArray bytes = ReadBytes(Path("qt.bmp"));
  ASSERT_GE(bytes.size(), 30);
  // Byte 28 of the file is the low byte of the bits per pixel. If Qt saved another depth, the test
  // would pass without touching the 8-bit path, so it stops here.
  ASSERT_EQ(bytes[28], 8) << "Qt wrote another depth";

  EXPECT_TRUE(SamePixels(
      LoadPictureFile(Path("qt.bmp")), [&](int x, int y) { return Opaque(source, x, y); }, source.size()));
  // 7 * 5 / 13 is 2.69, which rounds to 3 rows.
  EXPECT_EQ(LoadPictureFile(Path("qt.bmp"), QSize(5, 5)).size(), QSize(5, 3));
}

TEST_F(BitmapFiles, OtherFormatsGoThroughQt) {
  const QImage source = PatternImage(QImage::Format_RGB32, 300, 200);
  ASSERT_TRUE(source.save(Path("photo.png"), "PNG"));
  const QImage whole = LoadPictureFile(Path("photo.png"));
  EXPECT_EQ(whole.format(), QImage::Format_RGB32);
  EXPECT_TRUE(SamePixels(
      whole, [&](int x, int y) { return source.pixel(x, y); }, source.size()));
  const QImage thumb = LoadPictureFile(Path("photo.png"), QSize(141, 181));
  EXPECT_EQ(thumb.size(), QSize(141, 94));
  EXPECT_EQ(thumb.format(), QImage::Format_RGB32);
}

TEST_F(BitmapFiles, NoPictureFromFilesThatAreNone) {
  // The four names stand for a missing file, one with no bytes, one with plain text and a folder.
  // Loading must return a null image for them, and an exception would fail the test as well.
  WriteBytes(Path("empty.bmp"), {});
  WriteBytes(Path("text.pal"), "Hello, this is no picture.\r\n");
  ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.bmp"));
  for (const char* name : {"missing.bmp", "empty.bmp", "text.pal", "folder.bmp"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(LoadPictureFile(Path(name)).isNull());
    EXPECT_TRUE(LoadPictureFile(Path(name), QSize(141, 181)).isNull());
  }
}

// ---- Hostile bytes ---------------------------------------------------------

QByteArray Valid24() {
  // A 4 x 4 picture with rows of 12 bytes and no padding: 54 + 48 = 102 bytes. The tests below
  // damage copies of it.
  return MakeBmp(Layout(40, 24), 4, 4, [](int x, int y) { return kColours[(x + y) % 4]; });
}

// Takes the bytes by value, so the valid file it starts from stays intact and calls can be nested.
// Offsets count from the start of the file: 10 is the pixel offset, 14 the header size, 18 and 22
// width and height, 28 the depth and 30 the compression.
QByteArray With(QByteArray b, int offset, uint32_t v, int bytes = 4) {
  for (int i = 0; i < bytes; ++i) b[offset + i] = char(v >> (8 * i));
  return b;
}

// Keeps a valid header, sets the picture's size freely and fills up with zeros to fileSize. The
// size field at offset 2 is corrected too, so a refusal must come from the picture's dimensions
// and not from a wrong file length.
QByteArray HeaderOnly(int w, int h, int fileSize) {
  QByteArray b = Valid24().left(54);
  b = With(b, 18, uint32_t(w));
  b = With(b, 22, uint32_t(h));
  b.resize(fileSize, '\0');
  return With(b, 2, uint32_t(fileSize));
}

TEST(BitmapHostile, RefusedWithoutReadingOutside) {
  const QByteArray valid = Valid24();
  // The undamaged files have to decode first. Otherwise the cases below could be refused for some
  // other reason than the one change they name.
  ASSERT_FALSE(DecodeExact(valid).isNull());
  const QByteArray fields16 =
      MakeBmp(Layout(40, 16, 3, false, {0xF800, 0x07E0, 0x001F}), 4, 2, [](int, int) { return kRed; });
  ASSERT_FALSE(DecodeExact(fields16).isNull());
  const QByteArray core = MakeBmp(Layout(12, 8), 4, 2, [](int, int) { return 1u; });
  ASSERT_FALSE(DecodeExact(core).isNull());

  // Some numbers aim at arithmetic: 30000 x 30000 at three bytes is 2.7 billion, beyond a signed
  // 32-bit integer, and height 0x80000000 has no positive counterpart in 32 bits. The width of
  // 40000 comes with 200000 bytes, enough for its row of 120000, so it must be refused for the
  // width itself.
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"empty", {}},
      {"text", "Hello, this is no picture.\r\n"},
      {"magic alone", "BM"},
      {"file header cut", valid.left(10)},
      {"info header cut", valid.left(30)},
      {"core header cut", core.left(20)},
      {"pixel data cut", valid.left(valid.size() - 8)},
      {"60000 x 60000 in 100 bytes", HeaderOnly(60000, 60000, 100)},
      {"30000 x 30000 in 100 bytes", HeaderOnly(30000, 30000, 100)},
      {"30000 x -30000 in 100 bytes", HeaderOnly(30000, -30000, 100)},
      {"width 40000", HeaderOnly(40000, 1, 200000)},
      {"negative width", With(valid, 18, uint32_t(-4))},
      {"zero width", With(valid, 18, 0)},
      {"zero height", With(valid, 22, 0)},
      {"lowest height", With(valid, 22, 0x80000000u)},
      {"huge pixel offset", With(valid, 10, 0xFFFFFFF0u)},
      {"pixel offset past the end", With(valid, 10, uint32_t(valid.size() + 1))},
      {"pixel offset inside the header", With(valid, 10, 20)},
      {"run-length 8", With(With(valid, 28, 8, 2), 30, 1)},
      {"run-length 4", With(With(valid, 28, 4, 2), 30, 2)},
      {"embedded JPEG", With(valid, 30, 4)},
      {"embedded PNG", With(valid, 30, 5)},
      {"bit fields on 24 bits", With(valid, 30, 3)},
      {"7 bits", With(valid, 28, 7, 2)},
      {"0 bits", With(valid, 28, 0, 2)},
      {"64 bits", With(valid, 28, 64, 2)},
      {"header size 20", With(valid, 14, 20)},
      {"header size past the end", With(valid, 14, 0xFFFFFFFFu)},
      {"V5 header cut", With(valid, 14, 124).left(100)},
      {"zero mask", With(fields16, 58, 0)},
      {"broken mask", With(fields16, 54, 0xF0F0)},
      {"16-bit mask above 16 bits", With(fields16, 54, 0xF80000)},
      {"masks cut", fields16.left(60)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(DecodeExact(c.bytes).isNull());
    // The scaled decode is tried as well, since a small target must not get a file past the checks
    // that refuse it at full size.
    EXPECT_TRUE(DecodeExact(c.bytes, QSize(141, 181)).isNull());
  }
}

TEST(BitmapHostile, MangledHeadersNeverCrash) {
  // Deterministic damage to the headers of valid files; under the sanitizers
  // any read outside the bytes fails the run.
  const QByteArray bases[] = {
      Valid24(),
      MakeBmp(Layout(40, 8), 9, 3, [](int x, int) { return uint32_t(x); }),
      MakeBmp(Layout(40, 1), 17, 3, [](int x, int) { return uint32_t(x); }),
      MakeBmp(Layout(124, 32, 3, false, {0x3FF00000, 0xFFC00, 0x3FF}), 3, 3, [](int, int) { return kWhite; }),
      MakeBmp(Layout(12, 4), 5, 2, [](int x, int) { return uint32_t(x); }),
  };
  // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing round
  // happens again on the next run.
  std::mt19937 random(1234);
  int decoded = 0;
  for (int round = 0; round < 4000; ++round) {
    QByteArray b = bases[round % std::size(bases)];
    const int changes = 1 + int(random() % 4);
    for (int i = 0; i < changes; ++i) {
      // The first 70 bytes take in the file header, a 40-byte info header and the masks or first
      // palette entries after it. Shorter files are limited to their own length.
      const int at = int(random() % uint32_t(std::min<qsizetype>(b.size(), 70)));
      // About a third of the changes write 0xFF, which readily turns sizes negative or very large;
      // evenly random bytes would seldom do so.
      b[at] = char(random() % 3 == 0 ? 0xFF : random());
    }
    // About one file in four is also cut short, to anything from no bytes up to one less than its
    // length.
    if (random() % 4 == 0) b.truncate(int(random() % uint32_t(b.size())));
    const QImage whole = DecodeExact(b);
    const QImage thumb = DecodeExact(b, QSize(7, 5));
    if (!whole.isNull()) {
      ++decoded;
      // A damaged header may still describe a valid picture, so success is allowed, but the result
      // must keep within 32768 on either side and the thumbnail within its box.
      EXPECT_LE(whole.width(), 32768);
      EXPECT_LE(whole.height(), 32768);
    }
    if (!thumb.isNull()) {
      EXPECT_LE(thumb.width(), 7);
      EXPECT_LE(thumb.height(), 5);
    }
  }
  // If no file decoded, the rounds would have exercised nothing beyond the refusals.
  EXPECT_GT(decoded, 0);
}

// ---- Fitting ---------------------------------------------------------------

TEST(FitWithin, KeepsAspectAndNeverEnlarges) {
  // The side that limits the scale takes the box's length and the other is rounded to nearest:
  // 1080 * 181 / 1920 = 101.8 gives 102. An empty want is QSize(), which is -1 x -1 and differs
  // from 0 x 0, so an unusable size or box must give exactly that.
  const struct {
    QSize size, box, want;
  } cases[] = {
      {{100, 50}, {141, 181}, {100, 50}},      // smaller: unchanged
      {{141, 181}, {141, 181}, {141, 181}},    // exact
      {{1920, 1080}, {141, 181}, {141, 79}},   // wide
      {{1080, 1920}, {141, 181}, {102, 181}},  // tall
      {{282, 362}, {141, 181}, {141, 181}},    // twice the box
      {{200, 100}, {100, 100}, {100, 50}},
      {{10000, 1}, {141, 181}, {141, 1}},  // never below one pixel
      {{1, 10000}, {141, 181}, {1, 181}},
      {{32768, 32768}, {141, 181}, {141, 141}},
      {{0, 0}, {141, 181}, {}},
      {{0, 10}, {141, 181}, {}},
      {{-5, 10}, {141, 181}, {}},
      {{100, 50}, {0, 0}, {}},
      {{100, 50}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " in " << c.box.width()
                                    << "x" << c.box.height());
    EXPECT_EQ(FitWithin(c.size, c.box), c.want);
  }
}

}  // namespace
