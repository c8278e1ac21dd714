// The figures measured inside one process, on the real desktop (an X display
// and Qt's xcb platform, with openbox), with the program's own windows and
// files. Each times the user's action whole:
//
//   shot       the click on 撮影 (its handler) until 保存 is enabled, both
//              activations included, with a Qt subject window titled トゥル
//              (tests/fixtures/subject_window) standing partly under the camera
//              window; beside it the limits under the same pause between runs:
//              a raw MIT-SHM grab of the root, the two activations' own X round
//              trips done by hand, and QScreen::grabWindow
//   screen     the shot and the save as a user does them, whole screen to a
//              file, beside whole processes of import, xwd and scrot
//   save       the click on 保存 until the row is in the catalogue of 10,000
//              rows, the photos kept; beside it write() + fdatasync of the same
//              bytes (picture and row) and the picture file's write alone
//   album      the menu item アルバム表示 until the first page is painted, with
//              1,000 and 32,000 rows, warm and cold (the page cache dropped
//              before each run where the system permits it)
//   page       Next page onto eight full-HD photos until painted, beside
//              reading the eight files and Qt's own load-and-scale of them
//              (and the decode of the eight thumbnails alone)
//   catalogue  reading and rewriting catalogues of 1,000 and 10,000 rows (the
//              rewrite's fdatasync on both sides)
//
// The program folder is this executable's folder, as for the program itself:
// bench_driver runs a copy of it in a temporary folder beside camera.bmp and
// blunk.bmp; SOMORINA_BENCH_SUBJECT names the subject window's program. With
// --prepare-album FOLDER ROWS [PHOTOS] it only writes a program folder's
// settings, a catalogue of ROWS rows and the first PHOTOS (default ROWS)
// full-HD photos, for the driver's whole-process figures.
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
#include <QProcess>
#include <QScreen>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../tests/support/XAtom.h"
#include "album/Form4.h"
#include "camera/Form1.h"
#include "platform/Clipboard.h"
#include "platform/DesktopPlatform.h"
#include "platform/Platform.h"
#include "platform/Screen.h"
#include "shared/Shared.h"
#include "store/Bitmap.h"
#include "store/Catalogue.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/Text.h"

using platform::CurrentDesktop;

namespace {

constexpr int kPhotoWidth = 1920;
constexpr int kPhotoHeight = 1080;
constexpr int kPagePhotos = 8;
// The album's photo frame in pixels (2115 x 2715 twips at 15 twips a pixel).
const QSize kFrame(141, 181);
// The photos the page figures show: rows 8 to 15, the album's second page.
constexpr int kFirstPagePhoto = 8;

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
    // Windows unloaded outside an event loop go here, as the program's event
    // loop would delete them, with the pictures they hold.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

Form1* Camera() { return forms::Loaded<Form1>(); }

// ---- conditions ------------------------------------------------------------------

// The pause before each timed run of the shot's figures and their limits, so
// that each finds the caches as a user's click does, not hot from the run
// before.
constexpr int kPauseMs = 150;
// Timed runs a repetition for the figures with a pause (each run a user's
// action).
constexpr int kActionRuns = 3;

void Pause(benchmark::State& state) {
  state.PauseTiming();
  Settle(kPauseMs);
  state.ResumeTiming();
}

Form1* EnsureCamera() {
  if (!Camera()) {
    forms::RunHandler([] { forms::Show<Form1>(); });
    Settle(300);
  }
  return Camera();
}

Form4* EnsureAlbum() {
  if (!forms::Loaded<Form4>()) {
    forms::RunHandler([] { forms::Show<Form4>(); });
    Settle(300);
  }
  return forms::Loaded<Form4>();
}

// ---- the subject ------------------------------------------------------------------

// The Qt subject window titled トゥル, standing partly under the camera window
// (which the program places in the middle of the screen).
class Subject {
 public:
  bool Start() {
    const char* program = std::getenv("SOMORINA_BENCH_SUBJECT");
    if (!program || !*program) return false;
    process_.setProgram(QString::fromLocal8Bit(program));
    process_.setArguments({QStringLiteral("--geometry"), QStringLiteral("640x480+560+260")});
    process_.start();
    if (!process_.waitForStarted(10000)) return false;
    QElapsedTimer t;
    t.start();
    while (!process_.canReadLine() && t.elapsed() < 20000) {
      process_.waitForReadyRead(50);
      Settle(1);
    }
    return process_.readLine().startsWith("ready");
  }
  ~Subject() {
    process_.kill();
    process_.waitForFinished(2000);
  }

 private:
  QProcess process_;
};

// ---- shot ----------------------------------------------------------------------

// The click on 撮影 until 保存 is enabled: both activations, the key press,
// the clipboard and the preview.
void BM_Shot_ClickToSaveEnabled(benchmark::State& state) {
  Form1* form = EnsureCamera();
  if (!form) return state.SkipWithError("no camera window");
  for (auto _ : state) {
    state.PauseTiming();
    form->Command2->setEnabled(false);
    Settle(kPauseMs);
    state.ResumeTiming();
    form->Command1_Click();
    if (!form->Command2->isEnabled()) return state.SkipWithError("the shot did not complete");
  }
  form->ShotUnsaved = false;
  form->Command2->setEnabled(false);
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
    Pause(state);
    if (!grab.Grab()) return state.SkipWithError("the shared-memory grab failed");
  }
}

// The activations' limit: on a connection of its own, ask the manager to
// activate the subject and wait for the root's property changes that say it
// is active and on top; then the same for the camera window. Only the X
// round trips and the manager's work remain.
class RawActivation {
 public:
  RawActivation() {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    active_ = Atom("_NET_ACTIVE_WINDOW");
    stacking_ = Atom("_NET_CLIENT_LIST_STACKING");
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }
  ~RawActivation() { xcb_disconnect(c_); }

  // The managed client whose title is `title` (exact), from the stacking list.
  xcb_window_t Find(const QString& title) {
    const xcb_atom_t netName = Atom("_NET_WM_NAME");
    for (uint32_t w : Cardinals(stacking_)) {
      xcb_get_property_reply_t* r = xcb_get_property_reply(
          c_, xcb_get_property(c_, 0, w, netName, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
      const bool match = r && QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r)),
                                                xcb_get_property_value_length(r)) == title;
      std::free(r);
      if (match) return w;
    }
    return XCB_NONE;
  }

  bool Activate(xcb_window_t w) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = active_;
    event.data.data32[0] = 2;
    xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c_);
    auto done = [&] {
      const std::vector<uint32_t> a = Cardinals(active_), s = Cardinals(stacking_);
      return !a.empty() && a[0] == w && !s.empty() && s.back() == w;
    };
    QElapsedTimer t;
    t.start();
    while (!done()) {
      if (t.elapsed() > 1000) return false;
      xcb_generic_event_t* e = xcb_wait_for_event(c_);
      std::free(e);
      while ((e = xcb_poll_for_event(c_))) std::free(e);
    }
    return true;
  }

 private:
  xcb_atom_t Atom(const char* name) { return InternAtom(c_, name); }
  std::vector<uint32_t> Cardinals(xcb_atom_t property) {
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, root_, property, XCB_ATOM_ANY, 0, 4096), nullptr);
    std::vector<uint32_t> v;
    if (r && r->format == 32) {
      const auto* p = static_cast<const uint32_t*>(xcb_get_property_value(r));
      v.assign(p, p + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    return v;
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  xcb_atom_t active_ = XCB_NONE, stacking_ = XCB_NONE;
};

void BM_Shot_RawActivations(benchmark::State& state) {
  if (!EnsureCamera()) return state.SkipWithError("no camera window");
  RawActivation x;
  const xcb_window_t subject = x.Find(QStringLiteral("トゥル"));
  const xcb_window_t camera = x.Find(QStringLiteral("ソモリナ"));
  if (!subject || !camera) return state.SkipWithError("no subject or camera window");
  for (auto _ : state) {
    Pause(state);
    if (!x.Activate(subject) || !x.Activate(camera)) return state.SkipWithError("an activation did not come");
  }
  Settle();
}

// The naive way: Qt's own grab of the whole screen.
void BM_Shot_QScreenGrabWindow(benchmark::State& state) {
  QScreen* screen = QGuiApplication::primaryScreen();
  for (auto _ : state) {
    Pause(state);
    QPixmap picture = screen->grabWindow(0);
    benchmark::DoNotOptimize(picture);
  }
}

// ---- screen to a file ---------------------------------------------------------------

// The photo numbers the save figures write, kept between runs: far above any
// other row used here.
int nextPhoto = 20000;

// The shot and the save as a user does them: 撮影, then 保存.
void BM_Screen_ShotAndSave(benchmark::State& state) {
  Form1* form = EnsureCamera();
  if (!form) return state.SkipWithError("no camera window");
  for (auto _ : state) {
    state.PauseTiming();
    SharedState.PhotoCount = int16_t(nextPhoto++);
    Settle(kPauseMs);
    state.ResumeTiming();
    form->Command1_Click();
    form->Command2_Click();
    if (form->ShotUnsaved) return state.SkipWithError("the save did not complete");
  }
  Settle();
}

// A peer's whole process, from its start until it has written its file.
void RunPeer(benchmark::State& state, const QString& program, const QStringList& args) {
  for (auto _ : state) {
    Pause(state);
    QProcess peer;
    peer.setProgram(program);
    peer.setArguments(args);
    peer.setStandardOutputFile(QProcess::nullDevice());
    peer.setStandardErrorFile(QProcess::nullDevice());
    peer.start();
    if (!peer.waitForFinished(30000) || peer.exitStatus() != QProcess::NormalExit || peer.exitCode() != 0)
      return state.SkipWithError((program + " failed").toStdString().c_str());
  }
}

void BM_Screen_Import(benchmark::State& state) {
  RunPeer(state, QStringLiteral("import"),
          {QStringLiteral("-window"), QStringLiteral("root"), AlbumPath("import.bmp")});
}
void BM_Screen_Xwd(benchmark::State& state) {
  RunPeer(
      state, QStringLiteral("xwd"),
      {QStringLiteral("-root"), QStringLiteral("-silent"), QStringLiteral("-out"), AlbumPath("root.xwd")});
}
void BM_Screen_Scrot(benchmark::State& state) {
  RunPeer(state, QStringLiteral("scrot"), {QStringLiteral("-o"), AlbumPath("scrot.png")});
}

// ---- save -----------------------------------------------------------------------

constexpr int kSaveCatalogueRows = 10000;

// A shot as the press makes it, in the picture format the screen grab gives.
QImage Shot() {
  platform::CurrentScreen().PressPrintScreen();
  CurrentDesktop().DoEvents();
  auto& clipboard = platform::CurrentClipboard();
  const QImage shot = clipboard.Image();
  clipboard.Clear();
  return shot;
}

// The click on 保存 of a full-HD shot until its row is in the catalogue of
// 10,000 rows, with everything the save does around the picture and the row
// (its one pass of the event loop, the status line, the preview's camera
// picture). The photos stay, as a user's do.
void BM_Save_ClickToRow(benchmark::State& state) {
  Form1* form = EnsureCamera();
  if (!form) return state.SkipWithError("no camera window");
  const QImage shot = Shot();
  if (shot.size() != QSize(kPhotoWidth, kPhotoHeight)) return state.SkipWithError("no full-HD shot");
  RewriteCatalogue(CatalogueRows(kSaveCatalogueRows));
  for (auto _ : state) {
    state.PauseTiming();
    form->Picture1->SetPicture(shot);
    form->ShotUnsaved = true;
    form->Command2->setEnabled(true);
    SharedState.PhotoCount = int16_t(nextPhoto++);
    Settle(20);  // the preview's repaint is the shot's, not the save's
    state.ResumeTiming();
    form->Command2_Click();
    if (form->ShotUnsaved) return state.SkipWithError("the save did not complete");
  }
}

// The limit: write() + fdatasync of as many bytes as the picture file holds,
// into a new file in the album folder, and of one row's bytes appended to a
// file of the catalogue's size; range(0) 0 leaves both fdatasyncs out, for a
// save that does not sync.
void BM_Save_WriteAndSync(benchmark::State& state) {
  const bool sync = state.range(0) != 0;
  const qint64 bytes = 54 + qint64(kPhotoWidth) * 3 * kPhotoHeight;
  std::vector<char> data(size_t(bytes), 'x');
  const QByteArray row("\"pic20000.pal\",\"2026/12/29\",\"\"\r\n");
  const QByteArray rowsPath = QFile::encodeName(AlbumPath(QStringLiteral("rows.bin")));
  {
    QFile rows(QString::fromLocal8Bit(rowsPath));
    if (!rows.open(QIODevice::WriteOnly | QIODevice::Truncate)) return state.SkipWithError("no rows file");
    rows.write(QByteArray(kSaveCatalogueRows * 40, 'r'));
  }
  int n = 0;
  for (auto _ : state) {
    const QByteArray path = QFile::encodeName(AlbumPath(QStringLiteral("plain%1.bin").arg(n++)));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, data.data(), data.size()) != bytes || (sync && ::fdatasync(fd) != 0))
      return state.SkipWithError("write failed");
    ::close(fd);
    const int rfd = ::open(rowsPath.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (rfd < 0 || ::write(rfd, row.constData(), size_t(row.size())) != row.size() ||
        (sync && ::fdatasync(rfd) != 0))
      return state.SkipWithError("append failed");
    ::close(rfd);
  }
  for (int i = 0; i < n; ++i) RemoveFile(AlbumPath(QStringLiteral("plain%1.bin").arg(i)));
}

// The part of the save that writes the picture file.
void BM_Save_BitmapFile(benchmark::State& state) {
  const QImage shot = Shot();
  const QString path = AlbumPath(QStringLiteral("only.bmp"));
  for (auto _ : state) {
    state.PauseTiming();
    RemoveFile(path);
    state.ResumeTiming();
    WriteBitmapFile(path, shot);
  }
}

// ---- page -----------------------------------------------------------------------

// Next page from the first page onto the second, whose eight rows are
// full-HD photos, until the window has painted it.
void BM_Page_NextPage(benchmark::State& state) {
  SharedState.PhotoCount = 2 * kPagePhotos;
  Form4* album = EnsureAlbum();
  if (!album) return state.SkipWithError("the album window is not loaded");
  for (auto _ : state) {
    state.PauseTiming();
    SharedState.PhotoCount = 2 * kPagePhotos;
    AppSettings.AlbumPage = 0;
    album->FirstRow = 0;
    CurrentDesktop().DoEvents();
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

// ---- album ----------------------------------------------------------------------

// Empties the page cache: the catalogue and the photos come from the disk.
// False where the system does not permit it.
bool DropCaches() {
  ::sync();
  const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool done = ::write(fd, "3\n", 2) == 2;
  ::close(fd);
  return done;
}

// The menu item アルバム表示 until the album's first page is painted, with a
// catalogue of range(0) rows whose first page holds eight full-HD photos;
// range(1) 1 drops the page cache before each run.
void BM_Album_Open(benchmark::State& state) {
  const int rows = int(state.range(0));
  const bool cold = state.range(1) != 0;
  RewriteCatalogue(CatalogueRows(rows));
  bool dropped = true;
  for (auto _ : state) {
    state.PauseTiming();
    if (Form4* album = forms::Loaded<Form4>()) album->Image4_Click();  // back to the camera window
    Form1* camera = EnsureCamera();
    if (!camera) return state.SkipWithError("no camera window");
    camera->ShotUnsaved = false;
    SharedState.PhotoCount = int16_t(rows);
    AppSettings.AlbumPage = 0;
    Settle(50);
    if (cold) dropped = DropCaches() && dropped;
    state.ResumeTiming();
    camera->e_a_Click();
    Form4* album = forms::Loaded<Form4>();
    if (!album) return state.SkipWithError("the album did not open");
    album->repaint();
  }
  if (cold && !dropped) state.SetLabel("page cache not dropped: not permitted");
  Form4* album = forms::Loaded<Form4>();
  if (!album || !album->Image1[0]->HasPicture())
    state.SkipWithError("the first page does not show its photos");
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
  // A user's actions, each run after a pause.
  add("shot/click_to_save_enabled", BM_Shot_ClickToSaveEnabled)->Iterations(kActionRuns);
  add("shot/raw_shm_grab", BM_Shot_RawShmGrab)->Iterations(kActionRuns);
  add("shot/raw_activations", BM_Shot_RawActivations)->Iterations(kActionRuns);
  add("shot/qscreen_grabwindow", BM_Shot_QScreenGrabWindow)->Iterations(kActionRuns);
  add("screen/shot_and_save", BM_Screen_ShotAndSave)->Iterations(kActionRuns);
  add("screen/import", BM_Screen_Import)->Iterations(kActionRuns);
  add("screen/xwd", BM_Screen_Xwd)->Iterations(kActionRuns);
  add("screen/scrot", BM_Screen_Scrot)->Iterations(kActionRuns);
  add("save/click_to_row", BM_Save_ClickToRow)->Iterations(kActionRuns);
  add("save/write", BM_Save_WriteAndSync)->Arg(1)->Arg(0)->Iterations(kActionRuns);
  add("save/bitmap_file", BM_Save_BitmapFile)->Iterations(kActionRuns);
  add("album/open", BM_Album_Open)
      ->Args({1000, 0})
      ->Args({32000, 0})
      ->Args({1000, 1})
      ->Args({32000, 1})
      ->Iterations(kActionRuns);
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

// The program's files for an album of `count` rows on page 0, the first
// `photos` of them full-HD photos.
void WriteAlbum(int count, int photos) {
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
  WritePhotos(0, std::min(count, photos));
}

// The real desktop in a folder of the caller's choosing.
class FolderPlatform : public platform::DesktopPlatform {
 public:
  explicit FolderPlatform(QString folder) : folder_(std::move(folder)) {}
  QString ProgramFolder() override { return folder_; }

 private:
  QString folder_;
};

int PrepareAlbum(const char* folder, const char* count, const char* photos) {
  platform::InstallDesktop(
      std::make_shared<FolderPlatform>(QDir(QString::fromLocal8Bit(folder)).absolutePath()));
  try {
    WriteAlbum(std::atoi(count), photos ? std::atoi(photos) : std::atoi(count));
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
    // The album's first page (the album figures) and its second (the page figures).
    WritePhotos(0, 2 * kPagePhotos);
  } catch (const platform::Failure& failure) {
    std::fprintf(stderr, "writing the photos failed: error %d\n", failure.number);
    return false;
  }
  forms::RunHandler([] { forms::Show<Form1>(); });
  if (!Camera() || !Exposed(Camera())) {
    std::fprintf(stderr, "the camera window did not show\n");
    return false;
  }
  // Sixteen rows, all full-HD photos.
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
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--prepare-album") == 0)
    return PrepareAlbum(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("somorina"));
  platform::SetupApplication();
  // The real desktop, which gives the file layer the program folder.
  platform::InstallDesktop(std::make_shared<platform::DesktopPlatform>());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Register();
  if (!SetUp()) return 1;
  Subject subject;
  if (!subject.Start()) {
    std::fprintf(stderr, "the subject window did not start (SOMORINA_BENCH_SUBJECT)\n");
    return 1;
  }
  Settle(300);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The windows stay as they are: no unload runs, nothing more is written.
  std::fflush(nullptr);
  ::_exit(0);
}
