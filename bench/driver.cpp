// Runs every benchmark of the program side by side and prints one table of
// medians with their minimum and maximum, ratios and goals; the same numbers
// go into a JSON file.
//
//   bench_driver --build BUILD --out FILE [--repetitions N] [--runs N]
//
// BUILD is the release build folder (BUILD/program holds the program and its
// two pictures, BUILD/bench the benchmark programs and the subject window).
// DISPLAY names the X display to run on; bench/run starts a private one.
//
// The in-process figures come from somorina_bench (Google Benchmark, random
// interleaving of the repetitions; each repetition gives one value). The
// whole-process figures are measured here, from outside, alternating the
// program and the bare Qt window run by run so that both see the same
// machine:
//
//   start   from just before the process is spawned until its window (found by
//           its exact title) is mapped and holds painted pixels. The display
//           is started with a black root window (Xvfb -br) and Qt creates its
//           windows without a background (X shows what lies beneath until the
//           program draws), so the first pixel that is not black in the
//           window's area is the program's own first paint. The observer
//           polls the X server every millisecond on its own connection.
//   memory  peak resident memory (VmHWM of /proc/PID/status) once the window
//           has painted and the program has had a second to settle; for the
//           program, after a shot of the subject window, its save and then
//           the album window of 32,000 rows on its first page of eight
//           full-HD photos, all from the camera window's menu with xdotool.
//
// A ratio is printed only between sides measured under the same conditions.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/XAtom.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_driver: %s\n", what.c_str());
  std::exit(1);
}

void Note(const std::string& what) { std::fprintf(stderr, "bench: %s\n", what.c_str()); }

double Median(std::vector<double> values) {
  if (values.empty()) return std::nan("");
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A figure's spread over its runs: median, minimum and maximum.
struct Stats {
  double median = std::nan("");
  double min = std::nan("");
  double max = std::nan("");
};

Stats Spread(const std::vector<double>& values) {
  if (values.empty()) return {};
  return {Median(values), *std::min_element(values.begin(), values.end()),
          *std::max_element(values.begin(), values.end())};
}

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// ---- processes -------------------------------------------------------------------

// Starts a program with the driver's environment; its output goes to `log`
// (appended), its input is /dev/null.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& log,
            int stdoutFd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdoutFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) Fail("cannot start " + program + ": " + std::strerror(rc));
  return pid;
}

int WaitExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool Exited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

void KillAndReap(pid_t pid) {
  kill(pid, SIGKILL);
  WaitExit(pid);
}

int Run(const std::string& program, const std::vector<std::string>& args, const std::string& log) {
  return WaitExit(Spawn(program, args, log));
}

// The peak resident memory of a running process, in KiB.
long PeakResidentKiB(pid_t pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  }
  return -1;
}

// ---- the observer: windows and their pixels on the display -------------------------

class Observer {
 public:
  Observer() {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) Fail("cannot connect to the display " + Env("DISPLAY"));
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    netWmName_ = Atom("_NET_WM_NAME");
  }
  ~Observer() { xcb_disconnect(c_); }

  static std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
  }

  // A window titled exactly `title` (_NET_WM_NAME or WM_NAME, as UTF-8),
  // among the root's children and two levels into window-manager frames.
  xcb_window_t Find(const QString& title) { return Search(root_, title, 3); }

  // True when the window is viewable and some pixel of it is not black.
  bool Painted(xcb_window_t w) {
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    if (!viewable) return false;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
    if (!g) return false;
    const uint16_t width = g->width, height = g->height;
    std::free(g);
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, width, height, ~0u), nullptr);
    if (!image) return false;
    bool painted = false;
    const uint8_t* data = xcb_get_image_data(image);
    const int length = xcb_get_image_data_length(image);
    if (image->depth == 24 || image->depth == 32) {
      for (int i = 0; i + 3 < length && !painted; i += 4)
        painted = (data[i] | data[i + 1] | data[i + 2]) != 0;
    } else {
      for (int i = 0; i < length && !painted; ++i) painted = data[i] != 0;
    }
    std::free(image);
    return painted;
  }

  // Waits until a window titled `title` has painted, polling every
  // millisecond; gives the moment it was seen, or nothing when the process
  // ended or `limit` passed.
  std::optional<Clock::time_point> WaitPainted(const QString& title, pid_t pid, Clock::duration limit,
                                               xcb_window_t* found = nullptr) {
    const auto end = Clock::now() + limit;
    xcb_window_t w = XCB_NONE;
    while (Clock::now() < end) {
      if (w == XCB_NONE) w = Find(title);
      if (w != XCB_NONE && Painted(w)) {
        if (found) *found = w;
        return Clock::now();
      }
      if (Exited(pid)) return std::nullopt;
      std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
  }

 private:
  xcb_atom_t Atom(const char* name) { return InternAtom(c_, name); }

  QString Text(xcb_get_property_cookie_t cookie) {
    xcb_get_property_reply_t* r = xcb_get_property_reply(c_, cookie, nullptr);
    QString text;
    if (r && r->format == 8)
      text = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r)),
                               xcb_get_property_value_length(r));
    std::free(r);
    return text;
  }

  xcb_window_t Search(xcb_window_t parent, const QString& title, int depth) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, parent), nullptr);
    if (!tree) return XCB_NONE;
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    std::vector<xcb_window_t> children(kids, kids + xcb_query_tree_children_length(tree));
    std::free(tree);
    std::vector<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> cookies;
    for (xcb_window_t w : children)
      cookies.push_back({xcb_get_property(c_, 0, w, netWmName_, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                         xcb_get_property(c_, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256)});
    xcb_window_t match = XCB_NONE;
    for (size_t i = 0; i < children.size(); ++i) {
      const QString net = Text(cookies[i].first);
      const QString wm = Text(cookies[i].second);
      if (match == XCB_NONE && (net == title || wm == title)) match = children[i];
    }
    if (match != XCB_NONE || depth <= 1) return match;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      if (xcb_window_t w = Search(*it, title, depth - 1)) return w;
    }
    return XCB_NONE;
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  xcb_atom_t netWmName_ = XCB_NONE;
};

// ---- folders -------------------------------------------------------------------

void CopyFile(const QString& from, const QString& to) {
  QFile::remove(to);
  if (!QFile::copy(from, to)) Fail("cannot copy " + from.toStdString() + " to " + to.toStdString());
  QFile::setPermissions(to, QFile(from).permissions());
}

void CopyTree(const QString& from, const QString& to) {
  QDir().mkpath(to);
  const QDir source(from);
  for (const QFileInfo& entry :
       source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
    if (entry.isDir())
      CopyTree(entry.filePath(), to + QLatin1Char('/') + entry.fileName());
    else
      CopyFile(entry.filePath(), to + QLatin1Char('/') + entry.fileName());
  }
}

struct Paths {
  QString build;
  QString program() const { return build + QStringLiteral("/program/somorina"); }
  QString camera() const { return build + QStringLiteral("/program/camera.bmp"); }
  QString blank() const { return build + QStringLiteral("/program/blunk.bmp"); }
  QString bench() const { return build + QStringLiteral("/bench/somorina_bench"); }
  QString bare() const { return build + QStringLiteral("/bench/bare_window"); }
  QString subject() const { return build + QStringLiteral("/bench/bench_subject"); }
};

// A program folder: `exe` beside the two pictures, with the settings,
// a catalogue of `photos` rows and the first `fullPhotos` of them as photos
// (all of them when -1), as somorina_bench prepares them.
void MakeProgramFolder(const Paths& p, const QString& folder, const QString& exe, int photos,
                       const std::string& log, int fullPhotos = -1) {
  QDir().mkpath(folder);
  CopyFile(exe, folder + QLatin1Char('/') + QFileInfo(exe).fileName());
  CopyFile(p.camera(), folder + QStringLiteral("/camera.bmp"));
  CopyFile(p.blank(), folder + QStringLiteral("/blunk.bmp"));
  if (photos >= 0 && Run(p.bench().toStdString(),
                         {"--prepare-album", folder.toStdString(), std::to_string(photos),
                          std::to_string(fullPhotos < 0 ? photos : fullPhotos)},
                         log) != 0)
    Fail("preparing a program folder failed; see " + log);
}

// ---- the in-process figures --------------------------------------------------------

// The in-process figures.
struct BenchResults {
  std::map<std::string, Stats> ms;            // by name ("shot/raw_shm_grab", "album/open/32000/1")
  std::map<std::string, std::string> labels;  // what a benchmark says of its conditions
};

// Each repetition's mean time a run gives one value; the spread is over the
// repetitions.
BenchResults RunBenchmarks(const Paths& p, const QString& work, int repetitions, const std::string& log) {
  const QString folder = work + QStringLiteral("/inprocess");
  MakeProgramFolder(p, folder, p.bench(), -1, log);
  const QString json = work + QStringLiteral("/benchmarks.json");
  Note("in-process figures (Google Benchmark, " + std::to_string(repetitions) + " repetitions each)");
  setenv("SOMORINA_BENCH_SUBJECT", p.subject().toLocal8Bit().constData(), 1);
  const pid_t pid = Spawn((folder + QStringLiteral("/somorina_bench")).toStdString(),
                          {"--benchmark_repetitions=" + std::to_string(repetitions),
                           "--benchmark_enable_random_interleaving=true", "--benchmark_min_time=0.2",
                           "--benchmark_display_aggregates_only=true",
                           "--benchmark_out=" + json.toStdString(), "--benchmark_out_format=json"},
                          log, 2);
  if (WaitExit(pid) != 0) Fail("somorina_bench failed; see " + log);
  QFile file(json);
  if (!file.open(QIODevice::ReadOnly)) Fail("somorina_bench wrote no results");
  std::map<std::string, std::vector<double>> values;
  BenchResults results;
  const QJsonArray runs = QJsonDocument::fromJson(file.readAll()).object().value("benchmarks").toArray();
  for (const QJsonValue& v : runs) {
    const QJsonObject run = v.toObject();
    if (run.value("error_occurred").toBool())
      Fail("benchmark " + run.value("name").toString().toStdString() + ": " +
           run.value("error_message").toString().toStdString());
    if (run.value("run_type").toString() != "iteration") continue;
    const QString unit = run.value("time_unit").toString();
    const double scale = unit == "ns" ? 1e-6 : unit == "us" ? 1e-3 : unit == "s" ? 1e3 : 1.0;
    // The name without what Google Benchmark adds ("/iterations:3", "/real_time").
    QStringList parts = run.value("run_name").toString().split(QLatin1Char('/'));
    parts.removeIf([](const QString& part) {
      return part == QStringLiteral("real_time") || part.startsWith(QStringLiteral("iterations:"));
    });
    const std::string name = parts.join(QLatin1Char('/')).toStdString();
    values[name].push_back(run.value("real_time").toDouble() * scale);
    const QString label = run.value("label").toString();
    if (!label.isEmpty()) results.labels[name] = label.toStdString();
  }
  for (const auto& [name, v] : values) results.ms[name] = Spread(v);
  return results;
}

// ---- the whole-process figures --------------------------------------------------------

const QString kCameraTitle = QStringLiteral("ソモリナ");
const QString kAlbumTitle = QStringLiteral("アルバム");
const QString kBareTitle = QStringLiteral("bare window");

struct ProcessRuns {
  std::vector<double> programStartMs, bareStartMs;
  std::vector<double> programPeakMiB, barePeakMiB;
};

// Milliseconds from the spawn to the first paint of the window titled `title`.
double TimeStart(Observer& x, const QString& exe, const QString& folder, const QString& title,
                 const std::string& log) {
  const auto start = Clock::now();
  const pid_t pid = Spawn(exe.toStdString(), {}, log);
  const auto painted = x.WaitPainted(title, pid, 30s);
  KillAndReap(pid);
  if (!painted) Fail(exe.toStdString() + " in " + folder.toStdString() + " showed no window; see " + log);
  return Millis(*painted - start);
}

void Xdotool(const std::vector<std::string>& args, const std::string& log) {
  if (Run("xdotool", args, log) != 0) Fail("xdotool failed; see " + log);
}

// Peak memory in MiB of the program once its album window shows eight
// photos, and of the bare window once painted.

// The peak resident memory in MiB of a window program given a second to
// settle after its window showed; the program is ended afterwards.
double PeakAfterSettling(pid_t pid, const std::string& what) {
  std::this_thread::sleep_for(1s);
  const long kib = PeakResidentKiB(pid);
  KillAndReap(pid);
  if (kib < 0) Fail("no VmHWM for " + what);
  return kib / 1024.0;
}

// A menu item of the camera window, by its access keys: 編集(&E), then `item`.
void CameraMenu(xcb_window_t camera, const std::string& item, const std::string& log) {
  Xdotool({"windowactivate", "--sync", std::to_string(camera)}, log);
  std::this_thread::sleep_for(200ms);
  Xdotool({"key", "alt+e"}, log);
  std::this_thread::sleep_for(300ms);
  Xdotool({"key", item}, log);
}

constexpr int kMemoryRows = 32000;

// Peak memory in MiB of the program after a shot of the subject, its save
// and then the album on its first page, at 32,000 rows.
double PeakProgram(Observer& x, const QString& folder, const std::string& log) {
  const pid_t pid = Spawn((folder + QStringLiteral("/somorina")).toStdString(), {}, log);
  xcb_window_t camera = XCB_NONE;
  if (!x.WaitPainted(kCameraTitle, pid, 30s, &camera)) {
    KillAndReap(pid);
    Fail("the camera window did not show; see " + log);
  }
  CameraMenu(camera, "g", log);  // 撮影(&G)
  std::this_thread::sleep_for(1s);
  CameraMenu(camera, "s", log);  // 保存(&S)
  const QString photo = folder + QStringLiteral("/album/pic%1.pal").arg(kMemoryRows);
  const auto end = Clock::now() + 10s;
  while (!QFile::exists(photo) && Clock::now() < end) std::this_thread::sleep_for(10ms);
  if (!QFile::exists(photo)) {
    KillAndReap(pid);
    Fail("the save wrote no photo; see " + log);
  }
  std::this_thread::sleep_for(300ms);
  CameraMenu(camera, "a", log);  // アルバム表示(&A)
  if (!x.WaitPainted(kAlbumTitle, pid, 30s)) {
    KillAndReap(pid);
    Fail("the album window did not show; see " + log);
  }
  return PeakAfterSettling(pid, "the program");
}

double PeakBare(Observer& x, const QString& exe, const std::string& log) {
  const pid_t pid = Spawn(exe.toStdString(), {}, log);
  if (!x.WaitPainted(kBareTitle, pid, 30s)) {
    KillAndReap(pid);
    Fail("the bare window did not show; see " + log);
  }
  return PeakAfterSettling(pid, "the bare window");
}

ProcessRuns RunProcesses(const Paths& p, const QString& work, int runs, const std::string& log) {
  Observer x;
  ProcessRuns r;
  // The start: a fresh program folder each run, with settings already there
  // (an ordinary start, not the first one, which writes the files).
  const QString startTemplate = work + QStringLiteral("/start-template");
  MakeProgramFolder(p, startTemplate, p.program(), 0, log);
  Note("start: " + std::to_string(runs) + " runs each of the program and the bare window, alternating");
  for (int i = 0; i < runs; ++i) {
    const QString folder = work + QStringLiteral("/start-%1").arg(i);
    CopyTree(startTemplate, folder);
    auto program = [&] {
      r.programStartMs.push_back(TimeStart(x, folder + "/somorina", folder, kCameraTitle, log));
    };
    auto bare = [&] { r.bareStartMs.push_back(TimeStart(x, p.bare(), folder, kBareTitle, log)); };
    if (i % 2) {
      bare();
      program();
    } else {
      program();
      bare();
    }
    QDir(folder).removeRecursively();
    std::this_thread::sleep_for(100ms);
  }
  // The memory: a shot of the subject, its save, then the album of 32,000
  // rows, eight full-HD photos on its first page.
  const QString album = work + QStringLiteral("/album32000");
  MakeProgramFolder(p, album, p.program(), kMemoryRows, log, 8);
  const pid_t subject = Spawn(p.subject().toStdString(), {"--geometry", "640x480+560+260"}, log);
  if (!x.WaitPainted(QStringLiteral("トゥル"), subject, 30s))
    Fail("the subject window did not show; see " + log);
  Note("memory: " + std::to_string(runs) + " runs each, alternating");
  for (int i = 0; i < runs; ++i) {
    const QString folder = work + QStringLiteral("/memory-%1").arg(i);
    CopyTree(album, folder);
    auto program = [&] { r.programPeakMiB.push_back(PeakProgram(x, folder, log)); };
    auto bare = [&] { r.barePeakMiB.push_back(PeakBare(x, p.bare(), log)); };
    if (i % 2) {
      bare();
      program();
    } else {
      program();
      bare();
    }
    QDir(folder).removeRecursively();
  }
  KillAndReap(subject);
  return r;
}

// ---- the table -------------------------------------------------------------------

struct Row {
  std::string figure, measured;
  Stats value;
  std::string unit;
  std::string peer;
  Stats peerValue;
  std::string ratioText;  // "2.81x", "+12.3 MiB", a share "(40%)", or empty
  std::string goal;       // "<= 3x", or empty
  std::optional<bool> met;
};

std::string Format(double v, const std::string& unit) {
  if (std::isnan(v)) return "";
  char buffer[64];
  if (unit == "ms")
    std::snprintf(buffer, sizeof buffer, v < 1 ? "%.3f" : v < 10 ? "%.2f" : "%.1f", v);
  else
    std::snprintf(buffer, sizeof buffer, "%.1f", v);
  return buffer;
}

// "12.3 ms (11.9-14.0)": the median, then the minimum and maximum.
std::string Format(const Stats& v, const std::string& unit) {
  if (std::isnan(v.median)) return "";
  return Format(v.median, unit) + " " + unit + " (" + Format(v.min, unit) + "-" + Format(v.max, unit) + ")";
}

std::string Times(double ratio) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2fx", ratio);
  return buffer;
}

// `text` padded with blanks to `columns` columns of a terminal, where a
// Japanese character takes two.
std::string Pad(const std::string& text, int columns) {
  const QString t = QString::fromStdString(text);
  int width = 0;
  for (const char32_t c : t.toUcs4()) width += c >= 0x2E80 ? 2 : 1;
  return text + std::string(size_t(std::max(1, columns - width + 1)), ' ');
}

void PrintTable(const std::vector<Row>& rows, const std::string& heading) {
  std::printf("\n%s\n\n", heading.c_str());
  const int widths[] = {17, 44, 27, 42, 27, 10, 14};
  auto line = [&](const std::vector<std::string>& cells) {
    std::string out;
    for (size_t i = 0; i < cells.size(); ++i)
      out += i < std::size(widths) ? Pad(cells[i], widths[i]) : cells[i];
    while (!out.empty() && out.back() == ' ') out.pop_back();
    std::printf("%s\n", out.c_str());
  };
  line({"figure", "measured", "median (min-max)", "beside it (same conditions)", "median (min-max)", "ratio",
        "goal", ""});
  std::printf("%s\n", std::string(190, '-').c_str());
  for (const Row& r : rows)
    line({r.figure, r.measured, Format(r.value, r.unit), r.peer, Format(r.peerValue, r.unit), r.ratioText,
          r.goal, r.met ? (*r.met ? "met" : "MISSED") : ""});
  std::printf("\n");
}

Stats Need(const BenchResults& b, const std::string& name) {
  auto it = b.ms.find(name);
  if (it == b.ms.end()) Fail("no result for benchmark " + name);
  return it->second;
}

QJsonValue Number(double v) { return std::isnan(v) ? QJsonValue() : QJsonValue(v); }

QJsonObject Json(const Stats& s) {
  return QJsonObject{{"median", Number(s.median)}, {"min", Number(s.min)}, {"max", Number(s.max)}};
}

}  // namespace

int main(int argc, char** argv) {
  Paths paths;
  QString out;
  int repetitions = 9;
  int runs = 9;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--build")
      paths.build = QDir(QString::fromLocal8Bit(argv[i + 1])).absolutePath();
    else if (flag == "--out")
      out = QString::fromLocal8Bit(argv[i + 1]);
    else if (flag == "--repetitions")
      repetitions = std::max(1, std::atoi(argv[i + 1]));
    else if (flag == "--runs")
      runs = std::max(1, std::atoi(argv[i + 1]));
    else
      Fail("unknown option " + flag);
  }
  if (paths.build.isEmpty() || out.isEmpty())
    Fail("usage: bench_driver --build BUILD --out FILE [--repetitions N] [--runs N]");
  for (const QString& f :
       {paths.program(), paths.camera(), paths.blank(), paths.bench(), paths.bare(), paths.subject()})
    if (!QFile::exists(f)) Fail("missing " + f.toStdString() + " (build the release build first)");

  QTemporaryDir work(QDir::tempPath() + QStringLiteral("/somorina-bench-XXXXXX"));
  if (!work.isValid()) Fail("no temporary folder");
  const std::string log = QFileInfo(out).absolutePath().toStdString() + "/bench.log";
  QFile::remove(QString::fromStdString(log));

  const BenchResults b = RunBenchmarks(paths, work.path(), repetitions, log);
  const ProcessRuns pr = RunProcesses(paths, work.path(), runs, log);

  std::vector<Row> rows;
  QJsonArray figures;
  // One figure: its first row, then its peers' rows. A ratio is printed only
  // between sides measured under the same conditions; a peer's row shows how
  // the figure compares with it, a part's row ("of it: ...") its share.
  struct Peer {
    std::string name;
    Stats value;
  };
  auto figure = [&](const std::string& name, const std::string& measured, const Stats& value,
                    const std::string& unit, const std::vector<Peer>& peers, const std::string& ratioText,
                    const std::string& goal, std::optional<bool> met) {
    for (size_t i = 0; i < std::max<size_t>(1, peers.size()); ++i) {
      Row row{i == 0 ? name : "", i == 0 ? measured : "", i == 0 ? value : Stats{}, unit, "", Stats{}, "", "",
              std::nullopt};
      if (i < peers.size()) {
        row.peer = peers[i].name;
        row.peerValue = peers[i].value;
      }
      if (i == 0) {
        row.ratioText = ratioText;
        row.goal = goal;
        row.met = met;
      } else if (i < peers.size() && unit == "ms") {
        char share[32];
        std::snprintf(share, sizeof share, "(%.0f%%)", 100 * peers[i].value.median / value.median);
        row.ratioText = peers[i].name.rfind("of it:", 0) == 0
                            ? std::string(share)
                            : "(" + Times(value.median / peers[i].value.median) + ")";
      }
      rows.push_back(row);
    }
    QJsonArray peerJson;
    for (const Peer& peer : peers) {
      QJsonObject o = Json(peer.value);
      o.insert("name", QString::fromStdString(peer.name));
      peerJson.append(o);
    }
    QJsonObject o = Json(value);
    o.insert("figure", QString::fromStdString(name));
    o.insert("measured", QString::fromStdString(measured));
    o.insert("unit", QString::fromStdString(unit));
    o.insert("beside", peerJson);
    o.insert("ratio", QString::fromStdString(ratioText));
    o.insert("goal", QString::fromStdString(goal));
    if (met) o.insert("met", *met);
    figures.append(o);
  };
  auto ratio = [](double a, double b) { return Times(a / b); };
  char text[64];

  // The shot: the user's click to 保存 enabled, beside its limits under the same pause.
  const Stats shot = Need(b, "shot/click_to_save_enabled");
  const Stats raw = Need(b, "shot/raw_shm_grab");
  const Stats activations = Need(b, "shot/raw_activations");
  const Stats qscreen = Need(b, "shot/qscreen_grabwindow");
  figure("shot", "click on 撮影 to 保存 enabled, Qt subject", shot, "ms",
         {{"raw MIT-SHM grab of the root", raw},
          {"the two activations' X round trips", activations},
          {"QScreen::grabWindow(0)", qscreen}},
         "", "<= 30 ms", shot.median <= 30);
  const double limit = 3 * raw.median + activations.median;
  std::snprintf(text, sizeof text, "%.2f ms", limit);
  figure("", "  the same against its limit", shot, "ms",
         {{std::string("3 x raw grab + activations = ") + text, {}}}, ratio(shot.median, limit), "<= 1x",
         shot.median <= limit);

  // Whole screen to a file, as a user's action beside whole peer processes.
  const Stats screen = Need(b, "screen/shot_and_save");
  const Stats import = Need(b, "screen/import");
  const Stats xwd = Need(b, "screen/xwd");
  const Stats scrot = Need(b, "screen/scrot");
  const double fastestPeer = std::min({import.median, xwd.median, scrot.median});
  figure("screen to a file", "撮影 then 保存 (full-HD BMP, synced row)", screen, "ms",
         {{"import -window root x.bmp (process)", import},
          {"xwd -root -out x.xwd (process)", xwd},
          {"scrot x.png (process)", scrot}},
         ratio(screen.median, fastestPeer), "< 1x fastest", screen.median < fastestPeer);

  // The save, beside write() + fdatasync of the same bytes.
  const Stats save = Need(b, "save/click_to_row");
  const Stats write = Need(b, "save/write/1");
  const Stats unsynced = Need(b, "save/write/0");
  const Stats bitmap = Need(b, "save/bitmap_file");
  figure("save", "click on 保存 to the row, 10,000 rows", save, "ms",
         {{"write()+fdatasync of picture and row", write},
          {"the same writes without fdatasync", unsynced},
          {"of it: the picture file alone", bitmap}},
         ratio(save.median, write.median), "<= 2x", save.median <= 2 * write.median);

  // The album's opening: absolute figures, no ratio between warm and cold.
  for (int rowsCount : {1000, 32000}) {
    for (int cold : {0, 1}) {
      const std::string key = "album/open/" + std::to_string(rowsCount) + "/" + std::to_string(cold);
      const Stats open = Need(b, key);
      std::string measured = std::string("menu to first page painted, ") +
                             (rowsCount == 1000 ? "1,000" : "32,000") + " rows, " + (cold ? "cold" : "warm");
      if (auto it = b.labels.find(key); it != b.labels.end()) measured += " [" + it->second + "]";
      const bool goal = rowsCount == 32000 && !cold;
      figure(rowsCount == 1000 && !cold ? "album open" : "", measured, open, "ms", {}, "",
             goal ? "<= 30 ms" : "", goal ? std::optional<bool>(open.median <= 30) : std::nullopt);
    }
  }

  const Stats page = Need(b, "page/next_page");
  const Stats read = Need(b, "page/read_eight_files");
  const Stats qt = Need(b, "page/qt_load_and_scale");
  const Stats decode = Need(b, "page/decode_eight_thumbnails");
  figure("page turn", "Next page onto 8 full-HD photos, painted", page, "ms",
         {{"reading the 8 files' bytes", read},
          {"Qt load + smooth scale of the 8", qt},
          {"of it: decoding the 8 thumbnails", decode}},
         ratio(page.median, read.median), "<= 3x", page.median <= 3 * read.median);

  const Stats start = Spread(pr.programStartMs);
  const Stats bareStart = Spread(pr.bareStartMs);
  figure("start", "process start to camera window painted", start, "ms",
         {{"bare Qt Widgets window", bareStart}}, ratio(start.median, bareStart.median), "<= 1.3x",
         start.median <= 1.3 * bareStart.median);

  const Stats peak = Spread(pr.programPeakMiB);
  const Stats barePeak = Spread(pr.barePeakMiB);
  std::snprintf(text, sizeof text, "%+.1f MiB", peak.median - barePeak.median);
  figure("memory", "peak RSS: shot, save, album at 32,000 rows", peak, "MiB",
         {{"bare Qt Widgets window", barePeak}}, text, "<= +30 MiB", peak.median - barePeak.median <= 30);

  for (const char* op : {"read", "rewrite"}) {
    const Stats small = Need(b, std::string("catalogue/") + op + "/1000");
    const Stats large = Need(b, std::string("catalogue/") + op + "/10000");
    figure(std::string("catalogue ") + op,
           std::string(op == std::string("read") ? "ReadCatalogue" : "RewriteCatalogue (synced)") +
               " of 10,000 rows",
           large, "ms", {{"the same of 1,000 rows", small}}, ratio(large.median, small.median), "<= 12x",
           large.median <= 12 * small.median);
  }

  char heading[256];
  std::snprintf(heading, sizeof heading,
                "somorina benchmarks: median (min-max) of %d repetitions (in-process) and %d runs (whole"
                " process); Xvfb 1920x1080x24 with openbox",
                repetitions, runs);
  PrintTable(rows, heading);
  auto list = [](const std::vector<double>& v) {
    QJsonArray a;
    for (double d : v) a.append(d);
    return a;
  };
  QJsonObject inProcess;
  for (const auto& [name, ms] : b.ms) inProcess.insert(QString::fromStdString(name), Json(ms));
  const QJsonObject result{
      {"display", "Xvfb 1920x1080x24, openbox"},
      {"repetitions", repetitions},
      {"process_runs", runs},
      {"figures", figures},
      {"benchmarks_ms", inProcess},
      {"start_ms", QJsonObject{{"program", list(pr.programStartMs)}, {"bare", list(pr.bareStartMs)}}},
      {"peak_rss_mib", QJsonObject{{"program", list(pr.programPeakMiB)}, {"bare", list(pr.barePeakMiB)}}},
  };
  QFile file(out);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      file.write(QJsonDocument(result).toJson()) < 0)
    Fail("cannot write " + out.toStdString());
  std::printf("results: %s\n", QFileInfo(out).absoluteFilePath().toLocal8Bit().constData());
  return 0;
}
