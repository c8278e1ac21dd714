// Windows bitmap files: the photos the save writes, and the pictures the
// preview and the album show.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// Writes `image` as a 24-bit, bottom-up, BI_RGB Windows bitmap. Rows are
// streamed straight from the image through a small buffer, never through a
// whole converted copy. Throws platform::Failure with the number of the file
// system's failure (61 disk full, 70/75 access, 76 no such folder, ...).
void WriteBitmapFile(const QString& path, const QImage& image);

// Loads a picture file for display. A Windows bitmap is decoded by our own
// reader, which checks the header against the file's size before it
// allocates anything; with `fit` valid, the picture is decoded straight into
// its scaled-down size (aspect kept, never enlarged), without loading the
// whole picture first. Returns a null image for a missing file or one that
// holds no picture it can read; never throws.
QImage LoadPictureFile(const QString& path, QSize fit = QSize());

// Decodes bitmap bytes held in memory, with the same checks and scaling.
QImage DecodeBitmap(const uchar* data, qsizetype size, QSize fit = QSize());

// The size a picture of `size` gets when scaled down to fit `box`, aspect
// kept and never enlarged.
QSize FitWithin(QSize size, QSize box);
