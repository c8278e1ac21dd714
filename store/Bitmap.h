// Windows bitmap files: the photos the save writes, and the pictures the
// preview and the album show.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>

// Writes `image` as a 24-bit, bottom-up, BI_RGB Windows bitmap. Rows are
// streamed straight from the image through a small buffer, never through a
// whole converted copy. Throws store::Failure with the number of the file
// system's failure (61 disk full, 70/75 access, 76 no such folder, ...). The
// file is made whole under a temporary name and only then takes its name,
// never over an existing file: 58 when a file has the name.
void WriteBitmapFile(const QString& path, const QImage& image);

// Loads a picture file for display. Only a regular file is read, with
// read() (never mapped), into one buffer kept between calls. A Windows bitmap
// is decoded by our own reader, which checks the header against the file's
// size before it allocates anything; with `fit` valid, the picture is
// decoded straight into its scaled-down size (aspect kept, never enlarged),
// its rows read a band at a time. Run-length bitmaps and other formats go to
// Qt's readers. A picture declaring more than 4096 x 4096 pixels is refused
// before it is decoded. Returns a null image for a missing file or one that
// holds no picture it can read; never throws.
QImage LoadPictureFile(const QString& path, QSize fit = QSize());

// Decodes bitmap bytes held in memory, with the same checks and scaling.
QImage DecodeBitmap(const uchar* data, qsizetype size, QSize fit = QSize());

// An opaque picture (Format_RGB32, as a decoded bitmap and a screen shot are,
// or Format_BGR888) scaled down to `size` by the thumbnail decoder's block
// average: each pixel is the average of the block of pixels it covers. A null
// image for any other format or a `size` larger than the picture in either
// side.
QImage ScaleDownOpaque(const QImage& image, QSize size);

// One row of 32-bit pixels (0xAARRGGBB in memory order) as B, G, R bytes,
// three a pixel: the alpha or unused byte is dropped.
void Rgb32RowToBgr(const uint32_t* src, int width, uchar* out);

// The size a picture of `size` gets when scaled down to fit `box`, aspect
// kept and never enlarged.
QSize FitWithin(QSize size, QSize box);
