// The picture decoder on any bytes, the way the preview loads a picture
// (whole) and the album loads a photo (straight into its frame's size).
// Whatever it gives is within its limits, and the two loads agree.
#include <QtGlobal>
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "store/Bitmap.h"

// Qt's readers warn about every broken file; at thousands of files a second
// that is all the run would do.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The album frame: 2115 x 2715 twips at 15 twips a pixel.
  const QSize frame(141, 181);
  const QImage whole = DecodeBitmap(data, qsizetype(size));
  const QImage thumb = DecodeBitmap(data, qsizetype(size), frame);
  // Our own reader takes at most 32768 pixels a side and 256 MiB a picture;
  // Qt's readers for the other formats get a tighter allocation limit.
  const bool bitmap = size >= 2 && data[0] == 'B' && data[1] == 'M';
  if (!whole.isNull()) {
    if (bitmap) FUZZ_CHECK(whole.width() <= 32768 && whole.height() <= 32768);
    FUZZ_CHECK(whole.sizeInBytes() <= qsizetype(256) << 20);
    FUZZ_CHECK(whole.format() == QImage::Format_RGB32);
  }
  if (!thumb.isNull()) {
    FUZZ_CHECK(thumb.width() <= frame.width() && thumb.height() <= frame.height());
    FUZZ_CHECK(thumb.format() == QImage::Format_RGB32);
  }
  // A Windows bitmap is read by our own reader: the thumbnail is the whole
  // picture's fitted size, and a picture that fits already is the same.
  if (bitmap && !whole.isNull()) {
    FUZZ_CHECK(!thumb.isNull());
    FUZZ_CHECK(thumb.size() == FitWithin(whole.size(), frame));
    if (whole.size() == thumb.size()) FUZZ_CHECK(whole == thumb);
  }
  return 0;
}
