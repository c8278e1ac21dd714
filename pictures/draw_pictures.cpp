// Draws all of the program's artwork and writes it into the folder given as
// the first argument. Run it offscreen (QT_QPA_PLATFORM=offscreen); the
// pictures/draw script builds and runs it. Every picture is drawn here with
// QPainter from code alone, so the output is the same on every run.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

namespace {

// main compares this name with the font Qt really picks and stops when they differ, so the fixed
// text positions below can count on this font's measures.
const QString kFamily = QStringLiteral("IPAPGothic");

// Set by main before the first picture is saved; savePng and saveBmp put it in front of the file
// name.
QString outDir;

// Takes the size in pixels rather than points, so the lettering does not depend on the screen's
// resolution. Fractions are rounded: the 59 by 57 button asks for 53 * 0.56 = 29.68 and gets 30.
QFont jp(qreal px, bool bold = false, bool italic = false) {
  QFont f(kFamily);
  f.setPixelSize(qRound(px));
  f.setBold(bold);
  f.setItalic(italic);
  f.setStyleStrategy(QFont::PreferAntialias);
  return f;
}

// The fill is needed, not just a background: a new QImage holds undefined pixels until something
// is written to them. Pass Qt::transparent for pictures that keep see-through parts.
QImage canvas(int w, int h, const QColor& fill) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(fill);
  return img;
}

// ---------------------------------------------------------------------------
// Colour reduction: median cut over the picture's histogram, refined by a few
// rounds of k-means, then every pixel takes its nearest palette colour (no
// dithering, which keeps flat areas and text clean). Pixels less than half
// opaque become palette entry 0, a fully transparent entry.

struct Tally {
  // Red, green and blue, 0 to 255, in that order; dist2 and the palettes use the same order.
  int c[3];
  qint64 n;
};

// Squared distance without the root, which is enough because callers compare distances and do not
// use their size. The largest value, black against white, is 9 * 255 * 255 = 585225, well within
// an int.
int dist2(const int* a, const int* b) {
  // Weighted towards green as the eye is.
  const int dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
  // A difference of 10 counts 300 in red, 400 in green and 200 in blue.
  return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

// Starts with one box holding all colours and keeps splitting the box with the largest spread
// until there are `wanted` boxes or none can be split. Each box gives one palette colour, which
// the k-means rounds then shift. `colours` must not be empty, as the averages divide by the pixel
// count; reduceColours calls this with more colours than `wanted`.
std::vector<std::array<int, 3>> medianCut(const std::vector<Tally>& colours, int wanted) {
  struct Box {
    // Indices into `colours`; each colour belongs to exactly one box.
    std::vector<int> members;
    double sse = 0;
    int axis = 0;
  };
  // Works out the box's squared error per channel as the sum of n*c*c minus (sum of n*c) squared
  // over n, without a second pass for the mean. Red values 10 and 20, one pixel each, give 500 -
  // 900 / 2 = 50, which is 5*5 + 5*5. The channel with the largest error becomes the axis for the
  // next split.
  auto measure = [&](Box& b) {
    double n = 0, sum[3] = {0, 0, 0}, sq[3] = {0, 0, 0};
    for (int i : b.members) {
      const Tally& t = colours[i];
      n += t.n;
      for (int k = 0; k < 3; ++k) {
        sum[k] += double(t.c[k]) * t.n;
        sq[k] += double(t.c[k]) * t.c[k] * t.n;
      }
    }
    b.sse = 0;
    // Starting below zero lets red be chosen even when its spread is 0; on a tie the earlier
    // channel stays.
    double best = -1;
    for (int k = 0; k < 3; ++k) {
      const double var = sq[k] - sum[k] * sum[k] / n;
      b.sse += var;
      if (var > best) {
        best = var;
        b.axis = k;
      }
    }
    // A box with one colour cannot be split. Rounding in the subtraction above may leave a tiny
    // positive rest, so it is set to exactly 0 and the search for a box to split passes it by.
    if (b.members.size() < 2) b.sse = 0;
  };

  std::vector<Box> boxes(1);
  for (int i = 0; i < int(colours.size()); ++i) boxes[0].members.push_back(i);
  measure(boxes[0]);
  while (int(boxes.size()) < wanted) {
    int pick = -1;
    for (int i = 0; i < int(boxes.size()); ++i)
      if (boxes[i].sse > 0 && (pick < 0 || boxes[i].sse > boxes[pick].sse)) pick = i;
    // No box has any spread left, so the palette ends up shorter than `wanted`.
    if (pick < 0) break;
    // This reference is good only until the push_back at the end of the pass, which may move the
    // whole vector. Everything done to `b` has to come before it.
    Box& b = boxes[pick];
    const int axis = b.axis;
    // Equal channel values are ordered by index. std::sort gives no fixed order for equal
    // elements, and a different order could move the cut and change the picture.
    std::sort(b.members.begin(), b.members.end(), [&](int x, int y) {
      if (colours[x].c[axis] != colours[y].c[axis]) return colours[x].c[axis] < colours[y].c[axis];
      return x < y;
    });
    qint64 total = 0;
    for (int i : b.members) total += colours[i].n;
    qint64 run = 0;
    // The cut goes where half of the pixels, not half of the colours, are reached. Counts 6, 2, 2
    // cut after the first colour, since 6 * 2 >= 10. Counts 1, 1, 8 cut after the second, because
    // the loop stops before the last member; so neither half is ever empty.
    size_t cut = 1;
    for (size_t i = 0; i + 1 < b.members.size(); ++i) {
      run += colours[b.members[i]].n;
      cut = i + 1;
      if (run * 2 >= total) break;
    }
    Box other;
    other.members.assign(b.members.begin() + cut, b.members.end());
    // Shortened only after the tail has been copied into `other`; both halves then need new
    // figures, since the old ones describe the undivided box.
    b.members.resize(cut);
    measure(b);
    measure(other);
    boxes.push_back(std::move(other));
  }

  // A box's colour is the mean of its members weighted by their pixels. Adding 0.5 before the cut
  // to int rounds it: red 10 on three pixels and 20 on one give 50 / 4 = 12.5, stored as 13.
  std::vector<std::array<int, 3>> palette;
  for (const Box& b : boxes) {
    double n = 0, sum[3] = {0, 0, 0};
    for (int i : b.members) {
      n += colours[i].n;
      for (int k = 0; k < 3; ++k) sum[k] += double(colours[i].c[k]) * colours[i].n;
    }
    palette.push_back({int(sum[0] / n + 0.5), int(sum[1] / n + 0.5), int(sum[2] / n + 0.5)});
  }

  // k-means refinement.
  for (int round = 0; round < 6; ++round) {
    // Slots 0 to 2 gather the channel sums and slot 3 the pixel count. The sums start afresh each
    // round, because the palette has moved and colours may change their group.
    std::vector<std::array<double, 4>> acc(palette.size(), {0, 0, 0, 0});
    for (const Tally& t : colours) {
      // The same measure and the same tie rule, lowest index first, as in the final mapping in
      // reduceColours, so the palette is tuned for the choice that is really made.
      int best = 0, bestD = INT32_MAX;
      for (int p = 0; p < int(palette.size()); ++p) {
        const int d = dist2(t.c, palette[p].data());
        if (d < bestD) {
          bestD = d;
          best = p;
        }
      }
      for (int k = 0; k < 3; ++k) acc[best][k] += double(t.c[k]) * t.n;
      acc[best][3] += t.n;
    }
    // An entry that attracted no colour keeps its old value; its count is 0 and there is nothing
    // to average.
    for (size_t p = 0; p < palette.size(); ++p)
      if (acc[p][3] > 0)
        for (int k = 0; k < 3; ++k) palette[p][k] = int(acc[p][k] / acc[p][3] + 0.5);
  }
  return palette;
}

// Returns an 8-bit indexed picture of the same size. `maxColours` includes the transparent entry
// and must not exceed 256, because a pixel's index is stored in one byte; the callers pass 16 or
// 256.
QImage reduceColours(const QImage& source, int maxColours) {
  // The canvases hold premultiplied colour, in which a half-transparent white reads as grey. This
  // format holds the plain colour, so the edge pixels that are kept get their true shade.
  const QImage src = source.convertToFormat(QImage::Format_ARGB32);
  // An ordered map, so the colours reach medianCut in the same order on each run, and ties there
  // are settled the same way.
  std::map<QRgb, qint64> histogram;
  bool transparent = false;
  for (int y = 0; y < src.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
    for (int x = 0; x < src.width(); ++x) {
      // Alpha 127 becomes transparent and 128 becomes solid. Soft edges over a transparent ground
      // therefore turn hard.
      if (qAlpha(line[x]) < 128)
        transparent = true;
      else
        ++histogram[line[x] | 0xff000000u];
    }
  }
  std::vector<Tally> colours;
  for (const auto& [rgb, n] : histogram) colours.push_back({{qRed(rgb), qGreen(rgb), qBlue(rgb)}, n});

  // With a limit of 16, a picture with transparent pixels has 15 places for solid colours, one
  // without has all 16.
  const int room = maxColours - (transparent ? 1 : 0);
  std::vector<std::array<int, 3>> palette;
  // When the colours fit, they are taken over exactly and nothing is averaged. This also covers a
  // wholly transparent picture, which has no colours and must not reach medianCut.
  if (int(colours.size()) <= room) {
    for (const Tally& t : colours) palette.push_back({t.c[0], t.c[1], t.c[2]});
  } else {
    palette = medianCut(colours, room);
  }

  QList<QRgb> table;
  // Has to come first: the pixel loop at the end writes index 0 for transparent pixels.
  if (transparent) table.append(qRgba(0, 0, 0, 0));
  // 1 when the transparent entry is there, otherwise 0; it shifts palette positions to table
  // positions.
  const int base = table.size();
  for (const auto& c : palette) table.append(qRgb(c[0], c[1], c[2]));

  // The search runs once per distinct colour instead of once per pixel; the pixel loop then only
  // looks up the result.
  std::map<QRgb, int> nearest;
  for (const Tally& t : colours) {
    int best = 0, bestD = INT32_MAX;
    for (int p = 0; p < int(palette.size()); ++p) {
      const int d = dist2(t.c, palette[p].data());
      if (d < bestD) {
        bestD = d;
        best = p;
      }
    }
    // qRgb sets alpha to full, so this key equals the one the pixel loop builds with the
    // 0xff000000 mask. If the two differed, the lookup would quietly add an entry with index 0.
    nearest[qRgb(t.c[0], t.c[1], t.c[2])] = base + best;
  }

  QImage out(src.size(), QImage::Format_Indexed8);
  out.setColorTable(table);
  for (int y = 0; y < src.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
    uchar* dst = out.scanLine(y);
    // Uses the same limit of 128 as the histogram pass, so each solid pixel met here was counted
    // there and has an entry in `nearest`.
    for (int x = 0; x < src.width(); ++x)
      dst[x] = qAlpha(line[x]) < 128 ? 0 : uchar(nearest[line[x] | 0xff000000u]);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Output.

bool failed = false;

// A failed write is reported and remembered in `failed`, but the run goes on, so one run names all
// files that could not be written. main turns the flag into the exit status.
void savePng(const QImage& img, const QString& name) {
  const QString path = outDir + QLatin1Char('/') + name;
  // For PNG the quality argument sets the compression, and 0 asks for the smallest file; the
  // pixels are the same at any setting.
  if (!img.save(path, "PNG", 0)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    failed = true;
  }
}

// A 24-bit, bottom-up, uncompressed Windows bitmap, as the program reads it.
void saveBmp(const QImage& source, const QString& name) {
  // Gives four bytes per pixel whatever the source format, so the rows below can be read as QRgb.
  const QImage img = source.convertToFormat(QImage::Format_RGB32);
  const int w = img.width(), h = img.height();
  // Bitmap rows are filled up to a multiple of four bytes. A width of 142 needs 426 bytes and
  // takes 428; a width of 141 needs 423 and takes 424.
  const int stride = (w * 3 + 3) & ~3;
  const quint32 imageSize = quint32(stride) * h;
  // 14 bytes of file header, 40 of info header, then the pixels. The 142 by 186 picture has 428 *
  // 186 = 79608 pixel bytes, 79662 in all.
  const quint32 fileSize = 14 + 40 + imageSize;
  QByteArray bytes;
  // Writes the low byte first, as the format demands, whatever the byte order of the machine this
  // runs on.
  auto u16 = [&](quint32 v) {
    bytes.append(char(v & 0xff));
    bytes.append(char((v >> 8) & 0xff));
  };
  auto u32 = [&](quint32 v) {
    u16(v & 0xffff);
    u16(v >> 16);
  };
  bytes.append("BM", 2);
  u32(fileSize);
  u32(0);
  // Where the pixels begin, counted from the start of the file: directly after both headers, since
  // a 24-bit bitmap needs no colour table.
  u32(14 + 40);
  u32(40);
  u32(quint32(w));
  // A positive height says that the rows are stored from the bottom up; the loop below has to
  // match it.
  u32(quint32(h));
  // One plane, then 24 bits per pixel.
  u16(1);
  u16(24);
  u32(0);  // BI_RGB
  u32(imageSize);
  // The resolution is given in pixels per metre: 96 / 0.0254 = 3779.5, rounded up.
  u32(3780);  // 96 dpi
  u32(3780);
  u32(0);
  u32(0);
  // The bottom row goes out first, and within a pixel the order is blue, green, red.
  for (int y = h - 1; y >= 0; --y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      bytes.append(char(qBlue(line[x])));
      bytes.append(char(qGreen(line[x])));
      bytes.append(char(qRed(line[x])));
    }
    // Adds the bytes counted in `stride`: two per row at width 142, one at width 141. Without them
    // each row would start too early and the picture would slant.
    for (int pad = w * 3; pad < stride; ++pad) bytes.append('\0');
  }
  QFile file(outDir + QLatin1Char('/') + name);
  // A short write counts as a failure just as a failed open does; the write is not tried when the
  // open fails.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
    failed = true;
  }
}

// ---------------------------------------------------------------------------
// Window-look helpers, in the classic 3-D style of the program's windows.

const QColor kFace(0xf0, 0xf0, 0xf0);
const QColor kLight(0xe3, 0xe3, 0xe3);
const QColor kShadow(0xa0, 0xa0, 0xa0);
const QColor kDark(0x69, 0x69, 0x69);

// Draws two nested frames, each one unit wide: `tl1` and `br1` outside, `tl2` and `br2` inside.
// The top and left lines stop one unit short, so the bottom-left and top-right corners belong to
// the bottom and right colours. The middle is left as it was.
void bevel(QPainter& p, const QRectF& r, const QColor& tl1, const QColor& br1, const QColor& tl2,
           const QColor& br2) {
  const qreal x = r.x(), y = r.y(), w = r.width(), h = r.height();
  p.fillRect(QRectF(x, y, w - 1, 1), tl1);
  p.fillRect(QRectF(x, y, 1, h - 1), tl1);
  p.fillRect(QRectF(x, y + h - 1, w, 1), br1);
  p.fillRect(QRectF(x + w - 1, y, 1, h), br1);
  p.fillRect(QRectF(x + 1, y + 1, w - 3, 1), tl2);
  p.fillRect(QRectF(x + 1, y + 1, 1, h - 3), tl2);
  p.fillRect(QRectF(x + 1, y + h - 2, w - 2, 1), br2);
  p.fillRect(QRectF(x + w - 2, y + 1, 1, h - 2), br2);
}

// Light falls from the upper left: white on the top and left lifts the box, and the same white on
// the bottom and right in sunken presses it in.
void raised(QPainter& p, const QRectF& r) { bevel(p, r, Qt::white, kDark, kLight, kShadow); }
void sunken(QPainter& p, const QRectF& r) { bevel(p, r, kShadow, Qt::white, kDark, kLight); }

// A grey frame with a white copy of it moved one unit right and down, which looks like a groove
// cut into the surface. The white lines of the top and left therefore lie inside, those of the
// bottom and right outside.
void etched(QPainter& p, const QRectF& r) {
  const qreal x = r.x(), y = r.y(), w = r.width(), h = r.height();
  p.setPen(Qt::NoPen);
  p.fillRect(QRectF(x, y, w - 1, 1), kShadow);
  p.fillRect(QRectF(x, y, 1, h - 1), kShadow);
  p.fillRect(QRectF(x + 1, y + 1, w - 3, 1), Qt::white);
  p.fillRect(QRectF(x + 1, y + 1, 1, h - 3), Qt::white);
  p.fillRect(QRectF(x, y + h - 2, w - 1, 1), kShadow);
  p.fillRect(QRectF(x + w - 2, y, 1, h - 1), kShadow);
  p.fillRect(QRectF(x, y + h - 1, w, 1), Qt::white);
  p.fillRect(QRectF(x + w - 1, y, 1, h), Qt::white);
}

void button(QPainter& p, const QRectF& r, const QString& text, const QFont& font, bool enabled = true,
            const QColor& face = kFace) {
  // The face covers the whole rectangle, edges included, so it has to come before the bevel.
  p.fillRect(r, face);
  raised(p, r);
  p.setFont(font);
  if (enabled) {
    p.setPen(Qt::black);
    p.drawText(r, Qt::AlignCenter, text);
  } else {
    // Disabled text is drawn twice: first a white copy one unit right and down, then the grey text
    // over it, which leaves a white rim at the lower right. In the other order the white would
    // hide the grey.
    p.setPen(Qt::white);
    p.drawText(r.translated(1, 1), Qt::AlignCenter, text);
    p.setPen(kShadow);
    p.drawText(r, Qt::AlignCenter, text);
  }
}

// Text drawn with a thicker stroke: the Japanese font has no bold face of
// its own, and this reads better than the synthetic bold at small sizes.
void boldText(QPainter& p, const QPointF& at, const QString& text, const QFont& font, const QColor& colour,
              qreal weight = 0.6) {
  // `at` is the start of the baseline, not the top-left corner. The outline is both filled and
  // stroked, and half of the stroke lies outside the letter, so a weight of 0.6 adds 0.3 on each
  // side.
  QPainterPath path;
  path.addText(at, font, text);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colour, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(colour);
  p.drawPath(path);
  p.restore();
}

// ---------------------------------------------------------------------------
// Shared drawings, each laid out on a 32 x 32 grid and scaled into `box`.

void withGrid(QPainter& p, const QRectF& box, qreal grid, const std::function<void()>& draw) {
  // Inside `draw` the box is `grid` units wide and high whatever its real size, and pen widths
  // scale along with it. A 32-unit drawing in an 88-pixel box is enlarged 2.75 times, so a pen of
  // 1.0 comes out 2.75 pixels wide. A box that is not square stretches the drawing. `draw` has to
  // paint with the same painter `p`, or the scaling has no effect.
  p.save();
  // Moving comes before scaling, so the box's corner is still taken in the caller's units.
  p.translate(box.topLeft());
  p.scale(box.width() / grid, box.height() / grid);
  p.setRenderHint(QPainter::Antialiasing);
  draw();
  p.restore();
}

void drawCamera(QPainter& p, const QRectF& box) {
  withGrid(p, box, 32, [&] {
    const QColor edge(0x1a, 0x1d, 0x22);
    QLinearGradient body(0, 6, 0, 28);
    body.setColorAt(0, QColor(0x6a, 0x73, 0x82));
    body.setColorAt(1, QColor(0x2a, 0x2f, 0x38));
    p.setPen(QPen(edge, 1.0));
    p.setBrush(body);
    // Viewfinder hump, then the body over it.
    QPolygonF hump;
    // The foot of the hump lies at 10, just below the body's top edge at 9.5, so the body drawn
    // next covers the hump's lower line and the two join.
    hump << QPointF(9.5, 10) << QPointF(12.5, 5.5) << QPointF(19.5, 5.5) << QPointF(22.5, 10);
    p.drawPolygon(hump);
    p.drawRoundedRect(QRectF(1.5, 9.5, 29, 19), 3, 3);
    // Shutter release and flash window.
    p.setBrush(QColor(0xe0, 0x30, 0x30));
    p.drawRect(QRectF(23.5, 6.5, 5, 3));
    p.setBrush(QColor(0xf4, 0xf4, 0xe8));
    p.drawRect(QRectF(4, 12, 5, 3));
    // Lens: a silver ring, the black barrel and the blue glass.
    p.setBrush(QColor(0xc8, 0xcc, 0xd2));
    // The ring, barrel and glass share the centre (17, 19) with radii 8, 6 and 4.2; each covers
    // the middle of the one before. The pen is switched off after the ring, so the inner two have
    // no outline.
    p.drawEllipse(QPointF(17, 19), 8, 8);
    p.setBrush(QColor(0x20, 0x25, 0x2c));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(17, 19), 6, 6);
    // The bright point sits up and to the left of the lens centre, on the same side as the white
    // glint, which makes the glass look curved.
    QRadialGradient glass(QPointF(15.5, 17.5), 5);
    glass.setColorAt(0, QColor(0x8f, 0xc4, 0xff));
    glass.setColorAt(1, QColor(0x1a, 0x3a, 0x80));
    p.setBrush(glass);
    p.drawEllipse(QPointF(17, 19), 4.2, 4.2);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(15.3, 17.3), 1.4, 1.4);
  });
}

void drawFloppy(QPainter& p, const QRectF& box) {
  withGrid(p, box, 32, [&] {
    const QColor edge(0x10, 0x22, 0x55);
    QPainterPath shell;
    // Corners lie on half units so that, at 32 by 32 pixels, a pen one unit wide fills whole
    // pixels instead of smearing over two. The step from (26.5, 3.5) to (29.5, 6.5) is the disk's
    // cut corner.
    shell.moveTo(2.5, 3.5);
    shell.lineTo(26.5, 3.5);
    shell.lineTo(29.5, 6.5);
    shell.lineTo(29.5, 29.5);
    shell.lineTo(2.5, 29.5);
    shell.closeSubpath();
    QLinearGradient blue(0, 3, 0, 30);
    blue.setColorAt(0, QColor(0x3c, 0x74, 0xe8));
    blue.setColorAt(1, QColor(0x1c, 0x44, 0xb0));
    p.setPen(QPen(edge, 1.0));
    p.setBrush(blue);
    p.drawPath(shell);
    // Metal shutter with its window.
    p.setBrush(QColor(0xc8, 0xcc, 0xd4));
    p.setPen(QPen(QColor(0x50, 0x55, 0x60), 1.0));
    p.drawRect(QRectF(8.5, 3.5, 15, 10));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x30, 0x34, 0x3c));
    p.drawRect(QRectF(17, 5, 4, 7));
    // Label with rule lines.
    p.setBrush(Qt::white);
    p.setPen(QPen(edge, 1.0));
    p.drawRect(QRectF(5.5, 16.5, 21, 13));
    p.setPen(QPen(QColor(0x6a, 0x90, 0xe0), 1.0));
    // Three lines, three units apart, within the label, which reaches from 16.5 to 29.5.
    for (qreal y : {20.5, 23.5, 26.5}) p.drawLine(QPointF(8, y), QPointF(24, y));
  });
}

void drawAlbum(QPainter& p, const QRectF& box) {
  withGrid(p, box, 32, [&] {
    const QColor edge(0x4a, 0x12, 0x0c);
    // Page edges showing at the right and bottom.
    p.setPen(QPen(QColor(0x8a, 0x7a, 0x60), 1.0));
    p.setBrush(QColor(0xf8, 0xf0, 0xd8));
    // The cover painted next ends at 27.5 across and 28.5 down. These pages reach 29.5 and 30.5,
    // so a strip two units wide shows at the right and the bottom.
    p.drawRect(QRectF(6.5, 3.5, 23, 27));
    // Cover and spine.
    QLinearGradient cover(4, 0, 28, 0);
    cover.setColorAt(0, QColor(0xc8, 0x44, 0x34));
    cover.setColorAt(1, QColor(0x98, 0x26, 0x1a));
    p.setPen(QPen(edge, 1.0));
    p.setBrush(cover);
    p.drawRoundedRect(QRectF(3.5, 1.5, 24, 27), 1.5, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x70, 0x18, 0x10));
    p.drawRect(QRectF(4, 2, 3.5, 26));
    // A photo stuck on the cover: sky, sun and a hill.
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(0x60, 0x20, 0x18), 0.8));
    p.drawRect(QRectF(10.5, 5.5, 14, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x7c, 0xc4, 0xff));
    p.drawRect(QRectF(12, 7, 11, 10));
    p.setBrush(QColor(0xff, 0xd0, 0x30));
    p.drawEllipse(QPointF(20, 9.8), 1.8, 1.8);
    p.setBrush(QColor(0x3a, 0xa8, 0x40));
    QPainterPath hill;
    hill.moveTo(12, 17);
    hill.quadTo(15, 11.5, 19, 14);
    // The two curves meet at (19, 14), and the path closes along the photo's lower edge at 17, so
    // the hill does not spill onto the white border.
    hill.quadTo(21, 12.5, 23, 13.5);
    hill.lineTo(23, 17);
    hill.closeSubpath();
    p.drawPath(hill);
    // Gold title band.
    p.setBrush(QColor(0xf0, 0xc0, 0x40));
    p.drawRect(QRectF(11, 21.5, 13, 3));
  });
}

// Puts the origin at the tip and turns the x axis along the pen, so the rest is drawn as if the
// pen lay flat. The angle is in degrees and clockwise on screen, since y grows downwards; -45
// makes the pen rise to the right. `length` includes the wooden cone.
void drawPen(QPainter& p, const QPointF& tip, qreal angle, qreal length, qreal width, const QColor& colour) {
  p.save();
  p.translate(tip);
  p.rotate(angle);
  const QColor edge = colour.darker(220);
  const qreal hw = width / 2;
  const qreal cone = width * 1.3;
  // Wooden cone and the coloured point.
  QPolygonF wood;
  wood << QPointF(0, 0) << QPointF(cone, -hw) << QPointF(cone, hw);
  p.setPen(QPen(QColor(0x6a, 0x4a, 0x20), 0.6));
  p.setBrush(QColor(0xf0, 0xc8, 0x88));
  p.drawPolygon(wood);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  QPolygonF point;
  // The coloured point is the first 40 percent of the cone in both length and width, so its sides
  // lie exactly on the sides of the wood.
  point << QPointF(0, 0) << QPointF(cone * 0.4, -hw * 0.4) << QPointF(cone * 0.4, hw * 0.4);
  p.drawPolygon(point);
  // Barrel with a light stripe, and the end cap.
  p.setPen(QPen(edge, 0.7));
  p.setBrush(colour);
  p.drawRect(QRectF(cone, -hw, length - cone, width));
  p.setPen(Qt::NoPen);
  p.setBrush(colour.lighter(150));
  p.drawRect(QRectF(cone + 0.5, -hw + width * 0.2, length - cone - 1, width * 0.22));
  p.setPen(QPen(edge, 0.7));
  p.setBrush(QColor(0xe8, 0xe8, 0xe8));
  // Drawn over the end of the barrel, so the pen grows no longer: with length 25 and width 6 the
  // cap covers 20.2 to 25.
  p.drawRect(QRectF(length - width * 0.8, -hw, width * 0.8, width));
  p.restore();
}

void drawPens(QPainter& p, const QRectF& box) {
  // Three pens side by side, points to the lower left.
  withGrid(p, box, 32, [&] {
    const QColor colours[3] = {QColor(0x2a, 0x60, 0xd8), QColor(0xe0, 0x2c, 0x28), QColor(0x28, 0xa0, 0x38)};
    // The offset (5.2, 5.2) runs at right angles to the pens, so they lie side by side. The tips
    // land on (0.3, 19.3), (5.5, 24.5) and (10.7, 29.7), about 7.35 apart, which leaves a gap of
    // 1.35 between pens 6 wide.
    for (int i = 0; i < 3; ++i)
      drawPen(p, QPointF(5.5, 24.5) + QPointF(5.2, 5.2) * (i - 1), -45, 25, 6.0, colours[i]);
  });
}

// The same three pens set pixel by pixel: at 16 x 16 a scaled drawing blurs
// into one blob. Each pen is a diagonal band four pixels high, walked from
// its point (step 0) up to its cap.
QImage pens16Image() {
  QImage img = canvas(16, 16, Qt::transparent);
  // `c` is the sum x + y along the pen's diagonal; `x0` and `x1` are the columns of its point and
  // its cap. The blue pen, {11, 0, 10}, runs from (0, 11) up to (10, 1). The sums differ by 4, the
  // height of a band, so neighbouring pens touch without overlapping.
  struct Pen {
    int c, x0, x1;
    QColor colour;
  };
  const Pen pens[3] = {{11, 0, 10, QColor(0x2a, 0x60, 0xd8)},
                       {15, 2, 12, QColor(0xe0, 0x2c, 0x28)},
                       {19, 6, 15, QColor(0x28, 0xa0, 0x38)}};
  const QColor wood(0xf0, 0xc8, 0x88), woodEdge(0x8a, 0x6a, 0x30);
  const QColor capLight(0xe8, 0xe8, 0xe8), capDark(0x70, 0x70, 0x70);
  for (const Pen& pen : pens) {
    const int steps = pen.x1 - pen.x0;
    for (int s = 0; s <= steps; ++s) {
      const int x = pen.x0 + s;
      // Across the band, -1 and 2 are the dark outline, and 0 and 1 the inside, with the lighter
      // shade on the upper one.
      for (int d = -1; d <= 2; ++d) {
        const bool edge = d == -1 || d == 2;
        // An invalid QColor means that the pixel stays transparent. In steps 0 and 1 this drops
        // the outline and leaves a point two pixels high.
        QColor c;
        if (s == 0)
          c = edge ? QColor() : pen.colour.darker(130);
        else if (s == 1)
          c = edge ? QColor() : wood;
        else if (s == 2)
          c = edge ? woodEdge : wood;
        else if (s >= steps - 1)
          c = edge ? capDark : capLight;
        else
          c = edge ? pen.colour.darker(220) : (d == 0 ? pen.colour.lighter(140) : pen.colour);
        // From x + y = c + d. With the present pens y stays within 0 to 15; the check below
        // matters once a pen is moved, as setPixelColor needs a place inside the picture.
        const int y = pen.c + d - x;
        if (c.isValid() && y >= 0 && y < 16) img.setPixelColor(x, y, c);
      }
    }
  }
  // Four shades per pen and four for wood and cap make sixteen, but the transparent entry takes
  // one place, so the reduction has to merge the closest shades.
  return reduceColours(img, 16);
}

void drawHelpBook(QPainter& p, const QRectF& box) {
  withGrid(p, box, 32, [&] {
    // Pages at the bottom.
    p.setPen(QPen(QColor(0x70, 0x70, 0x60), 1.0));
    p.setBrush(QColor(0xfa, 0xf6, 0xe6));
    p.drawRoundedRect(QRectF(5.5, 24.5, 22, 5.5), 1, 1);
    p.setPen(QPen(QColor(0xc0, 0xb8, 0xa0), 0.8));
    p.drawLine(QPointF(7, 27.2), QPointF(26.5, 27.2));
    // Cover and spine.
    QLinearGradient cover(0, 2, 0, 26);
    cover.setColorAt(0, QColor(0x4a, 0x88, 0xe8));
    cover.setColorAt(1, QColor(0x1c, 0x4c, 0xb0));
    p.setPen(QPen(QColor(0x0c, 0x24, 0x60), 1.0));
    p.setBrush(cover);
    p.drawRoundedRect(QRectF(4.5, 1.5, 24, 25), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x10, 0x30, 0x80));
    p.drawRect(QRectF(5, 2, 3.5, 24));
    // The question mark, yellow with a dark outline.
    QFont f = jp(22);
    QPainterPath mark;
    mark.addText(0, 0, f, QStringLiteral("?"));
    const QRectF b = mark.boundingRect();
    // Moves the mark by the box of its ink, not by its text origin, to the middle between the
    // spine at 8.5 and the cover's right edge at 28.5: (8.5 + 28.5) / 2 = 18.5.
    mark.translate(18.5 - b.center().x(), 13.5 - b.center().y());
    p.setPen(QPen(QColor(0x40, 0x28, 0x00), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // The wide dark stroke goes first and the thin yellow one over it. What stays visible is a
    // dark rim of (2.4 - 0.9) / 2 = 0.75 units.
    p.drawPath(mark);
    p.setPen(QPen(QColor(0xff, 0xd8, 0x30), 0.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0xff, 0xd8, 0x30));
    p.drawPath(mark);
  });
}

// ---------------------------------------------------------------------------
// The small pictures.

QImage icon32(const std::function<void(QPainter&, const QRectF&)>& draw) {
  // Common path for the 32-pixel icons: draw with soft edges on a transparent ground, then reduce
  // to 16 entries, one of them transparent, which turns the soft edges hard.
  QImage img = canvas(32, 32, Qt::transparent);
  QPainter p(&img);
  draw(p, QRectF(0, 0, 32, 32));
  // Painting has to be finished before the picture is read by the reduction.
  p.end();
  return reduceColours(img, 16);
}

// The result is not reduced to a palette: the shadow and the smooth rim need their partial
// transparency, which reduceColours would turn into fully solid or fully clear pixels.
QImage roundButton(int w, int h, const QString& glyph, bool red) {
  QImage img = canvas(w, h, Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // Leaves four pixels for the rim and the shadow. At 59 by 57 the disc is 53 across with its
  // centre at (29, 27.5); it ends at y = 54 and its shadow at 55.8, still inside the picture.
  const qreal d = qMin(w, h) - 4;
  const QPointF c((w - 1) / 2.0, (h - 2) / 2.0);
  const QRectF disc(c.x() - d / 2, c.y() - d / 2, d, d);

  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 70));
  p.drawEllipse(disc.translated(1.5, 1.8));

  // The light centre is shifted up and left, and the radius is larger than half the disc, so the
  // darkest shade gathers at the lower right.
  QRadialGradient fill(c - QPointF(d * 0.18, d * 0.22), d * 0.75);
  if (red) {
    fill.setColorAt(0, QColor(0xff, 0x86, 0x78));
    fill.setColorAt(0.55, QColor(0xe0, 0x22, 0x14));
    fill.setColorAt(1, QColor(0x98, 0x0c, 0x04));
  } else {
    fill.setColorAt(0, QColor(0xa8, 0xa8, 0xa8));
    fill.setColorAt(0.55, QColor(0x68, 0x68, 0x68));
    fill.setColorAt(1, QColor(0x3a, 0x3a, 0x3a));
  }
  p.setBrush(fill);
  p.setPen(QPen(red ? QColor(0x70, 0x08, 0x02) : QColor(0x28, 0x28, 0x28), 1.3));
  p.drawEllipse(disc);

  // Gloss on the upper half.
  QLinearGradient gloss(0, disc.top(), 0, c.y());
  gloss.setColorAt(0, QColor(255, 255, 255, red ? 150 : 110));
  gloss.setColorAt(1, QColor(255, 255, 255, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(gloss);
  // The gloss starts at 0.05 d and is 0.45 d high, so it ends at the disc's middle, just where its
  // gradient has faded to nothing.
  p.drawEllipse(QRectF(disc.left() + d * 0.17, disc.top() + d * 0.05, d * 0.66, d * 0.45));

  QPainterPath text;
  text.addText(0, 0, jp(d * 0.56), glyph);
  const QRectF b = text.boundingRect();
  // Centres the glyph on its ink, one pixel low. Using the text origin instead would shift it by
  // the blank margins in the font.
  text.translate(c.x() - b.center().x(), c.y() + 1 - b.center().y());
  const QColor ink = red ? Qt::white : QColor(0xd4, 0xd4, 0xd4);
  const QColor shade = red ? QColor(0x80, 0x06, 0x00) : QColor(0x22, 0x22, 0x22);
  p.setPen(QPen(shade, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(shade);
  // The dark copy, one pixel right and down, goes below the bright glyph painted next.
  p.drawPath(text.translated(1, 1));
  p.setPen(QPen(ink, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(ink);
  p.drawPath(text);
  return img;
}

QImage cameraModeButton() {
  QImage img = canvas(45, 44, kFace);
  QPainter p(&img);
  const QColor face(0xdc, 0xdc, 0xdc);
  p.fillRect(img.rect(), face);
  bevel(p, QRectF(0, 0, 45, 44), Qt::white, QColor(0x40, 0x40, 0x40), QColor(0xf4, 0xf4, 0xf4), kShadow);
  drawCamera(p, QRectF(6, 5, 33, 33));
  p.end();
  // The button is solid all over, so the alpha channel is dropped; helpAlbum converts it back
  // before drawing it.
  return img.convertToFormat(QImage::Format_RGB32);
}

// The instruction card. In helpCamera it is drawn two pixels inside a sunken frame of 142 by 186,
// which its size of 138 by 182 fills exactly; change one and the other has to follow.
QImage card() {
  QImage img = canvas(138, 182, QColor(0xff, 0xfd, 0xf2));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QColor blue(0x2a, 0x5c, 0xc8);
  const QColor ink(0x20, 0x20, 0x20);

  p.fillRect(QRect(0, 0, 138, 22), blue);
  QFont head = jp(12);
  p.setFont(head);
  {
    QPainterPath t;
    t.addText(0, 0, head, QStringLiteral("ソモリナの使い方"));
    // Centres the ink in the blue band: 138 / 2 = 69 across and 22 / 2 = 11 down.
    t.translate(69 - t.boundingRect().center().x(), 11 - t.boundingRect().center().y());
    p.setPen(QPen(Qt::white, 0.5));
    p.setBrush(Qt::white);
    p.drawPath(t);
  }

  // Draws one instruction: a numbered disc, a picture of the button, the words beside it and the
  // lines below. `top` is the button's upper edge. The disc spans top + 3 to top + 19, so its
  // middle, top + 11, is level with that of the 22-pixel button.
  auto step = [&](int top, const QString& number, const QString& caption, const QStringList& lines) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe0, 0x28, 0x20));
    p.drawEllipse(QRectF(5, top + 3, 16, 16));
    QPainterPath n;
    n.addText(0, 0, jp(12), number);
    n.translate(13 - n.boundingRect().center().x(), top + 11 - n.boundingRect().center().y());
    p.setPen(QPen(Qt::white, 0.4));
    p.setBrush(Qt::white);
    p.drawPath(n);
    // Smoothing is switched off for the button, as its one-pixel lines should stay crisp. It stays
    // off after the call, which is why each step switches it on again at its start.
    p.setRenderHint(QPainter::Antialiasing, false);
    button(p, QRectF(25, top, 42, 22), caption, jp(11));
    p.setFont(jp(11));
    p.setPen(ink);
    p.drawText(QPointF(71, top + 15), QStringLiteral("をクリック"));
    // The first baseline is 38 below `top` and the next 16 further down: 68 and 84 for the first
    // step, 146 and 162 for the second.
    int y = top + 38;
    for (const QString& line : lines) {
      p.drawText(QPointF(10, y), line);
      y += 16;
    }
  };
  step(30, QStringLiteral("1"), QStringLiteral("撮影"),
       {QStringLiteral("「トゥル」の画面を"), QStringLiteral("撮影します。")});
  drawCamera(p, QRectF(100, 57, 30, 30));

  p.setPen(QPen(QColor(0x9a, 0xa8, 0xc8), 1, Qt::DashLine));
  p.drawLine(QPointF(6, 99.5), QPointF(132, 99.5));

  step(108, QStringLiteral("2"), QStringLiteral("保存"),
       {QStringLiteral("撮影した写真を"), QStringLiteral("アルバムに保存します。")});
  drawFloppy(p, QRectF(105, 127, 23, 23));

  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(blue);
  p.setBrush(Qt::NoBrush);
  // An unsmoothed outline covers one pixel more than the rectangle's width and height, so 137 by
  // 181 reaches the last column and row of the 138 by 182 card.
  p.drawRect(QRect(0, 0, 137, 181));
  p.end();
  return reduceColours(img, 16);
}

void drawStar(QPainter& p, const QPointF& c, qreal r, const QColor& colour) {
  QPolygonF star;
  // Eight corners, 45 degrees apart and beginning at the top, alternate between the full radius
  // and 0.32 of it, which makes a star with four points. With radius 7 the inner corners lie 2.24
  // from the centre.
  for (int i = 0; i < 8; ++i) {
    const qreal a = M_PI / 4 * i - M_PI / 2;
    const qreal rr = (i % 2) ? r * 0.32 : r;
    star << QPointF(c.x() + rr * std::cos(a), c.y() + rr * std::sin(a));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPolygon(star);
}

QImage mascot() {
  // The ground is black because helpCamera sets this picture against a black panel of the same
  // height, 113; the two join without a seam.
  QImage img = canvas(70, 113, Qt::black);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor edge(0x3a, 0x6e, 0xa5);
  QLinearGradient shell(0, 0, 0, 1);
  // In this mode the gradient runs from 0 to 1 over the box of whatever shape is painted. Head,
  // body and arms therefore each go from light to dark, with no gradient of their own.
  shell.setCoordinateMode(QGradient::ObjectMode);
  shell.setColorAt(0, QColor(0xf4, 0xfa, 0xff));
  shell.setColorAt(1, QColor(0x98, 0xc4, 0xec));

  drawStar(p, QPointF(9, 12), 4.5, QColor(0xff, 0xe0, 0x60));
  drawStar(p, QPointF(62, 20), 3, QColor(0xa0, 0xe8, 0xff));
  drawStar(p, QPointF(63, 84), 3.5, QColor(0xff, 0xb0, 0xd0));

  // Floor shadow.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x38, 0x38, 0x48));
  p.drawEllipse(QPointF(35, 107), 20, 3.5);

  // Antenna.
  p.setPen(QPen(QColor(0xb0, 0xb8, 0xc8), 2));
  // The figure is built from back to front. The antenna's foot at 16 lies below the head's top
  // edge at 13.5, and the head painted later hides it; ears, legs and neck are tucked in the same
  // way.
  p.drawLine(QPointF(35, 16), QPointF(35, 7));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xff, 0xd2, 0x3f));
  p.drawEllipse(QPointF(35, 5.5), 3.5, 3.5);

  // Legs and feet.
  p.setBrush(QColor(0x8a, 0x96, 0xa8));
  p.drawRect(QRectF(25, 86, 7, 12));
  p.drawRect(QRectF(38, 86, 7, 12));
  p.setPen(QPen(QColor(0x1c, 0x3c, 0x80), 1));
  p.setBrush(QColor(0x3c, 0x70, 0xd8));
  p.drawRoundedRect(QRectF(20.5, 96.5, 13, 8), 4, 4);
  p.drawRoundedRect(QRectF(36.5, 96.5, 13, 8), 4, 4);

  // Ears.
  p.setPen(QPen(QColor(0xa0, 0x50, 0x10), 1));
  p.setBrush(QColor(0xff, 0x9a, 0x30));
  p.drawEllipse(QPointF(10, 32), 4, 5.5);
  p.drawEllipse(QPointF(60, 32), 4, 5.5);

  // Body and neck.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x8a, 0x96, 0xa8));
  p.drawRect(QRectF(29, 48, 12, 8));
  p.setPen(QPen(edge, 1.4));
  // This brush and the pen above it also serve the head, which is painted straight after the body,
  // so do not put another shape with its own colours between them.
  p.setBrush(shell);
  p.drawRoundedRect(QRectF(16.5, 54.5, 37, 35), 11, 11);

  // Head with its face screen.
  p.drawRoundedRect(QRectF(11.5, 13.5, 47, 38), 17, 17);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1c, 0x2a, 0x48));
  p.drawRoundedRect(QRectF(18, 20, 34, 24), 10, 10);
  p.setBrush(QColor(0x8c, 0xf4, 0xff));
  p.drawEllipse(QPointF(27, 30), 3.6, 4.6);
  p.drawEllipse(QPointF(43, 30), 3.6, 4.6);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(28.2, 28.4), 1.3, 1.3);
  p.drawEllipse(QPointF(44.2, 28.4), 1.3, 1.3);
  p.setPen(QPen(QColor(0x8c, 0xf4, 0xff), 1.8, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock. From 200
  // degrees over 140 more, the arc passes through the bottom at 270 and gives a smile.
  p.drawArc(QRectF(30, 32, 10, 7), 200 * 16, 140 * 16);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xff, 0x8c, 0xb0));
  p.drawEllipse(QPointF(17, 44), 3, 2);
  p.drawEllipse(QPointF(53, 44), 3, 2);

  // Arms reaching round to the camera it holds.
  p.setPen(QPen(edge, 1.2));
  p.setBrush(shell);
  p.drawEllipse(QPointF(15, 70), 5.5, 6.5);
  p.drawEllipse(QPointF(55, 70), 5.5, 6.5);
  // Painted after the arms and before the hands, so the figure seems to hold it.
  drawCamera(p, QRectF(18, 58, 34, 27));
  p.setPen(QPen(edge, 1.2));
  p.setBrush(QColor(0xf4, 0xfa, 0xff));
  p.drawEllipse(QPointF(18.5, 74), 3.6, 3.6);
  p.drawEllipse(QPointF(51.5, 74), 3.6, 3.6);
  p.end();
  return reduceColours(img, 256);
}

// The program's name on white: outlined, gradient-filled lettering. In the
// version window's final layout the version picture covers this picture's
// upper right (x 153 to 236, y 12 to 38) and the credit picture its lowest
// rows (y 79 on, x 29 to 225); the name stands in the band between, and
// only the small camera and the stars use the free upper left, so every
// stroke of the name stays in sight.
QImage title() {
  QImage img = canvas(240, 87, Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath text;
  // The size of 72 does not decide the final size; it gives a large outline that is scaled to the
  // band below.
  text.addText(0, 0, jp(72), QStringLiteral("ソモリナ"));
  const QRectF b = text.boundingRect();
  // The letters' own box; outline and shadow add 3 pixels round it and 2
  // more below and to the right.
  const QRectF box(10, 43, 218, 29);
  // Scales by the height first, then widens as far as the band allows. Ink of 280 by 58 would give
  // k = 0.5 and a width of 140; 218 / 140 = 1.56 is over the limit, so 1.3 applies and the name is
  // 182 wide. Ink of 400 by 58 would be widened 1.09 times and fill all 218.
  const qreal k = box.height() / b.height();
  // Somewhat wide lettering, as a name plate's, but never wider than the band.
  const qreal wide = qMin(1.3, box.width() / (b.width() * k));
  QTransform t;
  // The steps act on the letters in reverse order: first the ink's centre goes to the origin, then
  // it is scaled there, then moved to the centre of the band. Scaling before centring would shift
  // the name sideways.
  t.translate(box.center().x(), box.center().y());
  t.scale(k * wide, k);
  t.translate(-b.center().x(), -b.center().y());
  text = t.map(text);

  // Four layers with ever thinner strokes: shadow and navy 6, white 3, colour 1.2. Half of a
  // stroke lies outside the letter, so 1.5 pixels of navy and 0.9 of white stay visible round the
  // colour.
  p.setPen(QPen(QColor(0xb8, 0xc0, 0xd8), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(QColor(0xb8, 0xc0, 0xd8));
  p.drawPath(text.translated(2, 2));
  p.setPen(QPen(QColor(0x1c, 0x24, 0x68), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(QColor(0x1c, 0x24, 0x68));
  p.drawPath(text);
  p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::white);
  p.drawPath(text);
  // Taken after the scaling, so the gradient runs exactly from the first letter's left edge to the
  // last one's right edge.
  const QRectF ink = text.boundingRect();
  QLinearGradient rainbow(ink.left(), 0, ink.right(), 0);
  rainbow.setColorAt(0.00, QColor(0xff, 0x3c, 0x6e));
  rainbow.setColorAt(0.33, QColor(0xff, 0x9c, 0x20));
  rainbow.setColorAt(0.66, QColor(0x2c, 0xc0, 0x5c));
  rainbow.setColorAt(1.00, QColor(0x2c, 0x7c, 0xf0));
  p.setPen(QPen(QBrush(rainbow), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(rainbow);
  p.drawPath(text);
  // A light sheen on the upper half of the letters.
  p.save();
  // The clip keeps the sheen on the letters; restore removes it again, otherwise the camera and
  // stars drawn below would be cut to the letter shapes.
  p.setClipPath(text);
  QLinearGradient sheen(0, ink.top(), 0, ink.center().y());
  sheen.setColorAt(0, QColor(255, 255, 255, 140));
  sheen.setColorAt(1, QColor(255, 255, 255, 0));
  p.fillRect(QRectF(0, ink.top() - 2, 240, ink.height() / 2 + 2), sheen);
  p.restore();

  // Upper left: the camera the program is named for, a dotted line of
  // flashes running towards the version number, and stars.
  drawCamera(p, QRectF(12, 4, 34, 32));
  p.setPen(Qt::NoPen);
  // The flashes go from x = 58 to 128 while their alpha falls from 255 to 105 and their radius
  // from 2.2 to 1.2, so the row fades towards the right.
  for (int i = 0; i < 6; ++i) {
    p.setBrush(QColor(0xff, 0xc8, 0x20, 255 - 30 * i));
    p.drawEllipse(QPointF(58 + 14 * i, 22), 2.2 - 0.2 * i, 2.2 - 0.2 * i);
  }
  drawStar(p, QPointF(136, 14), 7, QColor(0xff, 0xc8, 0x20));
  drawStar(p, QPointF(5, 70), 4, QColor(0x50, 0xb0, 0xff));
  drawStar(p, QPointF(235, 48), 4, QColor(0xff, 0x6c, 0x9c));
  p.end();
  return reduceColours(img, 256);
}

// `w` and `h` have to fit the place that Form3 gives the picture. At 15 twips a pixel, 1245 by 390
// is 83 by 26 and 2940 by 390 is 196 by 26.
QImage textStrip(int w, int h, const QString& s, qreal px, const QColor& colour, qreal weight) {
  QImage img = canvas(w, h, Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath t;
  t.addText(0, 0, jp(px), s);
  const QRectF b = t.boundingRect();
  // The line height is the same for any text of this size, so strips of equal height and size
  // share one baseline whatever letters they hold; the height of the ink would differ.
  const QFontMetricsF fm(jp(px));
  // Centre horizontally on the ink, vertically on the font's line.
  t.translate(w / 2.0 - b.center().x(), (h - fm.height()) / 2 + fm.ascent());
  p.setPen(QPen(colour, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(colour);
  p.drawPath(t);
  p.end();
  return reduceColours(img, 256);
}

QImage savedPicture() {
  QImage img = canvas(142, 186, Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 186);
  sky.setColorAt(0, QColor(0xe4, 0xf0, 0xff));
  sky.setColorAt(1, Qt::white);
  p.fillRect(img.rect(), sky);
  // Spans 25 to 113, so its middle is at 69, the same line the texts below are centred on.
  drawCamera(p, QRectF(25, 18, 88, 88));
  // A green tick in a circle on the camera's corner.
  p.setPen(QPen(Qt::white, 2.5));
  p.setBrush(QColor(0x22, 0xa8, 0x48));
  p.drawEllipse(QPointF(103, 86), 15, 15);
  p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  QPolygonF tick;
  tick << QPointF(95, 86) << QPointF(101, 92) << QPointF(111, 80);
  p.drawPolyline(tick);

  // `y` is the baseline, while the ink is centred across on 69.
  auto centred = [&](const QString& s, qreal px, qreal y, const QColor& colour, qreal weight) {
    QPainterPath t;
    t.addText(0, 0, jp(px), s);
    t.translate(69 - t.boundingRect().center().x(), y);
    p.setPen(QPen(colour, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(colour);
    p.drawPath(t);
  };
  centred(QStringLiteral("保存しました"), 17, 133, QColor(0x18, 0x88, 0x3a), 0.9);
  centred(QStringLiteral("次の撮影をどうぞ"), 13, 160, QColor(0x30, 0x30, 0x30), 0.3);
  p.end();
  return img;
}

// Placeholder for an album place without a photo. It has the size of the frames in helpAlbum, 141
// by 181, and is drawn there unscaled before the frame.
QImage blankSlot() {
  QImage img = canvas(141, 181, QColor(0xe6, 0xe6, 0xe6));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0xc8, 0xc8, 0xc8), 1.5, Qt::DashLine));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(7.5, 7.5, 126, 166), 6, 6);
  // A faint camera outline.
  withGrid(p, QRectF(42, 46, 56, 56), 32, [&] {
    p.setPen(QPen(QColor(0xcc, 0xcc, 0xcc), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // The body and hump form one path, so no line crosses between them, as there is no fill here
    // that could hide one. The box is 56 pixels for 32 units, so the 1.6 pen comes out 2.8 wide.
    QPainterPath outline;
    outline.moveTo(3, 10);
    outline.lineTo(10.5, 10);
    outline.lineTo(13, 6);
    outline.lineTo(19, 6);
    outline.lineTo(21.5, 10);
    outline.lineTo(29, 10);
    outline.lineTo(29, 28);
    outline.lineTo(3, 28);
    outline.closeSubpath();
    p.drawPath(outline);
    p.drawEllipse(QPointF(16, 19), 6, 6);
  });
  QFont f = jp(15);
  p.setFont(f);
  p.setPen(QColor(0xb4, 0xb4, 0xb4));
  p.drawText(QRectF(0, 108, 141, 20), Qt::AlignCenter, QStringLiteral("写真なし"));
  p.setFont(jp(11));
  p.setPen(QColor(0xc2, 0xc2, 0xc2));
  p.drawText(QRectF(0, 128, 141, 16), Qt::AlignCenter, QStringLiteral("No Photo"));
  p.end();
  return img;
}

// ---------------------------------------------------------------------------
// Schematic windows for the help pictures. The frame, title bar and menu bar
// are drawn at their natural size; the inside area is drawn in the window's
// own pixels and scaled by `scale`, so its notes can be pointed at exactly.

struct Schematic {
  // Returned by drawWindow. Callers use it twice: to set up the painter for the inside area, and
  // to find the place of a control once that setting has been undone.
  QPointF client;  // top-left corner of the inside area in the picture
  qreal scale;
  // Turns a place in the window into one in the picture. In helpCamera the inside area starts at
  // (13, 75) with scale 0.8, so (216, 40) becomes (185.8, 107).
  QPointF at(qreal x, qreal y) const { return client + QPointF(x, y) * scale; }
  // The size shrinks along with the place: 61 by 25 becomes 48.8 by 20.
  QRectF at(const QRectF& r) const { return QRectF(at(r.left(), r.top()), r.size() * scale); }
};

// `inside` is in the window's own pixels, while `origin` is the outer top-left corner in the
// picture. The inside area is not painted beyond the grey face; the caller draws its contents
// afterwards, using the returned corner and scale.
Schematic drawWindow(QPainter& p, const QPointF& origin, const QSizeF& inside, qreal scale,
                     const QString& caption, const QImage& icon, const QStringList& menus) {
  const qreal border = 3, titleH = 20, menuH = 18;
  const QSizeF clientSize = inside * scale;
  // An inside area of 290 by 332 at 0.8 takes 232 by 265.6. Borders, title bar and menu bar are
  // added unscaled, which gives 238 by 309.6.
  const QRectF outer(
      origin, QSizeF(clientSize.width() + 2 * border, clientSize.height() + 2 * border + titleH + menuH));
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(outer, kFace);
  bevel(p, outer, kLight, QColor(0x40, 0x40, 0x40), Qt::white, kShadow);

  const QRectF titleBar(outer.left() + border, outer.top() + border, clientSize.width(), titleH);
  QLinearGradient blue(titleBar.topLeft(), titleBar.topRight());
  blue.setColorAt(0, QColor(0x0a, 0x28, 0x80));
  blue.setColorAt(1, QColor(0x6c, 0xa0, 0xe8));
  p.fillRect(titleBar, blue);
  // The 32-pixel icon is halved to 16; without smoothing, whole rows and columns would simply be
  // left out.
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRectF(titleBar.left() + 2, titleBar.top() + 2, 16, 16),
              icon.convertToFormat(QImage::Format_ARGB32));
  boldText(p, QPointF(titleBar.left() + 22, titleBar.top() + 15), caption, jp(12), Qt::white, 0.5);
  // Minimize and close boxes.
  QRectF closeBox(titleBar.right() - 18, titleBar.top() + 3, 16, 14);
  QRectF minBox(closeBox.left() - 18, closeBox.top(), 16, 14);
  for (const QRectF& r : {minBox, closeBox}) {
    p.fillRect(r, kFace);
    raised(p, r);
  }
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1.4));
  p.drawLine(QPointF(closeBox.left() + 4.5, closeBox.top() + 3.5),
             QPointF(closeBox.right() - 5, closeBox.bottom() - 4));
  p.drawLine(QPointF(closeBox.right() - 5, closeBox.top() + 3.5),
             QPointF(closeBox.left() + 4.5, closeBox.bottom() - 4));
  p.setPen(QPen(Qt::black, 2));
  p.drawLine(QPointF(minBox.left() + 4, minBox.bottom() - 4),
             QPointF(minBox.right() - 6, minBox.bottom() - 4));

  // Menu bar.
  const QRectF menuBar(titleBar.left(), titleBar.bottom(), clientSize.width(), menuH);
  QFont mf = jp(12);
  p.setFont(mf);
  p.setPen(Qt::black);
  qreal x = menuBar.left() + 6;
  const QFontMetricsF fm(mf);
  for (const QString& m : menus) {
    p.drawText(QPointF(x, menuBar.top() + 13.5), m);
    // Steps on by the measured width of the word plus a gap of 12, so longer menu names push the
    // following ones along.
    x += fm.horizontalAdvance(m) + 12;
  }
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(QRectF(menuBar.left(), menuBar.bottom() - 1, menuBar.width(), 1), QColor(0xd0, 0xd0, 0xd0));
  p.restore();
  // The lower left corner of the menu bar is where the inside area begins.
  return {QPointF(menuBar.left(), menuBar.bottom()), scale};
}

// Joins a control to its note with a dot at `from` and a line with two right-angled bends. `to`
// has to lie well to the right of `from`, as the upright part stands 8 pixels before it.
void leader(QPainter& p, const QPointF& from, const QPointF& to) {
  const QColor orange(0xe8, 0x70, 0x18);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(orange, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  const qreal bend = to.x() - 8;
  QPolygonF path;
  // For the shoot button the line goes from (235.6, 117) to (252, 117), up to (252, 97) and on to
  // (260, 97).
  path << from << QPointF(bend, from.y()) << QPointF(bend, to.y()) << to;
  // At practically the same height the bends would only add a tiny kink, so a straight line
  // replaces them.
  if (qAbs(from.y() - to.y()) < 0.5) path = QPolygonF() << from << to;
  p.drawPolyline(path);
  p.setPen(Qt::NoPen);
  p.setBrush(orange);
  p.drawEllipse(from, 2.8, 2.8);
  p.restore();
}

// A note: a bold heading and its explanation, top-left at `at`.
void note(QPainter& p, const QPointF& at, const QString& heading, const QStringList& lines) {
  const QColor navy(0x1c, 0x34, 0x80);
  boldText(p, at + QPointF(0, 13), heading, jp(13), navy, 0.6);
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  // The underline is measured with the same font size, 13, that the heading is drawn in; change
  // both together.
  p.fillRect(QRectF(at.x(), at.y() + 17, QFontMetricsF(jp(13)).horizontalAdvance(heading) + 2, 1), navy);
  p.restore();
  // Set after restore, so this font and pen remain in force for the caller, who has to choose new
  // ones before drawing other text.
  p.setFont(jp(12));
  p.setPen(QColor(0x20, 0x20, 0x20));
  qreal y = at.y() + 33;
  for (const QString& l : lines) {
    p.drawText(QPointF(at.x() + 2, y), l);
    y += 16;
  }
}

void heading(QPainter& p, const QPointF& at, const QString& text) {
  const QColor navy(0x1c, 0x34, 0x80);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xe8, 0x70, 0x18));
  p.drawRoundedRect(QRectF(at.x(), at.y() + 2, 5, 17), 1.5, 1.5);
  p.restore();
  boldText(p, at + QPointF(10, 16), text, jp(16), navy, 0.7);
}

QImage helpCamera(const QImage& cardImg, const QImage& mascotImg, const QImage& cameraIcon,
                  const QImage& floppyIcon) {
  QImage img = canvas(478, 386, Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::TextAntialiasing);
  heading(p, QPointF(10, 6), QStringLiteral("カメラ画面の使い方"));

  const Schematic w =
      drawWindow(p, QPointF(10, 34), QSizeF(290, 332), 0.8, QStringLiteral("ソモリナ"), cameraIcon,
                 {QStringLiteral("ファイル(F)"), QStringLiteral("編集(E)"), QStringLiteral("ヘルプ(H)")});

  // The inside area, in the window's own pixels.
  p.save();
  // From here to the matching restore, places are given in the window's own pixels; move first,
  // then scale, so that the corner is not scaled too.
  p.translate(w.client);
  p.scale(w.scale, w.scale);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QFont ui = jp(12);
  // Preview with the instruction card.
  p.fillRect(QRectF(8, 8, 142, 186), Qt::white);
  sunken(p, QRectF(8, 8, 142, 186));
  p.drawImage(QPointF(10, 10), cardImg.convertToFormat(QImage::Format_ARGB32));
  // Status line frame.
  etched(p, QRectF(156, 4, 125, 29));
  // Shoot button and its camera.
  p.drawImage(QRectF(180, 32, 32, 32), cameraIcon.convertToFormat(QImage::Format_ARGB32));
  button(p, QRectF(216, 40, 61, 25), QStringLiteral("撮影"), ui);
  // Photo count.
  etched(p, QRectF(176, 84, 101, 37));
  p.setFont(ui);
  p.setPen(Qt::black);
  p.drawText(QPointF(180, 112), QStringLiteral("写真 No."));
  p.drawText(QPointF(230, 112), QStringLiteral(" 0"));
  // Save button (disabled at start) and the floppy.
  p.drawImage(QRectF(176, 124, 32, 32), floppyIcon.convertToFormat(QImage::Format_ARGB32));
  button(p, QRectF(216, 132, 61, 25), QStringLiteral("保存"), ui, false);
  button(p, QRectF(204, 168, 73, 25), QStringLiteral("終了"), ui);
  // Black panel with the mascot and the warning.
  p.fillRect(QRectF(76, 212, 205, 113), Qt::black);
  // The mascot is 70 wide and reaches 78, while the black panel begins at 76, so the two overlap
  // by two black pixels and no gap shows when scaled.
  p.drawImage(QPointF(8, 212), mascotImg.convertToFormat(QImage::Format_ARGB32));
  p.setFont(jp(15, true));
  p.setPen(Qt::white);
  p.drawText(QRectF(96, 248, 177, 49), Qt::TextWordWrap,
             QStringLiteral("撮影中は、キーボードを打ったり、マウスをクリックしないでね。"));
  // Ends the window's own scale. The notes and lines below are placed in picture pixels, with
  // w.at() bridging the two.
  p.restore();

  // Notes on the right.
  const qreal nx = 264;
  // These three rectangles repeat the ones given to button() above. Move a button in one place
  // only and its line points beside it.
  const QRectF shoot = w.at(QRectF(216, 40, 61, 25));
  const QRectF save = w.at(QRectF(216, 132, 61, 25));
  const QRectF quit = w.at(QRectF(204, 168, 73, 25));
  note(p, QPointF(nx, 88), QStringLiteral("撮影ボタン"), {QStringLiteral("「トゥル」の画面を撮影します")});
  // Starts one pixel right of the button and ends four pixels before the note, nine below its top,
  // which is beside the heading: 88 + 9 = 97.
  leader(p, QPointF(shoot.right() + 1, shoot.center().y()), QPointF(nx - 4, 97));
  note(p, QPointF(nx, 160), QStringLiteral("保存ボタン"),
       {QStringLiteral("撮影した写真を"), QStringLiteral("アルバムに保存します")});
  leader(p, QPointF(save.right() + 1, save.center().y()), QPointF(nx - 4, 169));
  note(p, QPointF(nx, 236), QStringLiteral("終了ボタン"), {QStringLiteral("ソモリナを終了します")});
  leader(p, QPointF(quit.right() + 1, quit.center().y()), QPointF(nx - 4, 245));

  // A tip box on the album.
  const QRectF tip(nx - 4, 292, 210, 52);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x9a, 0xb4, 0xe0), 1.2));
  p.setBrush(QColor(0xee, 0xf4, 0xff));
  p.drawRoundedRect(tip.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  p.setFont(jp(12));
  p.setPen(QColor(0x20, 0x20, 0x20));
  p.drawText(QPointF(tip.left() + 8, tip.top() + 20), QStringLiteral("アルバムは「編集」メニューの"));
  p.drawText(QPointF(tip.left() + 8, tip.top() + 38), QStringLiteral("「アルバム表示」で見られます"));
  p.end();
  return reduceColours(img, 256);
}

// A small made-up photo for the album drawing, varied by `n`.
void drawPhoto(QPainter& p, const QRectF& r, int n) {
  p.save();
  // The sun, the hill's curve and the house are placed by proportion or by fixed sizes; the clip
  // keeps whatever sticks out from spoiling the neighbouring places.
  p.setClipRect(r);
  p.setRenderHint(QPainter::Antialiasing);
  // Steps the sky's hue by 47 degrees and wraps at 360: photos 0 to 4 get 200, 247, 294, 341 and
  // 28.
  const int hue = (200 + n * 47) % 360;
  QLinearGradient sky(r.topLeft(), r.bottomLeft());
  sky.setColorAt(0, QColor::fromHsv(hue, 110, 255));
  sky.setColorAt(1, QColor::fromHsv(hue, 40, 255));
  p.fillRect(r, sky);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromHsv((40 + n * 20) % 60, 200, 255));
  // Both radii come from the width, so the sun stays round in an upright photo.
  p.drawEllipse(QPointF(r.left() + r.width() * (0.25 + 0.12 * (n % 4)), r.top() + r.height() * 0.22),
                r.width() * 0.1, r.width() * 0.1);
  QPainterPath hill;
  hill.moveTo(r.left(), r.bottom());
  hill.lineTo(r.left(), r.top() + r.height() * 0.62);
  hill.quadTo(r.left() + r.width() * (0.3 + 0.08 * (n % 3)), r.top() + r.height() * 0.42, r.right(),
              r.top() + r.height() * 0.66);
  hill.lineTo(r.right(), r.bottom());
  hill.closeSubpath();
  p.setBrush(QColor::fromHsv(95 + (n * 13) % 40, 170, 185));
  p.drawPath(hill);
  // A little house on the hill for every other photo, a tree for the rest.
  const QPointF base(r.left() + r.width() * 0.68, r.top() + r.height() * 0.68);
  if (n % 2) {
    p.setBrush(QColor(0xf8, 0xf0, 0xe0));
    p.drawRect(QRectF(base.x() - 12, base.y() - 14, 24, 18));
    p.setBrush(QColor(0xc0, 0x38, 0x30));
    QPolygonF roof;
    roof << QPointF(base.x() - 16, base.y() - 13) << QPointF(base.x(), base.y() - 27)
         << QPointF(base.x() + 16, base.y() - 13);
    p.drawPolygon(roof);
  } else {
    p.setBrush(QColor(0x7a, 0x50, 0x28));
    p.drawRect(QRectF(base.x() - 2.5, base.y() - 10, 5, 14));
    p.setBrush(QColor(0x20, 0x80, 0x30));
    p.drawEllipse(QPointF(base.x(), base.y() - 20), 13, 14);
  }
  p.restore();
}

QImage helpAlbum(const QImage& blank, const QImage& albumIcon, const QImage& nextImg, const QImage& backImg,
                 const QImage& cameraMode) {
  QImage img = canvas(647, 340, Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::TextAntialiasing);
  heading(p, QPointF(10, 4), QStringLiteral("アルバム画面の使い方"));

  const Schematic w =
      drawWindow(p, QPointF(8, 30), QSizeF(687, 470), 0.55, QStringLiteral("アルバム"), albumIcon,
                 {QStringLiteral("ファイル"), QStringLiteral("移動"), QStringLiteral("ヘルプ")});

  p.save();
  p.translate(w.client);
  p.scale(w.scale, w.scale);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // The columns are 152 apart, 141 for the frame and 11 for the gap. The rows are 232 apart, which
  // leaves room for two lines of text below each frame.
  const int lefts[4] = {8, 160, 312, 464};
  const int frameTops[2] = {4, 236};
  const QStringList dates = {QStringLiteral("2026/04/01"), QStringLiteral("2026/04/03"),
                             QStringLiteral("2026/04/03"), QStringLiteral("2026/04/10"),
                             QStringLiteral("2026/04/12")};
  const QStringList comments = {QStringLiteral("はじめての写真"), QStringLiteral("きれいな色"), QString(),
                                QStringLiteral("テスト画面"), QStringLiteral("おきにいり")};
  // How many of the eight places hold a photo. `dates` and `comments` need at least this many
  // entries, since the loop reads both by the place's number; the empty third comment shows a
  // photo without one.
  const int photos = 5;
  for (int s = 0; s < 8; ++s) {
    // Fills row by row: place 5 is in column 1 of row 1, at (160, 236).
    const qreal x = lefts[s % 4], y = frameTops[s / 4];
    const QRectF frame(x, y, 141, 181);
    if (s < photos)
      drawPhoto(p, frame, s);
    else
      p.drawImage(frame.topLeft(), blank.convertToFormat(QImage::Format_RGB32));
    p.setPen(QPen(Qt::black, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawRect(frame);
    // Number, date and comment belong to places with a photo; the numbers run from 8 to 12.
    if (s < photos) {
      p.setPen(Qt::black);
      p.setFont(jp(17, false, true));
      p.drawText(QRectF(x, y + 184, 61, 17), Qt::AlignLeft | Qt::AlignVCenter,
                 QStringLiteral(" %1").arg(8 + s));
      p.setFont(jp(15, true));
      p.drawText(QRectF(x + 30, y + 184, 111, 17), Qt::AlignRight | Qt::AlignVCenter, dates[s]);
      p.setFont(jp(15));
      p.drawText(QRectF(x, y + 204, 141, 17), Qt::AlignCenter, comments[s]);
    }
  }
  // These places and sizes come back in `items` below, where the lines to the notes start.
  p.drawImage(QPointF(620, 56), nextImg);
  p.drawImage(QPointF(620, 128), backImg);
  p.drawImage(QPointF(628, 236), cameraMode.convertToFormat(QImage::Format_ARGB32));
  p.setRenderHint(QPainter::Antialiasing, false);
  button(p, QRectF(624, 388, 53, 25), QStringLiteral("終了"), jp(15));
  p.restore();

  // The boxed note over the empty slots, pointing at a photo.
  const QRectF box(w.at(160, 236).x() + 2, w.at(160, 236).y() + 10, 240, 82);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor amber(0xe0, 0x98, 0x20);
  QPainterPath bubble;
  bubble.addRoundedRect(box, 7, 7);
  QPainterPath pointer;
  // The pointer begins one pixel inside the box, so the two shapes overlap and the union leaves
  // one outline with no line between them.
  pointer.moveTo(box.left() + 1, box.top() + 22);
  // The tip lands at about (85, 241), inside the fifth photo, which is the first of the second row
  // and ends near x = 93.
  pointer.lineTo(box.left() - 16, box.top() + 30);
  pointer.lineTo(box.left() + 1, box.top() + 38);
  pointer.closeSubpath();
  bubble = bubble.united(pointer);
  p.setPen(QPen(amber, 2));
  p.setBrush(QColor(0xff, 0xfb, 0xe4));
  p.drawPath(bubble);
  p.setFont(jp(12));
  p.setPen(QColor(0x20, 0x20, 0x20));
  const QStringList lines = {
      QStringLiteral("写真をダブルクリックすると"), QStringLiteral("コメントを入力できます。"),
      QStringLiteral("右クリックでコメントの"), QStringLiteral("入力・削除ができます。")};
  qreal y = box.top() + 19;
  for (const QString& l : lines) {
    p.drawText(QPointF(box.left() + 12, y), l);
    y += 17;
  }

  // Notes on the right of the buttons.
  const qreal nx = 412;
  // One note with the control it explains; `control` is already in picture pixels.
  struct Item {
    QRectF control;
    QString heading;
    QString text;
  };
  const Item items[] = {
      {w.at(QRectF(620, 56, 59, 57)), QStringLiteral("次ページボタン"),
       QStringLiteral("次のページに進みます")},
      {w.at(QRectF(620, 128, 61, 56)), QStringLiteral("前ページボタン"),
       QStringLiteral("前のページに戻ります")},
      {w.at(QRectF(628, 236, 45, 44)), QStringLiteral("カメラモードボタン"),
       QStringLiteral("カメラモードに戻ります")},
      {w.at(QRectF(624, 388, 53, 25)), QStringLiteral("終了ボタン"), QStringLiteral("ソモリナを終了します")},
  };
  // One top per entry of `items`, in the same order; the loop runs over four of both.
  const qreal noteTops[] = {82, 138, 198, 262};
  for (int i = 0; i < 4; ++i) {
    note(p, QPointF(nx, noteTops[i]), items[i].heading, {items[i].text});
    leader(p, QPointF(items[i].control.right() + 1, items[i].control.center().y()),
           QPointF(nx - 4, noteTops[i] + 9));
  }
  p.end();
  return reduceColours(img, 256);
}

}  // namespace

int main(int argc, char** argv) {
  // Has to exist before any font or text is used. It also takes out the arguments that Qt itself
  // understands, so the count below covers what is left.
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
    // Status 2 stands for a wrong call, 1 for a folder, font or file that failed.
    return 2;
  }
  outDir = QString::fromLocal8Bit(argv[1]);
  // Makes missing parent folders too and succeeds when the folder is already there.
  if (!QDir().mkpath(outDir)) {
    std::fprintf(stderr, "cannot make %s\n", argv[1]);
    return 1;
  }
  // Without the Japanese font every text would come out as empty boxes.
  const QFontInfo info{QFont(kFamily)};
  // QFontInfo names the font that is really used. Qt silently puts another in place of a missing
  // one, so comparing the names is how the gap is noticed, before any file is written.
  if (info.family() != kFamily) {
    std::fprintf(stderr, "font %s not found (got %s); install fonts-ipafont-gothic\n", qPrintable(kFamily),
                 qPrintable(info.family()));
    return 1;
  }

  // Pictures that the help pages show again are kept in variables, so that the pages contain the
  // very images that are saved.
  const QImage camera32 = icon32([](QPainter& p, const QRectF& r) { drawCamera(p, r); });
  const QImage floppy32 = icon32([](QPainter& p, const QRectF& r) { drawFloppy(p, r); });
  const QImage album32 = icon32([](QPainter& p, const QRectF& r) { drawAlbum(p, r); });
  const QImage pens32 = icon32([](QPainter& p, const QRectF& r) { drawPens(p, r); });
  const QImage pens16 = pens16Image();
  const QImage help32 = icon32([](QPainter& p, const QRectF& r) { drawHelpBook(p, r); });
  const QImage cardImg = card();
  const QImage mascotImg = mascot();
  const QImage next = roundButton(59, 57, QStringLiteral("次"), true);
  const QImage nextGrey = roundButton(59, 57, QStringLiteral("次"), false);
  const QImage back = roundButton(61, 56, QStringLiteral("前"), true);
  const QImage backGrey = roundButton(61, 56, QStringLiteral("前"), false);
  const QImage cameraMode = cameraModeButton();
  const QImage blank = blankSlot();

  savePng(cardImg, QStringLiteral("card.png"));
  savePng(mascotImg, QStringLiteral("mascot.png"));
  savePng(camera32, QStringLiteral("camera32.png"));
  savePng(floppy32, QStringLiteral("floppy32.png"));
  savePng(next, QStringLiteral("next.png"));
  savePng(nextGrey, QStringLiteral("next_grey.png"));
  savePng(back, QStringLiteral("back.png"));
  savePng(backGrey, QStringLiteral("back_grey.png"));
  savePng(cameraMode, QStringLiteral("camera_mode.png"));
  savePng(album32, QStringLiteral("album32.png"));
  savePng(pens32, QStringLiteral("pens32.png"));
  savePng(pens16, QStringLiteral("pens16.png"));
  savePng(help32, QStringLiteral("help32.png"));
  savePng(helpCamera(cardImg, mascotImg, camera32, floppy32), QStringLiteral("help_camera.png"));
  savePng(helpAlbum(blank, album32, next, back, cameraMode), QStringLiteral("help_album.png"));
  savePng(title(), QStringLiteral("title.png"));
  savePng(textStrip(83, 26, QStringLiteral("Ver 1.00"), 17, QColor(0x1c, 0x24, 0x68), 0.7),
          QStringLiteral("version.png"));
  savePng(
      textStrip(196, 26, QStringLiteral("(C) 2026 ソモリナ開発チーム"), 13, QColor(0x30, 0x30, 0x30), 0.25),
      QStringLiteral("credit.png"));
  saveBmp(savedPicture(), QStringLiteral("camera.bmp"));
  saveBmp(blank, QStringLiteral("blunk.bmp"));
  // Files written before or after a failed one stay in the folder; the status tells the calling
  // script that the set is incomplete.
  return failed ? 1 : 0;
}
