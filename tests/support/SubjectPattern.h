// The picture the subject window shows: a 4 x 4 checker of sixteen distinct
// colours filling its inside area. The fixture paints it; the end-to-end
// tests look for it in screen grabs and saved photos.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <cstdlib>

namespace subject_pattern {

constexpr int kColumns = 4;
constexpr int kRows = 4;
// The smallest block the fixture draws, in pixels.
constexpr int kMinBlock = 40;

// No black or white, so neither the bare root window nor an empty picture
// passes for the pattern.
inline QRgb BlockColor(int column, int row) {
  static const QRgb colors[kColumns * kRows] = {
      qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(0, 0, 255),     qRgb(255, 255, 0),
      qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 128, 128), qRgb(128, 255, 0),
      qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(0, 0, 128),     qRgb(128, 128, 0),
      qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(128, 128, 128), qRgb(255, 128, 0),
  };
  return colors[row * kColumns + column];
}

// The block at (column, row) of a pattern filling `area`.
inline QRect BlockRect(const QRect& area, int column, int row) {
  const int left = area.left() + area.width() * column / kColumns;
  const int right = area.left() + area.width() * (column + 1) / kColumns;
  const int top = area.top() + area.height() * row / kRows;
  const int bottom = area.top() + area.height() * (row + 1) / kRows;
  return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// Empty when `image` shows the pattern filling `area` (in the image's
// coordinates); otherwise what differs first. Each block is checked at its
// centre and at four points halfway to its corners. `tolerance` is how far
// each channel may be off (a screen of fewer than 8 bits a channel rounds
// the colours).
inline QString Mismatch(const QImage& image, const QRect& area, int tolerance = 0) {
  if (image.isNull()) return "no picture";
  if (!image.rect().contains(area))
    return QString("area %1,%2 %3x%4 lies outside the %5x%6 picture")
        .arg(area.x())
        .arg(area.y())
        .arg(area.width())
        .arg(area.height())
        .arg(image.width())
        .arg(image.height());
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const QRect block = BlockRect(area, column, row);
      const QPoint c = block.center();
      const int dx = block.width() / 4;
      const int dy = block.height() / 4;
      const QPoint points[] = {c, c + QPoint(-dx, -dy), c + QPoint(dx, -dy), c + QPoint(-dx, dy),
                               c + QPoint(dx, dy)};
      for (const QPoint& p : points) {
        const QRgb got = image.pixel(p) & 0xffffff;
        const QRgb want = BlockColor(column, row) & 0xffffff;
        const bool near = std::abs(qRed(got) - qRed(want)) <= tolerance &&
                          std::abs(qGreen(got) - qGreen(want)) <= tolerance &&
                          std::abs(qBlue(got) - qBlue(want)) <= tolerance;
        if (!near)
          return QString("block %1,%2 at %3,%4: #%5, expected #%6")
              .arg(column)
              .arg(row)
              .arg(p.x())
              .arg(p.y())
              .arg(got, 6, 16, QChar('0'))
              .arg(want, 6, 16, QChar('0'));
      }
    }
  }
  return {};
}

}  // namespace subject_pattern
