// Saves and album rewrites killed with SIGKILL at random moments: after every
// kill the settings read, the catalogue reads, every row's photo is there and
// opens and is the very picture it was, no row or comment is lost, and no more
// than one temporary file of each kind is left behind.
//
// The driver (tests/fixtures/kill_driver.cpp) runs the windows' own handlers
// on Qt's offscreen platform, so the kills land inside the real saves and
// rewrites; no X display is needed. Four folders are killed in side by side.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <random>
#include <thread>

#include "FakePlatform.h"
#include "XSession.h"
#include "shared/Shared.h"
#include "store/Bitmap.h"
#include "store/Catalogue.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/Text.h"

namespace {

using namespace std::chrono_literals;
using Rows = std::vector<AlbumEntry>;

// What a photo's file was when it was last looked at.
struct PhotoState {
  ino_t inode = 0;
  off_t size = 0;
  timespec mtime{};
  QByteArray hash;
};

// Everything a later kill must not take away.
struct Kept {
  bool settingsSeen = false;
  Rows rows;
  std::vector<PhotoState> photos;
  // The work the driver said was done and on the disk before it was killed.
  int saved = 0;      // photos saved, rows written
  int commented = 0;  // characters added to comments, catalogue rewritten
};

std::string Check(FakePlatform& fake, Kept& kept) {
  std::string failed;
  auto check = [&](bool ok, const std::string& what) {
    if (!ok) failed += what + "\n";
  };

  // The settings read whole once they have been written at all.
  int settingsFailure = 0;
  try {
    ReadSettings();
  } catch (const platform::Failure& f) {
    settingsFailure = f.number;
  }
  if (settingsFailure == platform::errFileNotFound && !kept.settingsSeen) {
    check(!QFile::exists(fake.path(kCatalogueFile)), "a catalogue without its settings");
    return failed;
  }
  check(settingsFailure == 0, "the settings do not read: " + std::to_string(settingsFailure));
  kept.settingsSeen = true;

  // The catalogue reads whole: no row half written. It may be missing only
  // while no photo has been saved (a kill inside the first start).
  Rows rows;
  int catalogueFailure = 0;
  try {
    ReadCatalogue(rows);
  } catch (const platform::Failure& f) {
    catalogueFailure = f.number;
  }
  check(catalogueFailure == 0 || (catalogueFailure == platform::errFileNotFound && kept.rows.empty()),
        "the catalogue does not read: " + std::to_string(catalogueFailure));
  check(AppSettings.SavedCount <= qsizetype(rows.size()), "the settings count photos the catalogue lacks");

  // No row is gone, none changed but for a comment that grew.
  check(rows.size() >= kept.rows.size(),
        "rows are gone: " + std::to_string(kept.rows.size()) + " -> " + std::to_string(rows.size()));
  // Every save and every comment the driver finished is there.
  check(qsizetype(rows.size()) >= kept.saved,
        std::to_string(kept.saved) + " photos saved, " + std::to_string(rows.size()) + " rows");
  qsizetype characters = 0;
  for (const AlbumEntry& row : rows) characters += row.Comment.size();
  check(characters >= kept.commented, std::to_string(kept.commented) + " characters added, " +
                                          std::to_string(characters) + " in the comments");
  for (size_t r = 0; r < rows.size(); ++r) {
    const AlbumEntry& row = rows[r];
    const std::string at = "row " + std::to_string(r) + ": ";
    // Numbering never went back: row r is photo r.
    check(row.FileName == QStringLiteral("pic%1.pal").arg(r), at + "named " + row.FileName.toStdString());
    if (r < kept.rows.size()) {
      check(row.ShotDate == kept.rows[r].ShotDate, at + "its date changed");
      check(
          row.Comment.startsWith(kept.rows[r].Comment),
          at + "its comment " + kept.rows[r].Comment.toStdString() + " became " + row.Comment.toStdString());
    }
    // Its photo is there, opens, and is the very picture it was.
    const QString path = fake.path(kAlbumFolderPath) + row.FileName;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
      check(false, at + "its photo is missing");
      continue;
    }
    if (r < kept.photos.size()) {
      const PhotoState& was = kept.photos[r];
      const bool same = st.st_ino == was.inode && st.st_size == was.size &&
                        st.st_mtim.tv_sec == was.mtime.tv_sec && st.st_mtim.tv_nsec == was.mtime.tv_nsec;
      if (!same) {
        check(QCryptographicHash::hash(ReadBytes(path), QCryptographicHash::Sha1) == was.hash,
              at + "its photo was replaced");
        kept.photos[r] = {st.st_ino, st.st_size, st.st_mtim, was.hash};
      }
    } else {
      check(!LoadPictureFile(path, QSize(141, 181)).isNull(), at + "its photo does not open");
      kept.photos.push_back({st.st_ino, st.st_size, st.st_mtim,
                             QCryptographicHash::hash(ReadBytes(path), QCryptographicHash::Sha1)});
    }
  }
  kept.rows = rows;

  // What a kill leaves behind is bounded: at most the one temporary file of
  // each replacement and of the photo being saved, taken over by the next.
  const QStringList allowed{"somri.dat", "somripic.dat",    "camera.bmp",        "blunk.bmp",
                            "album",     ".somri.dat.part", ".somripic.dat.part"};
  for (const QString& name :
       QDir(fake.folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
    check(allowed.contains(name), "left in the program folder: " + name.toStdString());
  int partial = 0;
  int beyondRows = 0;
  for (const QString& name : QDir(fake.path(kAlbumFolder)).entryList(QDir::Files | QDir::Hidden)) {
    if (QFileInfo(fake.path(kAlbumFolderPath + name)).isSymLink()) continue;  // planted
    if (!name.startsWith("pic")) ++partial;
    const int number = PhotoNumber(QFile::encodeName(name).constData());
    if (number >= int(rows.size())) ++beyondRows;
  }
  check(partial <= 1, std::to_string(partial) + " partial photos left");
  // A kill between a photo and its row leaves that one photo without a row;
  // the next start gives it its row.
  check(beyondRows <= 1, std::to_string(beyondRows) + " photos beyond the rows");
  // A temporary file left behind is the write routine's own: a regular file
  // only its owner reads, never a link followed.
  QStringList temporaries{fake.path("/.somri.dat.part"), fake.path("/.somripic.dat.part")};
  for (const QString& name :
       QDir(fake.path(kAlbumFolder)).entryList({".*.part"}, QDir::AllEntries | QDir::Hidden))
    temporaries << fake.path(kAlbumFolderPath + name);
  for (const QString& path : temporaries) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) continue;  // a link planted before this start, not yet taken over
    // Private while it is written; its final bits (those of the file it
    // replaces, or the umask's for a new one) only in the moment before its
    // rename.
    const QFileInfo info(path);
    const QString final = info.path() + "/" + info.fileName().mid(1).chopped(5);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat old {};
    mode_t finalMode = (final.contains("/album/") ? 0644 : 0666) & ~mask;
    if (::stat(QFile::encodeName(final).constData(), &old) == 0) finalMode = old.st_mode & 07777;
    check(S_ISREG(st.st_mode) && ((st.st_mode & 07777) == 0600 || (st.st_mode & 07777) == finalMode),
          "the temporary file " + path.toStdString() + " is no private regular file");
  }
  return failed;
}

// Links at every temporary name the next start may use, each to a file
// outside the program folder: the writes must remove them, never follow them.
void PlantLinks(FakePlatform& fake, const Kept& kept, const QString& outside) {
  QStringList names{"/.somri.dat.part", "/.somripic.dat.part"};
  for (size_t n = kept.rows.size(); n < kept.rows.size() + 4; ++n)
    names << QStringLiteral("/album/.pic%1.pal.part").arg(n);
  for (const QString& name : names) {
    const QByteArray path = QFile::encodeName(fake.path(name));
    ::unlink(path.constData());
    ::symlink(QFile::encodeName(outside).constData(), path.constData());
  }
}

// Kills the driver `kills` times in one folder, checking after each kill.
// Where a kill lands is counted in the driver's finished work, not in time,
// so every kill meets real work however fast the machine is; a short random
// pause then puts it anywhere inside the next piece of work.
void KillAgainAndAgain(unsigned seed, int kills) {
  auto& fake = FakePlatform::Install();
  for (const char* name : {kCameraPicture, kBlankPicture})
    ASSERT_TRUE(QFile::copy(QStringLiteral(SOMORINA_PROGRAM_DIR) + name, fake.path(name)));
  QTemporaryDir runtime;  // Qt's runtime folder, private as it wants it
  std::mt19937 random(seed);
  Kept kept;
  int comments = 0;
  // The file the planted links point at, outside the program folder.
  QTemporaryDir elsewhere;
  const QString outside = elsewhere.filePath("victim");
  const QByteArray victim = "not the program's file\n";
  WriteBytes(outside, victim);
  ::chmod(QFile::encodeName(outside).constData(), 0640);
  for (int kill = 0; kill < kills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    QDir().mkpath(fake.path(kAlbumFolder));
    if (kill % 3 == 2) PlantLinks(fake, kept, outside);
    e2e::ChildProcess::Options options;
    options.env = {"QT_QPA_PLATFORM=offscreen", "LANG=C.UTF-8", "HOME=" + runtime.path().toStdString(),
                   "XDG_RUNTIME_DIR=" + runtime.path().toStdString(), "QT_LOGGING_RULES=*.debug=false"};
    e2e::ChildProcess driver(e2e::FixturePath("kill_driver"),
                             {fake.folder().toStdString(), std::to_string(random())}, options);
    if (random() % 8 == 0) {
      // Now and then inside the start itself: the first start's writes, the
      // settings read.
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 150000));
    } else {
      // After one to three pieces of work, anywhere in the next one: a save,
      // an album visit or a restart.
      ASSERT_TRUE(driver.WaitForLine("ready", 30s)) << driver.Stderr();
      for (int work = 1 + int(random() % 3); work > 0; --work) {
        const auto line = driver.ReadLine(30s);
        ASSERT_TRUE(line) << "the driver did no work: " << driver.Stderr();
        kept.saved += *line == "saved";
        kept.commented += *line == "commented";
      }
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
    }
    ASSERT_EQ(::kill(driver.pid(), SIGKILL), 0);
    const auto code = driver.Wait(10s);
    ASSERT_TRUE(code.has_value());
    ASSERT_TRUE(*code == 128 + SIGKILL)
        << "the driver ended on its own (" << *code << "): " << driver.Stderr();
    // Work it finished after the lines read so far counts too.
    while (const auto line = driver.ReadLine(1s)) {
      kept.saved += *line == "saved";
      kept.commented += *line == "commented";
    }
    const std::string failed = Check(fake, kept);
    ASSERT_EQ(failed, "") << driver.Stderr();
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(outside).constData(), &st), 0);
    ASSERT_TRUE(S_ISREG(st.st_mode));
    ASSERT_EQ(st.st_mode & 07777, 0640u) << "a planted link was followed";
    ASSERT_EQ(ReadBytes(outside), victim) << "a planted link was followed";
  }
  for (const AlbumEntry& row : kept.rows) comments += row.Comment.isEmpty() ? 0 : 1;
  // The kills met real work: photos were saved and comments rewritten.
  EXPECT_GT(kept.saved, kills / 4);
  EXPECT_GT(kept.commented, 0);
  EXPECT_GT(comments, 0);
  std::printf("%d kills: %zu photos, %d with a comment\n", kills, kept.rows.size(), comments);
}

// 100 kills a seed; the seeds run side by side under ctest.
class Kill : public ::testing::TestWithParam<unsigned> {};

TEST_P(Kill, SavesAndRewritesKilledAtRandom) { KillAgainAndAgain(GetParam(), 100); }

INSTANTIATE_TEST_SUITE_P(Seeds, Kill, ::testing::Values(1u, 2u, 3u, 4u));

}  // namespace
