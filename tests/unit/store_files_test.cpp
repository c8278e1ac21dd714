// The settings file and the catalogue file: their exact bytes, the item
// syntax as it is read, and the failure numbers of every file operation.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <random>

#include "FakePlatform.h"
#include "platform/Platform.h"
#include "shared/Shared.h"
#include "store/Catalogue.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/Text.h"

// Readable failure output for the Qt types and the records.
static void PrintTo(const QByteArray& bytes, std::ostream* os) {
  *os << '"';
  for (char c : bytes) {
    // char may be signed. Without the cast the byte 0x8A would be negative, and hex[u >> 4] would
    // index before the start of the array.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F && c != '\\' && c != '"') {
      *os << c;
    } else {
      // Every byte outside printable ASCII, and also the backslash and the double quote, is
      // written as two hex digits, so the dump has one reading only: 0x8A gives \x8A and a quote
      // gives \x22.
      static const char hex[] = "0123456789ABCDEF";
      *os << "\\x" << hex[u >> 4] << hex[u & 15];
    }
  }
  *os << '"';
}
[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}
static void PrintTo(const AlbumEntry& e, std::ostream* os) {
  *os << "{" << e.FileName.toStdString() << " | " << e.ShotDate.toStdString() << " | "
      << e.Comment.toStdString() << "}";
}
static void PrintTo(const AppSettingsRecord& s, std::ostream* os) {
  *os << s.SavedCount << ',' << s.CameraLeft << ',' << s.CameraTop << ',' << s.AlbumLeft << ',' << s.AlbumTop
      << ',' << s.VersionLeft << ',' << s.VersionTop << ',' << s.AlbumPage;
}

namespace {

using Rows = std::vector<AlbumEntry>;

// Exit statuses kept for the child's own troubles. They lie above the failure numbers the tests
// expect, the highest of which is 76.
constexpr int kNotReachable = 252;
constexpr int kOtherException = 253;

// Runs `op` in a child process and gives the failure number through the exit
// status. Asked to run as nobody, the child first gives up root's rights
// where it has them, since root ignores file permissions; `fileSizeLimit`
// makes writes beyond that size fail.
int FailureInChild(const QString& folder, const std::function<void()>& op, bool asNobody,
                   rlim_t fileSizeLimit = RLIM_INFINITY) {
  // Fetched before the fork, so the child already holds the ids when it gives up its rights.
  const root_rights::Ids nobody = root_rights::Nobody();
  const pid_t pid = fork();
  if (pid == 0) {
    if (asNobody && root_rights::Held() && root_rights::Drop(nobody, /*keepSaved=*/false) != 0)
      _exit(kOtherException);
    // The program folder must stay reachable, or every case would fail alike.
    if (asNobody && QFileInfo::exists(folder) && ::access(QFile::encodeName(folder).constData(), X_OK) != 0)
      _exit(kNotReachable);
    if (fileSizeLimit != RLIM_INFINITY) {
      // The default action of SIGXFSZ ends the process. With the signal ignored, a write beyond
      // the limit returns an error instead, and the operation under test has to deal with it.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(kOtherException);
    }
    // Stays 0 when `op` returns without throwing, which the parent reads as success.
    int number = 0;
    try {
      // `op` works on the child's copy of memory. What it stores in globals such as AppSettings is
      // lost with the child; only the exit status and the changes on disk reach the parent.
      op();
    } catch (const platform::Failure& f) {
      number = f.number;
    } catch (...) {
      number = kOtherException;
    }
    // An exit status holds eight bits, so a failure number of 256 would arrive as 0 and pass for
    // success. Numbers from 252 up are therefore reported as kOtherException.
    _exit(number < kNotReachable ? number : kOtherException);  // no test teardown here
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status. It gives 255, which no case expects, so a crash
  // shows up as a wrong number.
  const int number = WIFEXITED(status) ? WEXITSTATUS(status) : 255;
  EXPECT_NE(number, kNotReachable) << "the temporary folder is not reachable by nobody";
  return number;
}

// Everything in the program folder, to tell that an operation changed nothing.
struct FolderState {
  // Tells a missing folder from an empty one, since both have no entries.
  bool exists = false;
  std::map<QString, QByteArray> entries;  // folders as "<folder>"
  bool operator==(const FolderState&) const = default;
};

// Looks at one level only and compares names and contents, not permission bits. Hidden and system
// entries are listed too, so a leftover temporary file shows even when its name starts with a dot.
// The folder must be readable by the calling process, which is why the test cases never take away
// the read bit.
FolderState Snapshot(const QString& folder) {
  FolderState state;
  QDir dir(folder);
  state.exists = dir.exists();
  for (const QFileInfo& info :
       dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
    state.entries[info.fileName()] = info.isDir() ? QByteArray("<folder>") : ReadBytes(info.filePath());
  return state;
}

// ASSERT_EQ needs a function returning void and leaves only this function. A failing chmod marks
// the test as failed, but the caller carries on.
void SetMode(const QString& path, mode_t mode) {
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

// No case reads a record of eight sevens. A reader that stores nothing is therefore noticed where
// it should succeed, and one that stores something is noticed where it should fail.
const AppSettingsRecord kSentinel{7, 7, 7, 7, 7, 7, 7, 7};

// ---- Byte-exact writing and reading ------------------------------------------

struct SettingsCase {
  const char* name;
  QByteArray bytes;
  AppSettingsRecord record;
  bool written;  // the writer makes exactly these bytes from the record
};

// Reading accepts more than writing produces, so each case is read and then written back into the
// plain form. The line with a ninth item, for example, reads as 1 to 8 and comes back as
// 1,2,3,4,5,6,7,8 and one CR LF, without the second line.
TEST(SettingsFile, WritesAndReadsTheLineByteForByte) {
  const SettingsCase cases[] = {
      {"the example line",
       LiteralBytes("12,2745,2430,600,450,1110,1170,1\r\n"),
       {12, 2745, 2430, 600, 450, 1110, 1170, 1},
       true},
      {"negative and extreme values",
       LiteralBytes("0,-1200,-32768,32767,-1,1110,1170,0\r\n"),
       {0, -1200, -32768, 32767, -1, 1110, 1170, 0},
       true},
      {"further items after the eighth",
       LiteralBytes("1,2,3,4,5,6,7,8,9,\"x\"\r\nmore,\"lines\"\r\n"),
       {1, 2, 3, 4, 5, 6, 7, 8},
       false},
      {"blanks before items, items across line ends of every kind, no final line end",
       LiteralBytes(" 1 ,\t2,3\r\n4,5\n6\r 7 ,  8"),
       {1, 2, 3, 4, 5, 6, 7, 8},
       false},
      {"leading zeros and minus zero",
       LiteralBytes("007,-0,00,1,2,3,4,5\r\n"),
       {7, 0, 0, 1, 2, 3, 4, 5},
       false},
  };
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto& fake = FakePlatform::Install();
    const QString file = fake.path(kSettingsFile);
    if (c.written) {
      // The line is checked by itself first, so a mistake in the formatting can be told from one
      // in the file handling.
      EXPECT_EQ(SettingsLine(c.record), c.bytes);
      AppSettings = c.record;
      WriteSettings();
      EXPECT_EQ(ReadBytes(file), c.bytes);
    }
    WriteBytes(file, c.bytes);
    // AppSettings may still hold this very record from the write above. Without the reset, a
    // reader that does nothing would pass.
    AppSettings = kSentinel;
    ReadSettings();
    EXPECT_EQ(AppSettings, c.record);
    // Writing back what was read gives the eight fields alone, and nothing of
    // a longer old file stays behind.
    WriteSettings();
    EXPECT_EQ(ReadBytes(file), SettingsLine(c.record));
  }
}

struct CatalogueCase {
  const char* name;
  // nullopt marks bytes that are only read, because the writer would never lay them out this way.
  std::optional<Rows> written;  // rows the writer turns into exactly `bytes`
  QByteArray bytes;
  // Differs from `written` where writing changes a text: a double quote becomes the full-width
  // one, and a character CP932 lacks becomes a question mark.
  Rows read;  // what reading `bytes` gives
};

TEST(CatalogueFile, WritesAndReadsRowsByteForByte) {
  const Rows twoRows{{"pic0.pal", "2026/12/21", ""}, {"pic1.pal", "2026/12/22", "海"}};
  const Rows commas{{"pic1.pal", "2026/12/21", " a, b ,c  "}};
  // 日本の山, a full-width space, the circled one and the wave dash of CP932,
  // half-width katakana, and ASCII backslash and tilde, which CP932 keeps.
  const Rows japanese{{"pic2.pal", "2026/12/21", "日本の山　①～ｿﾓﾘﾅ\\~"}};
  const QString lacking = QString::fromUtf8("a😀bก") + QChar(0xD800) + "c";
  // Some literals are split right after an escape because a hex escape takes in every hex digit
  // that follows: \x57 followed by the c of cheese would be read as one longer escape. In the last
  // case the lone byte 0x82 stands directly before a closing quote. It must become U+FFFD without
  // swallowing the quote, or the rest of the row would shift. The pair 0x85 0x40 gives a single
  // U+FFFD.
  const CatalogueCase table[] = {
      {"a header-only catalogue", Rows{}, kHeader, {}},
      {"rows in order, an empty comment", twoRows,
       kHeader +
           LiteralBytes("\"pic0.pal\",\"2026/12/21\",\"\"\r\n\"pic1.pal\",\"2026/12/22\",\"\x8a\x43\"\r\n"),
       twoRows},
      {"commas and blanks inside quotes", commas,
       kHeader + LiteralBytes("\"pic1.pal\",\"2026/12/21\",\" a, b ,c  \"\r\n"), commas},
      {"CP932 bytes of a Japanese comment", japanese,
       kHeader + LiteralBytes("\"pic2.pal\",\"2026/12/21\",\"\x93\xfa\x96\x7b\x82\xcc\x8e\x52\x81\x40\x87\x40"
                              "\x81\x60\xbf\xd3\xd8\xc5\\~\"\r\n"),
       japanese},
      {"a double quote becomes the full-width quote",
       Rows{{"pic3.pal", "2026/12/21", "say \"cheese\""}},
       kHeader + LiteralBytes("\"pic3.pal\",\"2026/12/21\",\"say \xfa\x57"
                              "cheese\xfa\x57\"\r\n"),
       {{"pic3.pal", "2026/12/21", "say ＂cheese＂"}}},
      {"characters CP932 lacks become ?",
       Rows{{"pic4.pal", "2026/12/21", lacking}},
       kHeader + LiteralBytes("\"pic4.pal\",\"2026/12/21\",\"a?b??c\"\r\n"),
       {{"pic4.pal", "2026/12/21", "a?b??c"}}},
      {"blanks before items, text after a closing quote, lone CR and LF",
       std::nullopt,
       LiteralBytes("\" \"\n  \"pic0.pal\" ,\t\"2026/1/2\"  junk,\"x\"\r\"pic1.pal\",\"2026/1/3\",\"y\"\r\n"),
       {{"pic0.pal", "2026/1/2", "x"}, {"pic1.pal", "2026/1/3", "y"}}},
      {"unquoted texts, trimmed; a last row without its line end",
       std::nullopt,
       kHeader + LiteralBytes("pic2.pal , 2026/1/4 ,hello world  \r\n\"pic3.pal\",\"d\",\"\""),
       {{"pic2.pal", "2026/1/4", "hello world"}, {"pic3.pal", "d", ""}}},
      {"undecodable bytes and a NUL are just data",
       std::nullopt,
       kHeader + LiteralBytes("\"a\x80"
                              "b\",\"\x82\",\"\x85\x40z n\0l\"\r\n"),
       {{QString("a") + QChar(0xFFFD) + "b", QString(QChar(0xFFFD)),
         QString(QChar(0xFFFD)) + "z n" + QChar(0) + "l"}}},
  };
  for (const CatalogueCase& c : table) {
    SCOPED_TRACE(c.name);
    auto& fake = FakePlatform::Install();
    const QString file = fake.path(kCatalogueFile);
    if (c.written) {
      RewriteCatalogue(*c.written);
      EXPECT_EQ(ReadBytes(file), c.bytes);
      // Appending the rows one by one to a missing catalogue gives the same bytes.
      QFile::remove(file);
      // With the file gone, the first append has to write the header as well, so this checks that
      // both ways of building a catalogue agree.
      for (const AlbumEntry& entry : *c.written) AppendCatalogueRow(entry);
      // Without rows no append has run and the file is still missing, so there is nothing to
      // compare.
      if (!c.written->empty()) {
        EXPECT_EQ(ReadBytes(file), c.bytes);
      }
    }
    WriteBytes(file, c.bytes);
    // The stale row must be gone afterwards: ReadCatalogue replaces the contents of the vector and
    // does not add to them.
    Rows rows{{"stale", "row", ""}};
    ReadCatalogue(rows);
    EXPECT_EQ(rows, c.read);
  }
}

// Any text CP932 can carry and that holds no double quote comes back whole,
// line ends, commas and leading or trailing blanks included.
TEST(CatalogueFile, RandomRowsComeBackWhole) {
  // Mixes characters of one CP932 byte, such as ｿ (0xBF), with those of two, such as 日 (0x93
  // 0xFA), next to the characters that separate items and lines.
  const QString alphabet = QString::fromUtf8("ab, \t\r\n日ｿ①～\\-0");
  // A fixed seed gives the same rows on every run, so a failure can be repeated.
  std::mt19937 random(2026);
  auto text = [&] {
    QString t;
    // Lengths run from 0 to 11, so empty items occur in every column, the file name included.
    for (int n = int(random() % 12); n > 0; --n) t += alphabet[int(random() % alphabet.size())];
    return t;
  };
  auto& fake = FakePlatform::Install();
  (void)fake;
  Rows written(500);
  for (AlbumEntry& e : written) e = {text(), text(), text()};
  RewriteCatalogue(written);
  Rows read;
  ReadCatalogue(read);
  EXPECT_EQ(read, written);
}

TEST(CatalogueFile, ReadsTenThousandRows) {
  auto& fake = FakePlatform::Install();
  (void)fake;
  Rows written;
  // Even rows have an empty comment; odd ones have a comment with a comma and two-byte characters,
  // so the rows differ in length.
  for (int i = 0; i < 10000; ++i)
    written.push_back(
        {QString("pic%1.pal").arg(i), "2026/12/21", i % 2 ? "コメント, " + QString::number(i) : ""});
  RewriteCatalogue(written);
  Rows read;
  ReadCatalogue(read);
  EXPECT_EQ(read, written);
}

// ---- Failures of the reading operations --------------------------------------

enum class Reader { Settings, Catalogue };

struct ReadFailureCase {
  const char* name;
  Reader reader;
  // An empty array is not the same as nullopt: it makes a file of no bytes, which the settings
  // reader answers with 62 instead of 53.
  std::optional<QByteArray> bytes;  // nullopt: no file; "<folder>": a folder in its place
  int number;
  Rows rows;  // what ReadCatalogue stores before its failure
};

TEST(FileOperations, ReadFailuresCarryTheirNumbers) {
  const QByteArray rowA = LiteralBytes("\"pic0.pal\",\"2026/12/21\",\"a\"\r\n");
  const Rows rowsA{{"pic0.pal", "2026/12/21", "a"}};
  // The cases also settle which failure wins. 99999999999x is both too large and malformed and
  // must give 13, so the whole item is judged as a number before its range is. The range is that
  // of 16 bits, -32768 to 32767, and has to be tested on the full value: 4294967297 cut to 32 bits
  // would be 1 and would wrongly be accepted.
  const ReadFailureCase cases[] = {
      {"settings missing", Reader::Settings, std::nullopt, 53, {}},
      {"settings empty", Reader::Settings, LiteralBytes(""), 62, {}},
      {"settings with seven items", Reader::Settings, LiteralBytes("1,2,3,4,5,6,7\r\n"), 62, {}},
      {"settings ending inside a quote", Reader::Settings, LiteralBytes("1,2,3,4,5,6,7,\"8"), 62, {}},
      {"settings with letters", Reader::Settings, LiteralBytes("1,2,x,4,5,6,7,8\r\n"), 13, {}},
      {"settings with an empty item", Reader::Settings, LiteralBytes("1,2,3,4,5,6,7,\r\n"), 13, {}},
      {"settings with a fraction", Reader::Settings, LiteralBytes("1,2,3,4,5,6,7,1.5\r\n"), 13, {}},
      {"settings with a plus sign", Reader::Settings, LiteralBytes("+1,2,3,4,5,6,7,8\r\n"), 13, {}},
      {"settings with a blank inside a number",
       Reader::Settings,
       LiteralBytes("1 2,2,3,4,5,6,7,8\r\n"),
       13,
       {}},
      {"settings with letters after many digits",
       Reader::Settings,
       LiteralBytes("99999999999x,2,3,4,5,6,7,8"),
       13,
       {}},
      {"settings with 40000", Reader::Settings, LiteralBytes("40000,2,3,4,5,6,7,8\r\n"), 6, {}},
      {"settings with 32768", Reader::Settings, LiteralBytes("1,32768,3,4,5,6,7,8\r\n"), 6, {}},
      {"settings with -32769", Reader::Settings, LiteralBytes("1,2,-32769,4,5,6,7,8\r\n"), 6, {}},
      {"settings with 2^32 + 1, which wraps to 1 in 32 bits",
       Reader::Settings,
       LiteralBytes("4294967297,2,3,4,5,6,7,8\r\n"),
       6,
       {}},
      {"settings with thirty digits",
       Reader::Settings,
       LiteralBytes("1,2,3,4,5,6,7,123456789012345678901234567890\r\n"),
       6,
       {}},
      {"settings are a folder", Reader::Settings, LiteralBytes("<folder>"), 75, {}},
      {"catalogue missing", Reader::Catalogue, std::nullopt, 53, {}},
      {"catalogue empty, no rows and no header", Reader::Catalogue, LiteralBytes(""), 0, {}},
      {"catalogue ending inside a row", Reader::Catalogue,
       kHeader + rowA + LiteralBytes("\"pic1.pal\",\"2026/12/22\"\r\n"), 62, rowsA},
      {"catalogue ending inside a quote", Reader::Catalogue,
       kHeader + rowA + LiteralBytes("\"pic1.pal\",\"2026/12/22\",\"b"), 62, rowsA},
      {"catalogue is a folder", Reader::Catalogue, LiteralBytes("<folder>"), 75, {}},
  };
  for (const ReadFailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto& fake = FakePlatform::Install();
    const QString file = fake.path(c.reader == Reader::Settings ? kSettingsFile : kCatalogueFile);
    // An optional without a value equals no byte array and is false in the next condition, so for
    // a missing file neither branch runs and nothing is created.
    if (c.bytes == LiteralBytes("<folder>"))
      ASSERT_TRUE(QDir().mkdir(file));
    else if (c.bytes)
      WriteBytes(file, *c.bytes);
    // Taken after the case is set up and before the operation, so the comparison at the end sees
    // only what the operation did.
    const FolderState before = Snapshot(fake.folder());
    AppSettings = kSentinel;
    Rows rows{{"stale", "row", ""}};
    EXPECT_EQ(FailureOf([&] {
                if (c.reader == Reader::Settings)
                  ReadSettings();
                else
                  ReadCatalogue(rows);
              }),
              c.number);
    // A damaged settings file changes nothing in memory or on disk.
    EXPECT_EQ(AppSettings, kSentinel);
    // Unlike the settings, the rows do change on failure. The stale row goes even when the file is
    // missing or is a folder, and rows completed before the damage are kept: a catalogue that
    // breaks off in its second row leaves the first.
    if (c.reader == Reader::Catalogue) {
      EXPECT_EQ(rows, c.rows);
    }
    EXPECT_EQ(Snapshot(fake.folder()), before);
  }
}

// Any bytes at all: items come one after another until the end, and the only
// failures are the documented ones.
TEST(ItemSyntax, AnyBytesReadSafely) {
  // Built as a braced list and not as a string, so no terminator is added: sizeof counts exactly
  // the 14 bytes listed, and the NUL is there as test data.
  const char alphabet[] = {'"', ',', ' ', '\t', '\r',       '\n',       '-',
                           '0', '7', 'a', '\0', char(0x82), char(0xA0), char(0xFF)};
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    QByteArray bytes;
    for (int n = int(random() % 40); n > 0; --n) bytes.append(alphabet[random() % sizeof alphabet]);
    // The same bytes are read once as texts and once as numbers. A text can only fail by ending
    // too early (62); a number can also be malformed (13) or out of range (6).
    for (bool numbers : {false, true}) {
      ItemReader reader(bytes);
      int items = 0;
      const int number = FailureOf([&] {
        while (!reader.AtEnd()) {
          if (numbers)
            reader.Number();
          else
            EncodeCp932(reader.Text());
          // Every item must use up at least one byte, so three bytes hold three items at most. The
          // assertion leaves the lambda, which also ends the loop if the reader stops advancing.
          ASSERT_LE(++items, bytes.size()) << "an item that consumes nothing";
        }
      });
      if (numbers)
        EXPECT_TRUE(number == 0 || number == 62 || number == 13 || number == 6) << number;
      else
        EXPECT_TRUE(number == 0 || number == 62) << number;
    }
  }
}

// ---- Failures of the writing operations --------------------------------------

struct WriteFailureCase {
  const char* name;
  // Runs in the parent with its full rights and no size limit, before the snapshot is taken.
  std::function<void(FakePlatform&, const QString& file)> prepare;
  // Set where the failure comes from permission bits, which would not stop root.
  bool asNobody;
  rlim_t fileSizeLimit;
  int number;
};

const QByteArray kOldBytes = LiteralBytes("old bytes that must stay whole\r\n");

// Has the signature of `prepare`, so it can stand as a case's whole setup or be called from a
// longer one.
void OldFile(FakePlatform&, const QString& file) { WriteBytes(file, kOldBytes); }

// The two operations that replace their file whole.
struct Replacement {
  const char* name;
  const char* file;
  // Takes no arguments and sets up its own data, so the same function can run in this process or
  // in the child. Both runs write well over 8 bytes, the limit in the case of the full disk; the
  // settings line alone has 34.
  std::function<void()> run;
};
const Replacement kReplacements[] = {
    {"WriteSettings", kSettingsFile,
     [] {
       AppSettings = {12, 2745, 2430, 600, 450, 1110, 1170, 1};
       WriteSettings();
     }},
    {"RewriteCatalogue", kCatalogueFile,
     [] {
       RewriteCatalogue({{"pic0.pal", "2026/12/21", "a comment long enough"}});
     }},
};

// WriteSettings and RewriteCatalogue replace their file: on any failure the
// old file stays whole and no temporary file is left behind.
TEST(FileOperations, FailingReplacementLeavesTheOldFileWhole) {
  const WriteFailureCase cases[] = {
      {"a folder in place of the file",
       [](FakePlatform&, const QString& file) { ASSERT_TRUE(QDir().mkdir(file)); }, false, RLIM_INFINITY, 75},
      {"a read-only file",
       [](FakePlatform& fake, const QString& file) {
         OldFile(fake, file);
         SetMode(file, 0444);
         // With the folder open to everyone, only the file's own mode can be the cause of the
         // failure. Renaming a new file over an old one asks for rights to the folder alone, so
         // the operation has to look at the old file's mode itself to refuse with 75.
         SetMode(fake.folder(), 0777);
       },
       true, RLIM_INFINITY, 75},
      {"a folder that refuses new files",
       [](FakePlatform& fake, const QString& file) {
         OldFile(fake, file);
         SetMode(file, 0666);
         // The reverse of the case above: the file could be written, but no new file can be made
         // beside it, and the number is 70.
         SetMode(fake.folder(), 0555);
       },
       true, RLIM_INFINITY, 70},
      {"a missing program folder",
       [](FakePlatform& fake, const QString&) { ASSERT_TRUE(QDir(fake.folder()).removeRecursively()); },
       false, RLIM_INFINITY, 76},
      {"the disk full after a few bytes", OldFile, false, 8, 61},
  };
  for (const Replacement& op : kReplacements) {
    for (const WriteFailureCase& c : cases) {
      SCOPED_TRACE(std::string(op.name) + ": " + c.name);
      auto& fake = FakePlatform::Install();
      const QString file = fake.path(op.file);
      c.prepare(fake, file);
      const FolderState before = Snapshot(fake.folder());
      // Dropped rights and a lowered size limit would stay with the process and spoil later cases,
      // so those cases need a child. The others run here.
      const bool child = c.asNobody || c.fileSizeLimit != RLIM_INFINITY;
      const int number =
          child ? FailureInChild(fake.folder(), op.run, c.asNobody, c.fileSizeLimit) : FailureOf(op.run);
      EXPECT_EQ(number, c.number);
      EXPECT_EQ(Snapshot(fake.folder()), before);
      // Without root's rights, the files in a folder of mode 0555 could not be deleted, so the
      // folder gets its write bit back before it is given up. In the case of the missing folder
      // there is nothing to change.
      if (QFileInfo::exists(fake.folder())) SetMode(fake.folder(), 0700);
    }
  }
}

struct Mode {
  bool exists = false;
  ino_t inode = 0;
  mode_t bits = 0;
};

Mode ModeOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
  // st_mode also carries the file type. The mask keeps the permission bits together with the
  // set-id and sticky bits, so a regular file of mode 0644 gives exactly 0644.
  return {true, st.st_ino, mode_t(st.st_mode & 07777)};
}

// The umask the cases run under, and the one before them back afterwards.
class Umask {
 public:
  // umask sets the new mask and returns the old one in a single call. The mask belongs to the
  // whole process, so the destructor has to restore it, also when an ASSERT leaves the test early.
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

// A replacement is a new file in the old one's place: it keeps the old
// file's permission bits, and a file that was not there gets the usual ones
// of a new file.
TEST(FileOperations, AReplacementKeepsTheOldFilesPermissionBits) {
  // Every mode leaves its owner the right to write, so that the file may be
  // replaced by whoever runs the tests.
  const mode_t modes[] = {0600, 0640, 0604, 0660, 0666, 0700, 0755, 0620};
  const Umask umask(022);  // would turn 0666 into 0644, 0660 into 0640
  for (const Replacement& op : kReplacements) {
    for (mode_t bits : modes) {
      SCOPED_TRACE(testing::Message() << op.name << " over a file of mode 0" << std::oct << bits);
      auto& fake = FakePlatform::Install();
      const QString file = fake.path(op.file);
      WriteBytes(file, "old bytes\r\n");
      // Set by chmod, which the umask does not touch. Creating the file with mode 0666 under 022
      // would leave only 0644.
      ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), bits), 0);
      const Mode before = ModeOf(file);
      ASSERT_EQ(before.bits, bits);
      EXPECT_EQ(FailureOf(op.run), 0);
      const Mode after = ModeOf(file);
      ASSERT_TRUE(after.exists);
      // A new file that exists beside the old one until it takes its name must have another inode
      // number, while writing into the old file would keep the number.
      EXPECT_NE(after.inode, before.inode) << "replaced, not written over";
      EXPECT_EQ(after.bits, bits) << std::oct << after.bits;
      EXPECT_NE(ReadBytes(file), "old bytes\r\n");
    }
    SCOPED_TRACE(std::string(op.name) + " with no file there");
    // The loop has just written this same file name, so the case depends on Install giving a
    // folder without it.
    auto& fake = FakePlatform::Install();
    EXPECT_EQ(FailureOf(op.run), 0);
    EXPECT_EQ(ModeOf(fake.path(op.file)).bits, mode_t(0644)) << "0666 less the umask";
  }
}

TEST(FileOperations, CreateCatalogueMakesOnlyAMissingOne) {
  auto& fake = FakePlatform::Install();
  const QString file = fake.path(kCatalogueFile);
  CreateCatalogue();
  EXPECT_EQ(ReadBytes(file), kHeader);

  // Any existing file counts as a catalogue here, even an empty one or one full of other bytes.
  // AppendCatalogueRow differs: it gives an empty file its header.
  for (const QByteArray& existing : {kHeader + LiteralBytes("\"pic0.pal\",\"2026/12/21\",\"\"\r\n"),
                                     LiteralBytes(""), LiteralBytes("not a catalogue\0\xff")}) {
    WriteBytes(file, existing);
    CreateCatalogue();
    EXPECT_EQ(ReadBytes(file), existing);
  }
}

TEST(FileOperations, AppendCatalogueRowAddsOneLine) {
  const AlbumEntry first{"pic0.pal", "2026/12/21", ""};
  const AlbumEntry second{"pic1.pal", "2026/12/22", "二枚目"};
  {
    SCOPED_TRACE("a missing catalogue gets its header first");
    auto& fake = FakePlatform::Install();
    AppendCatalogueRow(first);
    // The expected line comes from CatalogueRowLine, so this test is about where lines and header
    // go. The exact bytes of a row are checked in the table of CatalogueFile.
    EXPECT_EQ(ReadBytes(fake.path(kCatalogueFile)), kHeader + CatalogueRowLine(first));
    AppendCatalogueRow(second);
    EXPECT_EQ(ReadBytes(fake.path(kCatalogueFile)),
              kHeader + CatalogueRowLine(first) + CatalogueRowLine(second));
  }
  {
    SCOPED_TRACE("an empty catalogue gets its header first");
    auto& fake = FakePlatform::Install();
    WriteBytes(fake.path(kCatalogueFile), "");
    AppendCatalogueRow(second);
    EXPECT_EQ(ReadBytes(fake.path(kCatalogueFile)), kHeader + CatalogueRowLine(second));
  }
  {
    SCOPED_TRACE("an existing catalogue keeps every byte before the new line");
    auto& fake = FakePlatform::Install();
    // Whole rows only: a damaged end is completed first (regression_test.cpp).
    const QByteArray old = LiteralBytes("\"old header\"\r\nwhatever\0\xff,,\r\n");
    // The first line is not kHeader and the second is no proper row, yet the append neither
    // corrects nor rejects them.
    WriteBytes(fake.path(kCatalogueFile), old);
    AppendCatalogueRow(second);
    EXPECT_EQ(ReadBytes(fake.path(kCatalogueFile)), old + CatalogueRowLine(second));
  }
}

// The catalogue's creating and appending operations: a failure leaves the
// folder as it was, with no half line and no empty catalogue.
TEST(FileOperations, CatalogueWriteFailuresCarryTheirNumbers) {
  const QByteArray old = kHeader + LiteralBytes("\"pic0.pal\",\"2026/12/21\",\"\"\r\n");
  auto oldCatalogue = [old](FakePlatform&, const QString& file) { WriteBytes(file, old); };
  auto nothing = [](FakePlatform&, const QString&) {};
  const AlbumEntry entry{"pic1.pal", "2026/12/22", "a comment long enough"};
  auto append = [entry] { AppendCatalogueRow(entry); };
  struct Case {
    const char* name;
    std::function<void()> run;
    // Its own `name` stays empty, since the trace uses the name of the enclosing Case.
    WriteFailureCase failure;
  };
  // The limit of old.size() + 10 lets the old catalogue fit and leaves room for just "pic1.pal"
  // with its quotes, the first ten bytes of the new line. The append then fails partway, and the
  // folder must still look as it did before.
  const Case cases[] = {
      {"append: a read-only catalogue",
       append,
       {"",
        [old](FakePlatform& fake, const QString& file) {
          WriteBytes(file, old);
          SetMode(file, 0444);
          SetMode(fake.folder(), 0777);
        },
        true, RLIM_INFINITY, 75}},
      {"append: a folder that refuses new files",
       append,
       {"", [](FakePlatform& fake, const QString&) { SetMode(fake.folder(), 0555); }, true, RLIM_INFINITY,
        70}},
      {"append: a folder in place of the catalogue",
       append,
       {"", [](FakePlatform&, const QString& file) { ASSERT_TRUE(QDir().mkdir(file)); }, false, RLIM_INFINITY,
        75}},
      {"append: a missing program folder",
       append,
       {"", [](FakePlatform& fake, const QString&) { ASSERT_TRUE(QDir(fake.folder()).removeRecursively()); },
        false, RLIM_INFINITY, 76}},
      {"append: the disk full in the middle of the line",
       append,
       {"", oldCatalogue, false, rlim_t(old.size() + 10), 61}},
      {"append: the disk full while creating the catalogue", append, {"", nothing, false, 10, 61}},
      {"create: a folder that refuses new files",
       CreateCatalogue,
       {"", [](FakePlatform& fake, const QString&) { SetMode(fake.folder(), 0555); }, true, RLIM_INFINITY,
        70}},
      {"create: a missing program folder",
       CreateCatalogue,
       {"", [](FakePlatform& fake, const QString&) { ASSERT_TRUE(QDir(fake.folder()).removeRecursively()); },
        false, RLIM_INFINITY, 76}},
      {"create: the disk full", CreateCatalogue, {"", nothing, false, 2, 61}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& fake = FakePlatform::Install();
    c.failure.prepare(fake, fake.path(kCatalogueFile));
    const FolderState before = Snapshot(fake.folder());
    const bool child = c.failure.asNobody || c.failure.fileSizeLimit != RLIM_INFINITY;
    const int number = child
                           ? FailureInChild(fake.folder(), c.run, c.failure.asNobody, c.failure.fileSizeLimit)
                           : FailureOf(c.run);
    EXPECT_EQ(number, c.failure.number);
    EXPECT_EQ(Snapshot(fake.folder()), before);
    if (QFileInfo::exists(fake.folder())) SetMode(fake.folder(), 0700);
  }
}

}  // namespace

// A program folder never given must not turn every name into a path at the
// root of the file system: each file operation fails with 76 instead.
TEST(ProgramFolderValue, FileWorkWithoutAFolderIsRefused) {
  // The folder is a setting of the whole process, so it is kept here and put back at the end. The
  // checks use EXPECT_EQ, which lets the test go on to the last line even when one of them fails.
  const store::ProgramFolder given = store::CurrentProgramFolder();
  store::SetProgramFolder({});
  EXPECT_EQ(FailureOf([] { ProgramPath(kSettingsFile); }), 76);
  EXPECT_EQ(FailureOf([] { ReadSettings(); }), 76);
  EXPECT_EQ(FailureOf([] { WriteSettings(); }), 76);
  store::SetProgramFolder(given);
}
