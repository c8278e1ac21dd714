// The picture of the whole screen from the X server: MIT-SHM where the
// server offers it, else plain GetImage, converted from any TrueColor visual.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <QImage>
#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/X11Connection.h"
#include "platform/X11Desktop.h"

namespace platform::x11 {
namespace {

// Shared-memory segments the server copies the screen into. The picture of a
// shot is the segment itself: it goes on the clipboard and into the preview
// as it is, and its segment is free again once the last copy of the picture
// has gone. Two are kept between grabs (the preview's picture and the next
// shot's); a third is made only while both are held, and dropped later.
struct SharedSegment {
  xcb_shm_seg_t seg = 0;
  void* address = nullptr;
  std::size_t size = 0;
  bool busy = false;
};

struct SegmentPool {
  std::vector<SharedSegment*> segments;
  bool failed = false;  // the server refused once: stay with GetImage
};

SegmentPool& Pool() {
  static SegmentPool pool;
  return pool;
}

constexpr std::size_t kKeptSegments = 2;

void DestroySegment(const Connection& x, SharedSegment* s) {
  xcb_shm_detach(x.c, s->seg);
  xcb_flush(x.c);
  shmdt(s->address);
  delete s;
}

SharedSegment* MakeSegment(const Connection& x, std::size_t size) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(x.c, &xcb_shm_id);
  if (!ext || !ext->present) return nullptr;
  Reply<xcb_shm_query_version_reply_t> version(
      xcb_shm_query_version_reply(x.c, xcb_shm_query_version(x.c), nullptr));
  if (!version) return nullptr;

  const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (id < 0) return nullptr;
  void* address = shmat(id, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    return nullptr;
  }
  const xcb_shm_seg_t seg = xcb_generate_id(x.c);
  const bool attached = Check(x, xcb_shm_attach_checked(x.c, seg, id, 0));
  // Marked for removal at once: it goes when both sides have let it go, even
  // if this process dies.
  shmctl(id, IPC_RMID, nullptr);
  if (!attached) {
    shmdt(address);
    return nullptr;
  }
  return new SharedSegment{seg, address, size, false};
}

// A free segment of `size` bytes, marked busy; null when none can be had.
// Segments of another size (the screen changed) and free ones beyond the two
// kept go first. A new segment costs a page fault a page on both sides at its
// first grab, so the two are kept even when both are free.
SharedSegment* TakeSegment(const Connection& x, std::size_t size) {
  SegmentPool& pool = Pool();
  SharedSegment* found = nullptr;
  std::size_t kept = 0;
  for (auto it = pool.segments.begin(); it != pool.segments.end();) {
    SharedSegment* s = *it;
    const bool fits = s->size == size;
    if (!s->busy && (!fits || kept >= kKeptSegments)) {
      DestroySegment(x, s);
      it = pool.segments.erase(it);
      continue;
    }
    if (fits) ++kept;
    if (!s->busy && fits) found = s;
    ++it;
  }
  if (!found) {
    found = MakeSegment(x, size);
    if (!found) return nullptr;
    pool.segments.push_back(found);
  }
  found->busy = true;
  return found;
}

// Runs when the last copy of a picture held in a segment goes. Only marks the
// segment free: it may run while the program ends, when the connection is
// gone; the next grab tidies up.
void GiveBackSegment(void* segment) { static_cast<SharedSegment*>(segment)->busy = false; }

// How the root window's pixels lie in an image the server sends: its
// TrueColor visual's masks, the bits a pixel takes and the row padding.
struct PixelLayout {
  int bitsPerPixel = 0;
  int scanlinePad = 32;
  bool msbFirst = false;
  uint32_t red = 0, green = 0, blue = 0;

  std::size_t Stride(int width) const {
    const std::size_t bits = std::size_t(width) * bitsPerPixel;
    return (bits + scanlinePad - 1) / scanlinePad * (scanlinePad / 8);
  }
  // 0x??RRGGBB in memory order: the picture can be the server's bytes.
  bool Native() const {
    return bitsPerPixel == 32 && !msbFirst && red == 0xff0000 && green == 0xff00 && blue == 0xff;
  }
};

// The layout of the root's pixels; nothing for a visual that is not
// TrueColor or a pixel size the conversion does not know.
std::optional<PixelLayout> RootLayout(const Connection& x, uint8_t depth) {
  const xcb_setup_t* setup = xcb_get_setup(x.c);
  PixelLayout layout;
  layout.msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
    if (it.data->depth == depth) {
      layout.bitsPerPixel = it.data->bits_per_pixel;
      layout.scanlinePad = it.data->scanline_pad;
    }
  }
  if (layout.bitsPerPixel != 16 && layout.bitsPerPixel != 24 && layout.bitsPerPixel != 32)
    return std::nullopt;
  if (layout.scanlinePad != 8 && layout.scanlinePad != 16 && layout.scanlinePad != 32) return std::nullopt;
  for (auto d = xcb_screen_allowed_depths_iterator(x.screen); d.rem; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id != x.screen->root_visual) continue;
      if (v.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR) return std::nullopt;
      layout.red = v.data->red_mask;
      layout.green = v.data->green_mask;
      layout.blue = v.data->blue_mask;
      if (!layout.red || !layout.green || !layout.blue) return std::nullopt;
      return layout;
    }
  }
  return std::nullopt;
}

// One channel of a pixel brought to 8 bits: the top 8 bits of a wider field,
// a narrower one scaled so that its highest value is 255.
struct ChannelTo8 {
  uint32_t mask = 0;
  int shift = 0;
  uint8_t scale[256] = {};

  explicit ChannelTo8(uint32_t m) : mask(m) {
    int low = 0;
    while (!((m >> low) & 1)) ++low;
    int bits = 0;
    while (low + bits < 32 && ((m >> (low + bits)) & 1)) ++bits;
    shift = low + std::max(0, bits - 8);
    const uint32_t top = (1u << std::min(bits, 8)) - 1;
    for (uint32_t v = 0; v <= top; ++v) scale[v] = uint8_t((v * 255 + top / 2) / top);
  }
  uint32_t Of(uint32_t pixel) const { return scale[((pixel & mask) >> shift) & 0xff]; }
};

// Converts rows of the server's pixels into 0xffRRGGBB with the visual's masks.
class PixelConverter {
 public:
  explicit PixelConverter(const PixelLayout& layout)
      : layout_(layout), red_(layout.red), green_(layout.green), blue_(layout.blue) {}

  void Rows(const uint8_t* data, std::size_t stride, int rows, QImage& image, int firstRow) const {
    const int width = image.width();
    for (int y = 0; y < rows; ++y) {
      const uint8_t* p = data + std::size_t(y) * stride;
      auto* out = reinterpret_cast<QRgb*>(image.scanLine(firstRow + y));
      for (int i = 0; i < width; ++i) out[i] = Convert(Pixel(p, i));
    }
  }

 private:
  uint32_t Pixel(const uint8_t* row, int i) const {
    const bool msb = layout_.msbFirst;
    switch (layout_.bitsPerPixel) {
      case 16: {
        const uint8_t* p = row + 2 * std::size_t(i);
        return msb ? uint32_t(p[0]) << 8 | p[1] : uint32_t(p[1]) << 8 | p[0];
      }
      case 24: {
        const uint8_t* p = row + 3 * std::size_t(i);
        return msb ? uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]
                   : uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      }
      default: {
        const uint8_t* p = row + 4 * std::size_t(i);
        return msb ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                   : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      }
    }
  }
  QRgb Convert(uint32_t v) const { return 0xff000000u | red_.Of(v) << 16 | green_.Of(v) << 8 | blue_.Of(v); }

  PixelLayout layout_;
  ChannelTo8 red_, green_, blue_;
};

// The screen through MIT-SHM. With the server's pixels as 0x??RRGGBB the
// picture is the segment itself, held until the picture goes; otherwise the
// segment is converted into a picture of its own and free again at once.
QImage GrabShared(const Connection& x, const PixelLayout& layout, int width, int height) {
  SegmentPool& pool = Pool();
  if (pool.failed) return {};
  const std::size_t stride = layout.Stride(width);
  const std::size_t size = stride * height;
  SharedSegment* s = TakeSegment(x, size);
  if (!s) {
    pool.failed = true;
    return {};
  }
  xcb_generic_error_t* error = nullptr;
  Reply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
      x.c, xcb_shm_get_image(x.c, x.root, 0, 0, width, height, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, s->seg, 0),
      &error));
  std::free(error);
  if (!r || r->size < size) {
    s->busy = false;
    pool.failed = true;
    return {};
  }
  if (layout.Native()) {
    // The top byte of a depth-24 pixel is left as the server has it; every
    // reader of the picture (the preview's scaling, the save, Qt's encoders
    // for other programs) takes the picture as opaque.
    QImage image(static_cast<const uchar*>(s->address), width, height, qsizetype(stride),
                 QImage::Format_RGB32, GiveBackSegment, s);
    if (image.isNull()) s->busy = false;
    return image;
  }
  QImage image(width, height, QImage::Format_RGB32);
  if (!image.isNull())
    PixelConverter(layout).Rows(static_cast<const uint8_t*>(s->address), stride, height, image, 0);
  s->busy = false;
  return image;
}

// GetImage in bands of rows, each reply within what the server sends at once.
QImage GrabPlain(const Connection& x, const PixelLayout& layout, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) return {};
  const std::size_t stride = layout.Stride(width);
  const std::size_t maxBytes = std::size_t(xcb_get_maximum_request_length(x.c)) * 4;
  const int band = std::max<int>(1, std::min<std::size_t>(height, maxBytes / stride));
  const PixelConverter converter(layout);
  for (int y = 0; y < height; y += band) {
    const int rows = std::min(band, height - y);
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(
        x.c, xcb_get_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, x.root, 0, y, width, rows, ~0u), &error));
    std::free(error);
    if (!r || std::size_t(xcb_get_image_data_length(r.p)) < stride * rows) return {};
    if (layout.Native()) {
      for (int i = 0; i < rows; ++i)
        std::memcpy(image.scanLine(y + i), xcb_get_image_data(r.p) + i * stride, std::size_t(width) * 4);
    } else {
      converter.Rows(xcb_get_image_data(r.p), stride, rows, image, y);
    }
  }
  return image;
}

}  // namespace

QImage GrabScreen() {
  const Connection* x = X();
  if (!x) return {};
  Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(x->c, xcb_get_geometry(x->c, x->root), nullptr));
  if (!geometry || geometry->width == 0 || geometry->height == 0) return {};
  const std::optional<PixelLayout> layout = RootLayout(*x, geometry->depth);
  if (!layout) return {};
  const int width = geometry->width;
  const int height = geometry->height;
  QImage image = GrabShared(*x, *layout, width, height);
  if (image.isNull()) image = GrabPlain(*x, *layout, width, height);
  return image;
}

}  // namespace platform::x11
