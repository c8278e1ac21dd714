// Faults found by the fuzz targets and the reliability tests, each kept as the
// case that showed it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "FakePlatform.h"
#include "platform/Platform.h"
#include "shared/Shared.h"
#include "store/Catalogue.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/Text.h"

namespace {

using Rows = std::vector<AlbumEntry>;

const QByteArray kRow0 = LiteralBytes("\"pic0.pal\",\"2026/12/21\",\"a\"\r\n");

// An append to a catalogue whose end is damaged used to run the new row's
// items into the damaged row, so the photo's row read back garbled and every
// later row shifted. The end is now completed first: the bytes there stay,
// the cut-short row is filled with empty texts, and the new row is its own.
TEST(Regression, AppendAfterADamagedEndKeepsTheNewRowWhole) {
  const AlbumEntry entry{"pic5.pal", "2026/12/23", "新しい"};
  const struct {
    const char* name;
    QByteArray old;
    Rows before;  // rows of the old file after the mend, the new one left out
  } cases[] = {
      {"a row cut short after its date",
       kHeader + kRow0 + LiteralBytes("\"pic1.pal\",\"2026/12/22\"\r\n"),
       {{"pic0.pal", "2026/12/21", "a"}, {"pic1.pal", "2026/12/22", ""}}},
      {"a row cut short after its name, no line end",
       kHeader + kRow0 + LiteralBytes("\"pic1.pal\""),
       {{"pic0.pal", "2026/12/21", "a"}, {"pic1.pal", "", ""}}},
      {"a row cut short after a comma",
       kHeader + kRow0 + LiteralBytes("\"pic1.pal\","),
       {{"pic0.pal", "2026/12/21", "a"}, {"pic1.pal", "", ""}}},
      {"a comment whose quote never closes",
       kHeader + kRow0 + LiteralBytes("\"pic1.pal\",\"d\",\"b, c\r\nd"),
       {{"pic0.pal", "2026/12/21", "a"}, {"pic1.pal", "d", "b, c\r\nd"}}},
      {"a name whose quote never closes", kHeader + LiteralBytes("\"pic0.p"), {{"pic0.p", "", ""}}},
      {"the last row without its line end", kHeader + kRow0.chopped(2), {{"pic0.pal", "2026/12/21", "a"}}},
      {"an unquoted last item without its line end",
       kHeader + LiteralBytes("pic0.pal,d,hello  "),
       {{"pic0.pal", "d", "hello"}}},
      {"text after the closing quote and no line end",
       kHeader + LiteralBytes("\"pic0.pal\",\"d\",\"c\"junk"),
       {{"pic0.pal", "d", "c"}}},
      {"a lone CR after the last row", kHeader + kRow0.chopped(1), {{"pic0.pal", "2026/12/21", "a"}}},
      {"the header without its line end", LiteralBytes("\" \""), {}},
      {"blanks after the last row",
       kHeader + kRow0 + LiteralBytes("  \t"),
       {{"pic0.pal", "2026/12/21", "a"}}},
      {"blanks alone, no header", LiteralBytes("   "), {}},
      {"an empty line at the end, which is no row",
       kHeader + kRow0 + LiteralBytes("\r\n"),
       {{"pic0.pal", "2026/12/21", "a"}}},
      {"NUL bytes in a row cut short",
       kHeader + LiteralBytes("\"p\0c\",\0\0"),
       {{QString("p") + QChar(0) + "c", QString(2, QChar(0)), ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& fake = FakePlatform::Install();
    const QString file = fake.path(kCatalogueFile);
    WriteBytes(file, c.old);
    AppendCatalogueRow(entry);
    const QByteArray now = ReadBytes(file);
    EXPECT_TRUE(now.startsWith(c.old));
    EXPECT_TRUE(now.endsWith(CatalogueRowLine(entry)));
    Rows rows;
    EXPECT_EQ(FailureOf([&] { ReadCatalogue(rows); }), 0);
    Rows want = c.before;
    want.push_back(entry);
    EXPECT_EQ(rows, want);
    EXPECT_EQ(CatalogueRowCount(), int(want.size()));
    // A second save adds exactly its line.
    AppendCatalogueRow(entry);
    EXPECT_EQ(ReadBytes(file), now + CatalogueRowLine(entry));
  }
}

// The album's rewrite read the catalogue as the album does, and so dropped a
// row cut short at the end: the photo it named lost its row. The rewrite now
// reads the rows with that one completed, as the next append would complete
// it.
TEST(Regression, ReadCatalogueCompletedKeepsARowCutShort) {
  const struct {
    const char* name;
    QByteArray bytes;
    Rows rows;
    bool cut;
  } cases[] = {
      {"whole rows", kHeader + kRow0, {{"pic0.pal", "2026/12/21", "a"}}, false},
      {"a row cut after its date",
       kHeader + kRow0 + LiteralBytes("\"pic1.pal\",\"d\"\r\n"),
       {{"pic0.pal", "2026/12/21", "a"}, {"pic1.pal", "d", ""}},
       true},
      {"an open quote",
       kHeader + LiteralBytes("\"pic0.pal\",\"d\",\"x, y"),
       {{"pic0.pal", "d", "x, y"}},
       true},
      {"blanks after the last row",
       kHeader + kRow0 + LiteralBytes("  "),
       {{"pic0.pal", "2026/12/21", "a"}},
       false},
      {"blanks alone", LiteralBytes("  "), {}, false},
      {"empty", LiteralBytes(""), {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& fake = FakePlatform::Install();
    WriteBytes(fake.path(kCatalogueFile), c.bytes);
    Rows rows{{"stale", "row", ""}};
    bool cut = !c.cut;
    EXPECT_EQ(FailureOf([&] { cut = ReadCatalogueCompleted(rows); }), 0);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(cut, c.cut);
    EXPECT_EQ(ReadBytes(fake.path(kCatalogueFile)), c.bytes) << "reading changes nothing";
  }
  auto& fake = FakePlatform::Install();
  (void)fake;
  Rows rows;
  EXPECT_EQ(FailureOf([&] { ReadCatalogueCompleted(rows); }), 53);
}

// A replacement killed on its way could leave a randomly named temporary
// file beside the program's file (QSaveFile, killed between giving its file a
// name and renaming it), and nothing ever removed it: every such kill added
// one. The temporary file now has a fixed name, and the next replacement
// takes it over. Killed at random while replacing again and again, the file is
// always its old or its new self, and nothing else but that one file is left.
TEST(Regression, ReplacementsKilledAtRandomLeaveNothingForGood) {
  struct Replacement {
    const char* name;
    const char* file;
    std::function<void(int)> run;  // the n-th replacement
  };
  const Replacement replacements[] = {
      {"WriteSettings", kSettingsFile,
       [](int n) {
         AppSettings = {int16_t(n), 2745, 2430, 600, 450, 1110, 1170, 1};
         WriteSettings();
       }},
      {"RewriteCatalogue", kCatalogueFile,
       [](int n) {
         RewriteCatalogue(Rows(size_t(n % 50 + 1), {"pic0.pal", "2026/12/21", "長い"}));
       }},
  };
  std::mt19937 random(10);
  for (const Replacement& r : replacements) {
    SCOPED_TRACE(r.name);
    auto& fake = FakePlatform::Install();
    r.run(0);
    const QString file = QString(r.file).mid(1);
    for (int kill = 0; kill < 200; ++kill) {
      std::fflush(nullptr);
      const pid_t child = ::fork();
      if (child == 0) {
        for (int n = 1;; ++n) {
          try {
            r.run(n);
          } catch (...) {
            ::_exit(1);
          }
        }
      }
      ::usleep(useconds_t(random() % 3000));
      ::kill(child, SIGKILL);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the replacements failed";
      for (const QString& name : QDir(fake.folder()).entryList(QDir::Files | QDir::Hidden))
        ASSERT_TRUE(name == file || name == "." + file + ".part") << "left behind: " << name.toStdString();
      if (r.file == kSettingsFile) {
        EXPECT_EQ(FailureOf(ReadSettings), 0);
      } else {
        Rows rows;
        EXPECT_EQ(FailureOf([&] { ReadCatalogue(rows); }), 0);
      }
    }
    r.run(0);
    EXPECT_EQ(QDir(fake.folder()).entryList(QDir::Files | QDir::Hidden), QStringList{file});
  }
}

// The count the camera window numbers photos by: rows of the file, a row cut
// short counted, without decoding any text.
TEST(Regression, CatalogueRowCountCountsWhatTheAlbumWouldHold) {
  const struct {
    const char* name;
    std::optional<QByteArray> bytes;
    int count;  // -1: fails with `failure`
    int failure;
  } cases[] = {
      {"missing", std::nullopt, -1, 53},
      {"empty", LiteralBytes(""), 0, 0},
      {"header only", kHeader, 0, 0},
      {"two rows", kHeader + kRow0 + kRow0, 2, 0},
      {"a row cut short", kHeader + kRow0 + LiteralBytes("\"pic1.pal\"\r\n"), 2, 0},
      {"commas and line ends inside quotes", kHeader + LiteralBytes("\"a,b\",\"\r\n\",\",\"\r\n"), 1, 0},
      {"an open quote", kHeader + kRow0 + LiteralBytes("\"pic1.pal\",\"d\",\"b, c"), 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& fake = FakePlatform::Install();
    if (c.bytes) WriteBytes(fake.path(kCatalogueFile), *c.bytes);
    int count = -1;
    EXPECT_EQ(FailureOf([&] { count = CatalogueRowCount(); }), c.failure);
    EXPECT_EQ(count, c.count);
  }
}

// A fifo in place of a data file made the readers wait forever for a writer
// that never comes. Anything but a regular file is now refused with 75.
TEST(Regression, AFifoInPlaceOfADataFileIsRefused) {
  auto& fake = FakePlatform::Install();
  for (const char* name : {kSettingsFile, kCatalogueFile}) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(fake.path(name)).constData(), 0666), 0);
  }
  const AppSettingsRecord before = AppSettings;
  EXPECT_EQ(FailureOf(ReadSettings), 75);
  EXPECT_EQ(AppSettings, before);
  Rows rows;
  EXPECT_EQ(FailureOf([&] { ReadCatalogue(rows); }), 75);
  EXPECT_EQ(FailureOf([] { CatalogueRowCount(); }), 75);
  EXPECT_EQ(FailureOf([] { AppendCatalogueRow({"pic0.pal", "d", ""}); }), 75);
}

}  // namespace
