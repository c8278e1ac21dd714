// The figures measured inside one process, on the real desktop (an X display
// and Qt's xcb platform), with the program's own windows and files:
//
//   shot       PrintScreen press to the preview holding the picture, beside a
//              raw MIT-SHM grab of the root window and QScreen::grabWindow
//   save       the camera window's save of a full-HD shot, beside one write()
//              of the same number of bytes into the same folder (and the
//              picture file's write alone, the save's main part)
//   page       Next page onto eight full-HD photos until painted, beside
//              reading the eight files and Qt's own load-and-scale of them
//              (and the decode of the eight thumbnails alone)
//   catalogue  reading and rewriting catalogues of 1,000 and 10,000 rows
//
// The program folder is this executable's folder, as for the program itself:
// bench_driver runs a copy of it in a temporary folder beside camera.bmp and
// blunk.bmp. With --prepare-album FOLDER COUNT it only writes a program
// folder's settings, catalogue and COUNT full-HD photos, for the driver's
// whole-process figures.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "album/Form4.h"
#include "camera/Bitmap.h"
#include "camera/Files.h"
#include "camera/Form1.h"
#include "platform/DesktopPlatform.h"
#include "platform/Platform.h"

using platform::Sys;

namespace {

constexpr int kPhotoWidth = 1920;
constexpr int kPhotoHeight = 1080;
constexpr int kPagePhotos = 8;
// The album's photo frame in pixels (2115 x 2715 twips at 15 twips a pixel).
const QSize kFrame(141, 181);
// The photos the page figures show: rows 8 to 15, the album's second page.
constexpr int kFirstPagePhoto = 8;
// Photo numbers the save figure writes; far above any other row used here.
constexpr int kFirstSaveNumber = 1000;

// A full-HD picture with detail everywhere, as a screen shot has.
QImage PhotoImage(int seed) {
  QImage image(kPhotoWidth, kPhotoHeight, QImage::Format_RGB32);
  for (int y = 0; y < kPhotoHeight; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < kPhotoWidth; ++x)
      line[x] = qRgb((x * 7 + seed * 31) & 0xFF, (y * 5 + seed * 17) & 0xFF, ((x ^ y) + seed) & 0xFF);
  }
  return image;
}

QString PhotoName(int number) { return QStringLiteral("pic%1.pal").arg(number); }
QString AlbumPath(const QString& name) { return ProgramPath(kAlbumFolderPath) + name; }

void RemoveFile(const QString& path) { ::unlink(QFile::encodeName(path).constData()); }

std::vector<AlbumEntry> CatalogueRows(int count) {
  std::vector<AlbumEntry> rows;
  rows.reserve(size_t(count));
  for (int r = 0; r < count; ++r)
    rows.push_back({PhotoName(r), QStringLiteral("2026/05/%1").arg(r % 28 + 1, 2, 10, QLatin1Char('0')),
                    r % 3 == 0 ? QString() : QStringLiteral("旅行の写真 その%1").arg(r)});
  return rows;
}

std::vector<QString> PagePhotoPaths() {
  std::vector<QString> paths;
  for (int i = 0; i < kPagePhotos; ++i) paths.push_back(AlbumPath(PhotoName(kFirstPagePhoto + i)));
  return paths;
}

// Runs the event loop until nothing is left to do for a moment: paints
// and the window manager's answers settle between figures.
void Settle(int millis = 50) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < millis) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

Form1* Camera() { return forms::Loaded<Form1>(); }

// ---- shot ----------------------------------------------------------------------

// What the shot does from the key press to the preview holding the picture:
// the press (the screen grab onto the clipboard), the one pass of the event
// loop before the read, the clipboard read, and the preview's setting.
void BM_Shot_PressToPreview(benchmark::State& state) {
  Form1* form = Camera();
  auto& sys = Sys();
  for (auto _ : state) {
    sys.KeybdEvent(platform::VK_SNAPSHOT, 0, 0, 0);
    sys.DoEvents();
    form->Picture1->SetPicture(sys.ClipboardImage());
  }
  if (form->Picture1->picture().size() != QSize(kPhotoWidth, kPhotoHeight))
    state.SkipWithError("the preview does not hold a picture of the screen");
  sys.ClipboardClear();
  Settle();
}

// The limit: the server copies the root window into a segment both share,
// and nothing else happens.
class RawGrab {
 public:
  RawGrab() {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    root_ = screen->root;
    width_ = screen->width_in_pixels;
    height_ = screen->height_in_pixels;
    const size_t size = size_t(width_) * height_ * 4;
    const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0) return;
    address_ = shmat(id, nullptr, 0);
    seg_ = xcb_generate_id(c_);
    xcb_generic_error_t* error = xcb_request_check(c_, xcb_shm_attach_checked(c_, seg_, id, 0));
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
      std::free(error);
      return;
    }
    ok_ = address_ != reinterpret_cast<void*>(-1);
  }
  ~RawGrab() {
    if (ok_) xcb_shm_detach(c_, seg_);
    if (address_ && address_ != reinterpret_cast<void*>(-1)) shmdt(address_);
    xcb_disconnect(c_);
  }
  bool ok() const { return ok_; }
  bool Grab() {
    xcb_shm_get_image_reply_t* r = xcb_shm_get_image_reply(
        c_, xcb_shm_get_image(c_, root_, 0, 0, width_, height_, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg_, 0),
        nullptr);
    const bool got = r != nullptr;
    std::free(r);
    benchmark::DoNotOptimize(address_);
    return got;
  }

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  uint16_t width_ = 0, height_ = 0;
  xcb_shm_seg_t seg_ = 0;
  void* address_ = nullptr;
  bool ok_ = false;
};

void BM_Shot_RawShmGrab(benchmark::State& state) {
  RawGrab grab;
  if (!grab.ok()) return state.SkipWithError("no MIT-SHM on this display");
  for (auto _ : state) {
    if (!grab.Grab()) return state.SkipWithError("the shared-memory grab failed");
  }
}

// The naive way: Qt's own grab of the whole screen.
void BM_Shot_QScreenGrabWindow(benchmark::State& state) {
  QScreen* screen = QGuiApplication::primaryScreen();
  for (auto _ : state) {
    QPixmap picture = screen->grabWindow(0);
    benchmark::DoNotOptimize(picture);
  }
}

// ---- save -----------------------------------------------------------------------

// The camera window's save of a full-HD shot: the picture file and its
// catalogue row, with everything the save does around them (its one pass of
// the event loop, the status line, the preview's camera picture).
void BM_Save_CameraSave(benchmark::State& state) {
  Form1* form = Camera();
  // A shot as the press makes it, in the picture format the screen grab gives.
  auto& sys = Sys();
  sys.KeybdEvent(platform::VK_SNAPSHOT, 0, 0, 0);
  sys.DoEvents();
  const QImage shot = sys.ClipboardImage();
  sys.ClipboardClear();
  if (shot.size() != QSize(kPhotoWidth, kPhotoHeight)) return state.SkipWithError("no full-HD shot");
  SharedState.PhotoCount = kFirstSaveNumber;
  int written = -1;
  for (auto _ : state) {
    state.PauseTiming();
    if (written >= 0) RemoveFile(AlbumPath(PhotoName(written)));
    form->Picture1->SetPicture(shot);
    form->ShotUnsaved = 1;
    form->Command2->setEnabled(true);
    sys.DoEvents();  // the preview's repaint is the shot's, not the save's
    written = SharedState.PhotoCount;
    state.ResumeTiming();
    form->Command2_Click();
  }
  const bool saved = form->ShotUnsaved == 0 && QFile::exists(AlbumPath(PhotoName(written)));
  if (written >= 0) RemoveFile(AlbumPath(PhotoName(written)));
  if (!saved) state.SkipWithError("the save did not complete");
}

// The part of the save that writes the picture file.
void BM_Save_BitmapFile(benchmark::State& state) {
  auto& sys = Sys();
  sys.KeybdEvent(platform::VK_SNAPSHOT, 0, 0, 0);
  sys.DoEvents();
  const QImage shot = sys.ClipboardImage();
  sys.ClipboardClear();
  const QString path = AlbumPath(QStringLiteral("only.bmp"));
  for (auto _ : state) {
    state.PauseTiming();
    RemoveFile(path);
    state.ResumeTiming();
    WriteBitmapFile(path, shot);
  }
}

// One write() of as many bytes as the saved picture file holds, into a new
// file in the same folder.
void BM_Save_PlainWrite(benchmark::State& state) {
  const qint64 bytes = 54 + qint64(kPhotoWidth) * 3 * kPhotoHeight;
  std::vector<char> data(size_t(bytes), 'x');
  const QByteArray path = QFile::encodeName(AlbumPath(QStringLiteral("plain.bin")));
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(path.constData());
    state.ResumeTiming();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, data.data(), data.size()) != bytes) return state.SkipWithError("write failed");
    ::close(fd);
  }
  ::unlink(path.constData());
}

// ---- page -----------------------------------------------------------------------

// Next page from the first page onto the second, whose eight rows are
// full-HD photos, until the window has painted it.
void BM_Page_NextPage(benchmark::State& state) {
  Form4* album = forms::Loaded<Form4>();
  if (!album) return state.SkipWithError("the album window is not loaded");
  for (auto _ : state) {
    state.PauseTiming();
    SharedState.PhotoCount = 2 * kPagePhotos;
    AppSettings.AlbumPage = 0;
    album->FirstRow = 0;
    Sys().DoEvents();
    state.ResumeTiming();
    album->Image3_Click();
    album->repaint();
  }
  if (AppSettings.AlbumPage != 1 || !album->Image1[0]->HasPicture())
    state.SkipWithError("the second page does not show its photos");
}
// The part of the page fill that decodes the eight photos into their frames.
void BM_Page_DecodeEightThumbnails(benchmark::State& state) {
  const std::vector<QString> paths = PagePhotoPaths();
  for (auto _ : state) {
    for (const QString& path : paths) {
      QImage thumbnail = LoadPictureFile(path, kFrame);
      if (thumbnail.isNull()) return state.SkipWithError("a photo did not load");
      benchmark::DoNotOptimize(thumbnail);
    }
  }
}

// The limit: the eight files' bytes read into memory.
void BM_Page_ReadEightFiles(benchmark::State& state) {
  const std::vector<QString> paths = PagePhotoPaths();
  std::vector<char> buffer(size_t(8) << 20);
  for (auto _ : state) {
    for (const QString& path : paths) {
      const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return state.SkipWithError("a photo is missing");
      ssize_t n;
      while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) benchmark::DoNotOptimize(buffer.data());
      ::close(fd);
    }
  }
}

// The plain Qt way: load each photo whole, then scale it to its frame.
void BM_Page_QtLoadAndScale(benchmark::State& state) {
  const std::vector<QString> paths = PagePhotoPaths();
  for (auto _ : state) {
    for (const QString& path : paths) {
      QImage photo(path, "BMP");
      if (photo.isNull()) return state.SkipWithError("Qt did not load a photo");
      QImage thumbnail = photo.scaled(kFrame, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      benchmark::DoNotOptimize(thumbnail);
    }
  }
}

// ---- catalogue ------------------------------------------------------------------

void BM_Catalogue_Read(benchmark::State& state) {
  RewriteCatalogue(CatalogueRows(int(state.range(0))));
  std::vector<AlbumEntry> rows;
  for (auto _ : state) {
    ReadCatalogue(rows);
    benchmark::DoNotOptimize(rows.data());
  }
  if (rows.size() != size_t(state.range(0))) state.SkipWithError("rows missing");
}

void BM_Catalogue_Rewrite(benchmark::State& state) {
  const std::vector<AlbumEntry> rows = CatalogueRows(int(state.range(0)));
  for (auto _ : state) RewriteCatalogue(rows);
}

void Register() {
  auto add = [](const char* name, void (*fn)(benchmark::State&)) {
    return benchmark::RegisterBenchmark(name, fn)->UseRealTime()->Unit(benchmark::kMillisecond);
  };
  add("shot/press_to_preview", BM_Shot_PressToPreview);
  add("shot/raw_shm_grab", BM_Shot_RawShmGrab);
  add("shot/qscreen_grabwindow", BM_Shot_QScreenGrabWindow);
  add("save/camera_save", BM_Save_CameraSave);
  add("save/plain_write", BM_Save_PlainWrite);
  add("save/bitmap_file", BM_Save_BitmapFile);
  add("page/next_page", BM_Page_NextPage);
  add("page/decode_eight_thumbnails", BM_Page_DecodeEightThumbnails);
  add("page/read_eight_files", BM_Page_ReadEightFiles);
  add("page/qt_load_and_scale", BM_Page_QtLoadAndScale);
  add("catalogue/read", BM_Catalogue_Read)->Arg(1000)->Arg(10000);
  add("catalogue/rewrite", BM_Catalogue_Rewrite)->Arg(1000)->Arg(10000);
}

// ---- fixtures -------------------------------------------------------------------

void WritePhotos(int first, int count) {
  QDir().mkpath(ProgramPath(kAlbumFolder));
  // Written afresh: a save never replaces a photo.
  for (int i = 0; i < count; ++i) {
    RemoveFile(AlbumPath(PhotoName(first + i)));
    WriteBitmapFile(AlbumPath(PhotoName(first + i)), PhotoImage(first + i));
  }
}

// The program's files for an album of `count` full-HD photos on page 0.
void WriteAlbum(int count) {
  AppSettings = {};
  AppSettings.SavedCount = int16_t(count);
  AppSettings.CameraLeft = 12180;
  AppSettings.CameraTop = 5100;
  AppSettings.AlbumLeft = 600;
  AppSettings.AlbumTop = 450;
  AppSettings.VersionLeft = 1110;
  AppSettings.VersionTop = 1170;
  AppSettings.AlbumPage = 0;
  WriteSettings();
  RewriteCatalogue(CatalogueRows(count));
  WritePhotos(0, count);
}

// The real desktop in a folder of the caller's choosing.
class FolderPlatform : public platform::DesktopPlatform {
 public:
  explicit FolderPlatform(QString folder) : folder_(std::move(folder)) {}
  QString ProgramFolder() override { return folder_; }

 private:
  QString folder_;
};

int PrepareAlbum(const char* folder, const char* count) {
  platform::SetPlatform(std::make_unique<FolderPlatform>(QDir(QString::fromLocal8Bit(folder)).absolutePath()));
  try {
    WriteAlbum(std::atoi(count));
  } catch (const platform::Failure& failure) {
    std::fprintf(stderr, "preparing the album failed: error %d\n", failure.number);
    return 1;
  }
  return 0;
}

bool Exposed(QWidget* window) {
  QElapsedTimer timer;
  timer.start();
  while (!(window->windowHandle() && window->windowHandle()->isExposed()) && timer.elapsed() < 10000)
    Settle(10);
  return window->windowHandle() && window->windowHandle()->isExposed();
}

// The camera window shown as the program shows it, the page photos in the
// album folder and, with the album window, that window on its first page.
bool SetUp() {
  if (!QFile::exists(ProgramPath(kCameraPicture))) {
    std::fprintf(stderr, "camera.bmp must lie beside the benchmark program\n");
    return false;
  }
  try {
    QFile::remove(ProgramPath(kSettingsFile));
    QFile::remove(ProgramPath(kCatalogueFile));
    WritePhotos(kFirstPagePhoto, kPagePhotos);
  } catch (const platform::Failure& failure) {
    std::fprintf(stderr, "writing the photos failed: error %d\n", failure.number);
    return false;
  }
  forms::RunHandler([] { forms::Show<Form1>(); });
  if (!Camera() || !Exposed(Camera())) {
    std::fprintf(stderr, "the camera window did not show\n");
    return false;
  }
  // Sixteen rows: the first page's photos are missing (empty frames), the
  // second page's are the eight full-HD photos.
  RewriteCatalogue(CatalogueRows(2 * kPagePhotos));
  SharedState.PhotoCount = 2 * kPagePhotos;
  AppSettings.AlbumPage = 0;
  forms::RunHandler([] { forms::Show<Form4>(); });
  if (!forms::Loaded<Form4>() || !Exposed(forms::Loaded<Form4>())) {
    std::fprintf(stderr, "the album window did not show\n");
    return false;
  }
  Settle(300);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--prepare-album") == 0) return PrepareAlbum(argv[2], argv[3]);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("somorina"));
  platform::SetupApplication();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Register();
  if (!SetUp()) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The windows stay as they are: no unload runs, nothing more is written.
  std::fflush(nullptr);
  ::_exit(0);
}
