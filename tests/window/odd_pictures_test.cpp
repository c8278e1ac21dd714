// Pictures in the album that the program did not write: run-length bitmaps,
// pictures declaring huge sizes in every format, pictures read in bands, and
// photos another program rewrites while the user turns the pages.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <atomic>

#include "ChildCost.h"
#include "album_fixture.h"

namespace {

using namespace album_test;

QByteArray LiteralBytes(std::initializer_list<int> values) {
  QByteArray b;
  for (int v : values) b += char(v);
  return b;
}

void PutLe(QByteArray& b, int at, quint32 v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = char(v >> (8 * i));
}

// The file and info headers of a Windows bitmap, `extra` bytes (palette)
// between them and the pixels.
QByteArray Headers(int width, int height, int bpp, int compression, int extra, qint64 fileSize) {
  QByteArray b(54, '\0');
  b[0] = 'B';
  b[1] = 'M';
  PutLe(b, 2, quint32(fileSize), 4);
  PutLe(b, 10, quint32(54 + extra), 4);
  PutLe(b, 14, 40, 4);
  PutLe(b, 18, quint32(width), 4);
  PutLe(b, 22, quint32(height), 4);
  PutLe(b, 26, 1, 2);
  PutLe(b, 28, quint32(bpp), 2);
  PutLe(b, 30, quint32(compression), 4);
  return b;
}

const QRgb kPalette[4] = {qRgb(0, 0, 0), qRgb(230, 20, 20), qRgb(20, 200, 40), qRgb(30, 40, 220)};

// Index of the pattern's pixel: red and green halves above, blue below.
int PatternIndex(int x, int y, int width, int height) {
  if (y >= height / 2) return 3;
  return x < width / 2 ? 1 : 2;
}

// A run-length bitmap (8 or 4 bits) of the pattern: runs of at most 255
// pixels, an end-of-line after each row, an end-of-bitmap after the last.
QByteArray RunLengthBitmap(int width, int height, int bpp) {
  QByteArray palette;
  for (QRgb c : kPalette) palette += LiteralBytes({qBlue(c), qGreen(c), qRed(c), 0});
  palette += QByteArray((bpp == 8 ? 256 : 16) * 4 - palette.size(), '\0');
  QByteArray data;
  for (int row = 0; row < height; ++row) {
    const int y = height - 1 - row;  // bottom-up
    for (int x = 0; x < width;) {
      const int index = PatternIndex(x, y, width, height);
      int run = 1;
      while (x + run < width && run < 255 && PatternIndex(x + run, y, width, height) == index) ++run;
      data += char(run);
      data += char(bpp == 8 ? index : (index << 4) | index);
      x += run;
    }
    data += QByteArray("\0\0", 2);
  }
  data += QByteArray("\0\1", 2);
  QByteArray b = Headers(width, height, bpp, bpp == 8 ? 1 : 2, int(palette.size()), 0);
  PutLe(b, 34, quint32(data.size()), 4);
  b += palette + data;
  PutLe(b, 2, quint32(b.size()), 4);
  return b;
}

// A 24- or 32-bit bitmap of `pixel`, bottom-up or top-down.
QByteArray PlainBitmap(int width, int height, int bpp, bool topDown,
                       const std::function<QRgb(int, int)>& pixel) {
  const int stride = (width * bpp / 8 + 3) & ~3;
  QByteArray b = Headers(width, topDown ? -height : height, bpp, 0, 0, 54 + qint64(stride) * height);
  QByteArray rows(qsizetype(stride) * height, '\0');
  for (int y = 0; y < height; ++y) {
    char* row = rows.data() + qsizetype(topDown ? y : height - 1 - y) * stride;
    for (int x = 0; x < width; ++x) {
      const QRgb c = pixel(x, y);
      char* p = row + x * (bpp / 8);
      p[0] = char(qBlue(c));
      p[1] = char(qGreen(c));
      p[2] = char(qRed(c));
    }
  }
  return b + rows;
}

class OddPictures : public AlbumFixture {
 protected:
  QString Photo(int k) const { return fake->path(QStringLiteral("/album/pic%1.pal").arg(k)); }
  // An album of `n` photos whose pictures the test writes itself.
  void Album(int n) {
    MakeAlbum(n);
    for (int k = 0; k < n; ++k) QFile::remove(Photo(k));
  }
};

// ---- Run-length bitmaps -------------------------------------------------------

TEST_F(OddPictures, RunLengthBitmapsShowTheirPicture) {
  const struct {
    int bpp;
    int width, height;
  } cases[] = {{8, 40, 30}, {4, 40, 30}, {8, 600, 400}, {4, 333, 250}};
  for (const auto& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 bits, %2 x %3").arg(c.bpp).arg(c.width).arg(c.height).toStdString());
    Album(1);
    WriteBytes(Photo(0), RunLengthBitmap(c.width, c.height, c.bpp));
    // Qt's own reader sees the pattern in the file.
    const QImage qt(Photo(0), "BMP");
    ASSERT_EQ(qt.size(), QSize(c.width, c.height));
    ASSERT_EQ(qt.pixel(1, 1), kPalette[1]);
    ASSERT_EQ(qt.pixel(c.width - 2, 1), kPalette[2]);
    ASSERT_EQ(qt.pixel(1, c.height - 2), kPalette[3]);

    Form4* form = OpenAlbum(1);
    ASSERT_NE(form, nullptr);
    const QImage shown = form->Image1[0]->picture();
    ASSERT_FALSE(shown.isNull()) << "the frame shows the picture";
    const QSize frame = form->Image1[0]->contentsRect().size();
    EXPECT_EQ(shown.size(), FitWithin(QSize(c.width, c.height), frame));
    // Each region in its colour, away from the borders the scaling blends.
    const int w = shown.width(), h = shown.height();
    EXPECT_EQ(shown.pixel(w / 4, h / 4), kPalette[1]);
    EXPECT_EQ(shown.pixel(3 * w / 4, h / 4), kPalette[2]);
    EXPECT_EQ(shown.pixel(w / 2, 3 * h / 4), kPalette[3]);
    if (shown.size() == qt.size()) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(shown.pixel(x, y), qt.pixel(x, y)) << x << "," << y;
    }
    // Whole, as the preview loads a picture: every pixel as Qt reads it.
    const QImage whole = LoadPictureFile(Photo(0));
    ASSERT_EQ(whole.size(), qt.size());
    EXPECT_EQ(whole, qt.convertToFormat(QImage::Format_RGB32));
    forms::DestroyAll();
  }
}

// ---- Bitmaps read in bands ----------------------------------------------------

TEST_F(OddPictures, LargeBitmapsReadInBandsGiveEveryRowInPlace) {
  // 12 MB of rows: more than one band, in both row orders.
  const int width = 2000, height = 1500;
  auto pixel = [](int x, int y) {
    if (y < 500) return kPalette[1];
    if (y < 1000) return x < 1000 ? kPalette[2] : kPalette[3];
    return qRgb(x % 256, y % 256, (x + y) % 256);
  };
  for (bool topDown : {false, true}) {
    for (int bpp : {24, 32}) {
      SCOPED_TRACE(
          QStringLiteral("%1 bits, %2").arg(bpp).arg(topDown ? "top-down" : "bottom-up").toStdString());
      const QString path = fake->path("/big.bmp");
      WriteBytes(path, PlainBitmap(width, height, bpp, topDown, pixel));
      const QImage whole = LoadPictureFile(path);
      ASSERT_EQ(whole.size(), QSize(width, height));
      for (int y = 0; y < height; y += 7)
        for (int x = 0; x < width; x += 13) ASSERT_EQ(whole.pixel(x, y), pixel(x, y)) << x << "," << y;
      const QImage thumb = LoadPictureFile(path, QSize(141, 181));
      ASSERT_EQ(thumb.size(), QSize(141, 106));
      EXPECT_EQ(thumb.pixel(70, 10), kPalette[1]);
      EXPECT_EQ(thumb.pixel(30, 53), kPalette[2]);
      EXPECT_EQ(thumb.pixel(110, 53), kPalette[3]);
    }
  }
}

// ---- Huge declared sizes --------------------------------------------------------

// A small real picture of `format`, its header then changed to declare
// width x height.
QByteArray Declaring(const char* format, int width, int height, bool progressive = false) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setProgressiveScanWrite(progressive);
  QImage small(16, 16, QImage::Format_RGB32);
  small.fill(qRgb(90, 120, 30));
  writer.write(small);
  buffer.close();
  if (QByteArray(format) == "PNG") {
    PutLe(bytes, 16, 0, 4);
    for (int i = 0; i < 4; ++i) {
      bytes[16 + i] = char(quint32(width) >> (24 - 8 * i));
      bytes[20 + i] = char(quint32(height) >> (24 - 8 * i));
    }
    const quint32 crc = Crc32(bytes.mid(12, 17));
    for (int i = 0; i < 4; ++i) bytes[29 + i] = char(crc >> (24 - 8 * i));
  } else {  // JPEG: the start-of-frame marker's height and width
    for (qsizetype i = 2; i + 9 < bytes.size(); ++i) {
      if (uchar(bytes[i]) == 0xFF && (uchar(bytes[i + 1]) == 0xC0 || uchar(bytes[i + 1]) == 0xC2)) {
        bytes[i + 5] = char(height >> 8);
        bytes[i + 6] = char(height);
        bytes[i + 7] = char(width >> 8);
        bytes[i + 8] = char(width);
        break;
      }
    }
  }
  return bytes;
}

// A GIF whose screen and only image declare width x height.
QByteArray GifDeclaring(int width, int height) {
  QByteArray b("GIF89a");
  b += LiteralBytes({width, width >> 8, height, height >> 8, 0x80, 0, 0});
  b += QByteArray("\0\0\0\xff\xff\xff", 6);
  b += LiteralBytes({0x2C, 0, 0, 0, 0, width, width >> 8, height, height >> 8, 0});
  b += QByteArray("\x02\x02\x44\x01\x00\x3b", 6);
  return b;
}

struct Hostile {
  const char* name;
  QByteArray bytes;
  qint64 length;   // > bytes: the file is this long, holes after the bytes
  QSize declared;  // as Qt's reader sees it; empty: one Qt refuses itself
};

std::vector<Hostile> HostilePage() {
  QByteArray rleHuge = Headers(30000, 30000, 8, 1, 1024, 0) + QByteArray(1024, '\0') + QByteArray("\0\1", 2);
  PutLe(rleHuge, 2, quint32(rleHuge.size()), 4);
  return {
      {"BMP 32768 x 32768, 3 GB long and sparse",
       Headers(32768, 32768, 24, 0, 0, 54 + qint64(98304) * 32768),
       54 + qint64(98304) * 32768,
       {}},
      {"BMP 4097 x 4096 of 32 bits, as long as it claims",
       Headers(4097, 4096, 32, 0, 0, 54 + qint64(16388) * 4096),
       54 + qint64(16388) * 4096,
       {4097, 4096}},
      {"BMP 30000 x -30000 in 54 bytes", Headers(30000, -30000, 24, 0, 0, 54), 0, {}},
      {"run-length BMP 30000 x 30000 in 1 KB", rleHuge, 0, {}},
      {"progressive JPEG 30000 x 30000", Declaring("JPEG", 30000, 30000, true), 0, {30000, 30000}},
      {"baseline JPEG 30000 x 30000", Declaring("JPEG", 30000, 30000), 0, {30000, 30000}},
      {"PNG 60000 x 60000", Declaring("PNG", 60000, 60000), 0, {60000, 60000}},
      {"GIF 65535 x 65535", GifDeclaring(65535, 65535), 0, {65535, 65535}},
  };
}

void WriteHostile(const QString& path, const Hostile& h) {
  WriteBytes(path, h.bytes);
  if (h.length > h.bytes.size()) {
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), h.length), 0);
  }
}

TEST_F(OddPictures, HugeDeclaredSizesShowAnEmptyFrameAtNoCost) {
  const std::vector<Hostile> page = HostilePage();
  ASSERT_EQ(page.size(), 8u);
  Album(8);
  for (size_t k = 0; k < page.size(); ++k) {
    SCOPED_TRACE(page[k].name);
    WriteHostile(Photo(int(k)), page[k]);
    if (page[k].declared.isValid()) {
      EXPECT_EQ(QImageReader(Photo(int(k))).size(), page[k].declared) << "the file declares its size";
    }
  }
  Form4* form = OpenAlbum(8);
  ASSERT_NE(form, nullptr);
  for (int s = 0; s < 8; ++s) {
    SCOPED_TRACE(page[size_t(s)].name);
    EXPECT_EQ(Slot(form, s), Shows(s).replace(QStringLiteral("p%1").arg(s), "none")) << "an empty frame";
  }

  // The measure itself: a real picture of 36 MB decoded whole does show.
  const QString big = fake->path("/big.bmp");
  WriteBitmapFile(big, QImage(3000, 3000, QImage::Format_RGB32));
  const std::optional<ChildCost> control = CostInChild([&] { return !LoadPictureFile(big).isNull(); });
  QFile::remove(big);
  if (!control) GTEST_SKIP() << "peak memory cannot be measured here (Linux 4.0 and later can)";
  ASSERT_TRUE(control->right);
  EXPECT_GT(control->kib, 30 * 1024);

  // A page fill of the eight, as the page commands fill it.
  const std::optional<ChildCost> fill = CostInChild([&] {
    form->FirstRow = 0;
    for (int s = 0; s < 8; ++s) form->Image1[s]->SetPicture(QImage());
    form->Form_Load();
    for (int s = 0; s < 8; ++s)
      if (!form->Image1[s]->picture().isNull()) return false;
    return true;
  });
  ASSERT_TRUE(fill);
  EXPECT_TRUE(fill->right) << "every frame empty";
  EXPECT_LT(fill->ms, 100.0);
  EXPECT_LT(fill->kib, 100 * 1024) << "KiB of peak growth";
  std::printf("[   NOTE   ] a page of eight hostile pictures: %.2f ms, %ld KiB of peak growth\n", fill->ms,
              fill->kib);
}

TEST_F(OddPictures, SizesWithinTheLimitStillShow) {
  // Just at the limit: 4096 x 4096, and a wide 32768 x 512.
  const struct { int width, height; } cases[] = {{4096, 4096}, {32768, 512}};
  for (const auto& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 x %2").arg(c.width).arg(c.height).toStdString());
    const QString path = fake->path("/limit.bmp");
    WriteBytes(path, PlainBitmap(c.width, c.height, 24, false, [](int, int) { return kPalette[1]; }));
    const QImage thumb = LoadPictureFile(path, QSize(141, 181));
    ASSERT_FALSE(thumb.isNull());
    EXPECT_EQ(thumb.pixel(thumb.width() / 2, thumb.height() / 2), kPalette[1]);
    QFile::remove(path);
  }
}

// ---- Photos rewritten while the pages turn -------------------------------------

TEST_F(OddPictures, PhotosRewrittenInPlaceWhilePagesTurn) {
  // Three pages of photos large enough to be read in several reads.
  const int n = 24;
  Album(n);
  std::vector<QByteArray> pictures;
  for (int k = 0; k < 2; ++k) {
    QImage picture(1280, 720, QImage::Format_RGB32);
    picture.fill(kPalette[1 + k]);
    QFile::remove(fake->path("/p.bmp"));
    WriteBitmapFile(fake->path("/p.bmp"), picture);
    pictures.push_back(ReadBytes(fake->path("/p.bmp")));
  }
  for (int k = 0; k < n; ++k) WriteBytes(Photo(k), pictures[0]);

  // Another program rewrites every photo in place, over and over: emptied,
  // then written again, so a reader finds it short at times.
  auto* rewrites = static_cast<std::atomic<long>*>(
      ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(rewrites, MAP_FAILED);
  new (rewrites) std::atomic<long>(0);
  std::vector<QByteArray> names;
  for (int k = 0; k < n; ++k) names.push_back(QFile::encodeName(Photo(k)));
  std::fflush(nullptr);
  const pid_t writer = ::fork();
  if (writer == 0) {
    // It ends with the test, also when the test dies (as a mapped read would
    // make it die).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (long round = 0;; ++round) {
      const QByteArray& bytes = pictures[size_t(round % 2)];
      for (const QByteArray& name : names) {
        const int fd = ::open(name.constData(), O_WRONLY);
        if (fd < 0) continue;
        if (::ftruncate(fd, 0) == 0) {
          for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t w = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (w <= 0) break;
            done += w;
          }
        }
        ::close(fd);
        rewrites->fetch_add(1);
      }
    }
  }
  ASSERT_GT(writer, 0);

  Form4* form = OpenAlbum(n);
  ASSERT_NE(form, nullptr);
  Tick(form);
  const long before = rewrites->load();
  int empty = 0, shown = 0;
  // Pages turn until every photo has been rewritten three times under them
  // (at least twelve rounds), or the deadline has passed.
  QElapsedTimer clock;
  clock.start();
  for (int turn = 0; turn < 12 || (rewrites->load() - before < 3 * n && clock.elapsed() < 30000); ++turn) {
    forms::RunHandler([form] { form->Image3_Click(); });
    forms::RunHandler([form] { form->Image3_Click(); });
    forms::RunHandler([form] { form->Image2_Click(); });
    forms::RunHandler([form] { form->Image2_Click(); });
    for (int s = 0; s < 8; ++s) (form->Image1[s]->picture().isNull() ? empty : shown)++;
  }
  const long during = rewrites->load() - before;
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  ::munmap(rewrites, sizeof(std::atomic<long>));

  // The photos did change under the album many times while it read them.
  EXPECT_GE(during, 3 * n) << "rewrites while the pages turned";
  EXPECT_GT(shown, 0);
  std::printf("[   NOTE   ] %ld rewrites; frames shown %d, empty %d\n", during, shown, empty);
  // Once the other program is done, the page shows every photo whole.
  for (int k = 0; k < n; ++k) WriteBytes(Photo(k), pictures[0]);
  forms::RunHandler([form] { form->Image3_Click(); });
  for (int s = 0; s < 8; ++s) {
    const QImage picture = form->Image1[s]->picture();
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.pixel(picture.width() / 2, picture.height() / 2), kPalette[1]);
  }
}

}  // namespace
