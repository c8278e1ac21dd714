// The catalogue's rows as bytes: the header rule, blank lines, and the line
// of a row written back from its own bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>

#include "FakePlatform.h"
#include "shared/Shared.h"
#include "store/Catalogue.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/Text.h"

namespace {

using Rows = std::vector<AlbumEntry>;

// Files as older copies, hand edits and other programs leave them: the rows
// read, the rows after a save's append, and the file after a rewrite.
TEST(CatalogueRows, TheHeaderRuleAndBlankLines) {
  const QByteArray r0 = LiteralBytes("\"pic0.pal\",\"2026/12/01\",\"a\"\r\n");
  const QByteArray r1 = LiteralBytes("\"pic1.pal\",\"2026/12/02\",\"\"\r\n");
  const AlbumEntry e0{"pic0.pal", "2026/12/01", "a"};
  const AlbumEntry e1{"pic1.pal", "2026/12/02", ""};
  const struct {
    const char* name;
    QByteArray bytes;
    Rows rows;
    bool header;
  } cases[] = {
      {"the normal form", kHeader + r0 + r1, {e0, e1}, true},
      {"no header: the first line is row 0", r0 + r1, {e0, e1}, false},
      {"no header, one row", r0, {e0}, false},
      {"a header of other text", LiteralBytes("\"x y\"\r\n") + r0, {e0}, true},
      {"a bare header", LiteralBytes("header\r\n") + r0, {e0}, true},
      {"a blank line between rows", kHeader + r0 + LiteralBytes("\r\n") + r1, {e0, e1}, true},
      {"lines of blanks between rows", kHeader + r0 + LiteralBytes("  \t\r\n\n \r\n") + r1, {e0, e1}, true},
      {"an empty line at the end", kHeader + r0 + r1 + LiteralBytes("\r\n"), {e0, e1}, true},
      {"empty lines at the end, LF only", kHeader + r0 + LiteralBytes("\n\n\n"), {e0}, true},
      {"blank lines before the header", LiteralBytes("\r\n  \r\n") + kHeader + r0, {e0}, true},
      {"blank lines before a header-less first row", LiteralBytes("\r\n") + r0 + r1, {e0, e1}, false},
      {"LF line ends, no header",
       LiteralBytes("\"pic0.pal\",\"2026/12/01\",\"a\"\n\"pic1.pal\",\"2026/12/02\",\"\"\n"),
       {e0, e1},
       false},
      {"the header alone", kHeader, {}, true},
      {"nothing at all", LiteralBytes(""), {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& fake = FakePlatform::Install();
    const QString file = fake.path(kCatalogueFile);
    WriteBytes(file, c.bytes);

    const CatalogueContent content = ParseCatalogue(c.bytes);
    EXPECT_EQ(content.header, c.header);
    EXPECT_EQ(content.partItems, 0);
    Rows rows;
    EXPECT_EQ(FailureOf([&] { ReadCatalogue(rows); }), 0);
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(CatalogueRowCount(), int(c.rows.size()));

    // A save appends its row, and no header in the middle.
    const AlbumEntry added{"pic9.pal", "2026/12/21", ""};
    AppendCatalogueRow(added);
    const QByteArray appended = ReadBytes(file);
    EXPECT_TRUE(appended.startsWith(c.bytes));
    const QByteArray tail = appended.mid(c.bytes.size());
    EXPECT_EQ(tail, (c.bytes.isEmpty() ? kHeader : QByteArray()) + CatalogueRowLine(added));
    Rows after;
    ReadCatalogue(after);
    Rows want = c.rows;
    want.push_back(added);
    EXPECT_EQ(after, want);

    // A rewrite writes the normal form: the header, then one line a row.
    RewriteCatalogueRows(ParseCatalogue(appended).rows);
    QByteArray normal = kHeader;
    for (const AlbumEntry& e : want) normal += CatalogueRowLine(e);
    EXPECT_EQ(ReadBytes(file), normal);
  }
}

// A row written back from its bytes reads back as the same bytes, whatever
// they are: UTF-8 another program wrote, a second code of a CP932 character,
// bytes CP932 does not define, and an unquoted item holding a quote.
TEST(CatalogueRows, BytesWrittenBackReadTheSame) {
  const struct {
    const char* name;
    QByteArray line;     // as the file holds it
    CatalogueRow row;    // the items' bytes
    QByteArray written;  // the row's line in the normal form
  } cases[] = {
      {"UTF-8",
       LiteralBytes("\"pic0.pal\",\"2026/12/01\",\"\xe6\xb5\xb7\"\r\n"),
       {"pic0.pal", "2026/12/01", LiteralBytes("\xe6\xb5\xb7")},
       LiteralBytes("\"pic0.pal\",\"2026/12/01\",\"\xe6\xb5\xb7\"\r\n")},
      {"ED 40, the second code of FA 5C",
       LiteralBytes("\"pic0.pal\",\"d\",\"\xed\x40\"\r\n"),
       {"pic0.pal", "d", LiteralBytes("\xed\x40")},
       LiteralBytes("\"pic0.pal\",\"d\",\"\xed\x40\"\r\n")},
      {"undefined bytes",
       LiteralBytes("\"pic0.pal\",\"\x80\xa0\xfd\",\"\xff\x85\x40\"\r\n"),
       {"pic0.pal", LiteralBytes("\x80\xa0\xfd"), LiteralBytes("\xff\x85\x40")},
       LiteralBytes("\"pic0.pal\",\"\x80\xa0\xfd\",\"\xff\x85\x40\"\r\n")},
      {"unquoted items",
       LiteralBytes("pic0.pal , d,it\"s\r\n"),
       {"pic0.pal", "d", LiteralBytes("it\"s")},
       LiteralBytes("\"pic0.pal\",\"d\",it\"s\r\n")},
      {"commas and a line end in quotes",
       LiteralBytes("\"pic0.pal\",\"d\",\"a,b\r\nc\"\r\n"),
       {"pic0.pal", "d", LiteralBytes("a,b\r\nc")},
       LiteralBytes("\"pic0.pal\",\"d\",\"a,b\r\nc\"\r\n")},
      {"text after the closing quote is dropped",
       LiteralBytes("\"pic0.pal\",\"d\"x,\"c\"\r\n"),
       {"pic0.pal", "d", "c"},
       LiteralBytes("\"pic0.pal\",\"d\",\"c\"\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CatalogueContent content = ParseCatalogue(kHeader + c.line);
    ASSERT_EQ(content.rows.size(), 1u);
    EXPECT_EQ(content.rows[0], c.row);
    EXPECT_EQ(CatalogueRawLine(content.rows[0]), c.written);
    const CatalogueContent again = ParseCatalogue(kHeader + c.written);
    ASSERT_EQ(again.rows.size(), 1u);
    EXPECT_EQ(again.rows[0], c.row);
  }
}

// The end of a file cut short: how it is mended so the next row stands whole.
TEST(CatalogueRows, AnEndCutShortIsMendedForTheNextRow) {
  const QByteArray r0 = LiteralBytes("\"pic0.pal\",\"d\",\"a\"\r\n");
  const struct {
    const char* name;
    QByteArray bytes;
    int partItems;
    QByteArray mend;
  } cases[] = {
      {"a whole file", kHeader + r0, 0, ""},
      {"no final line end", kHeader + r0.chopped(2), 0, "\r\n"},
      {"a name alone", kHeader + r0 + "\"pic1.pal\"", 1, "\r\n\"\",\"\"\r\n"},
      {"a trailing comma", kHeader + r0 + "\"pic1.pal\",", 2, "\"\",\"\"\r\n"},
      {"two items and a comma", kHeader + r0 + "\"pic1.pal\",\"d\",", 3, "\"\"\r\n"},
      {"an open quote", kHeader + r0 + "\"pic1.pal\",\"d", 2, "\",\"\"\r\n"},
      {"an open quote in the last item", kHeader + r0 + "\"pic1.pal\",\"d\",\"c", 3, "\"\r\n"},
      {"an open quote as the first item", LiteralBytes("\"pic0.p"), 1, "\",\"\",\"\"\r\n"},
      {"no header, a row cut short", LiteralBytes("\"pic0.pal\",\"d\""), 2, "\r\n\"\"\r\n"},
      {"blanks alone", LiteralBytes("   "), 0, kHeader},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CatalogueContent content = ParseCatalogue(c.bytes);
    EXPECT_EQ(content.partItems, c.partItems);
    EXPECT_EQ(content.Mend(), c.mend);
    // Mended, the file holds whole rows only, and one more row stands alone.
    const QByteArray row = LiteralBytes("\"new.pal\",\"n\",\"\"\r\n");
    const CatalogueContent mended = ParseCatalogue(c.bytes + c.mend + row);
    EXPECT_EQ(mended.partItems, 0);
    ASSERT_FALSE(mended.rows.empty());
    EXPECT_EQ(mended.rows.back(), (CatalogueRow{"new.pal", "n", ""}));
  }
}

TEST(CatalogueRows, PhotoNumbersAreThoseTheSaveWrites) {
  const struct {
    const char* name;
    int number;
  } cases[] = {{"pic0.pal", 0},       {"pic7.pal", 7},       {"pic32766.pal", 32766}, {"pic32767.pal", 32767},
               {"pic00.pal", -1},     {"pic01.pal", -1},     {"pic-1.pal", -1},       {"pic+1.pal", -1},
               {"pic1.PAL", -1},      {"pic1.pal.part", -1}, {".pic1.pal.part", -1},  {"pic.pal", -1},
               {"pic123456.pal", -1}, {"Pic1.pal", -1},      {"pic 1.pal", -1}};
  for (const auto& c : cases) EXPECT_EQ(PhotoNumber(c.name), c.number) << c.name;
}

}  // namespace

namespace {

// A save looks at the catalogue's end only when the file is the one this
// program last read or wrote; a change by another program, even one that
// keeps the size and the modification time, sends it back to the whole file,
// so a damaged end is still mended.
TEST(CatalogueRows, AnAppendAfterAnotherProgramsChangeStillMendsTheEnd) {
  for (bool keepTime : {false, true}) {
    SCOPED_TRACE(keepTime ? "size and time kept" : "size kept");
    auto& fake = FakePlatform::Install();
    const QString file = fake.path(kCatalogueFile);
    WriteBytes(file, kHeader + LiteralBytes("\"pic0.pal\",\"d\",\"a\"\r\n"));
    ReadCatalogueContent();
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
    {
      // In place: the last line end becomes an open item.
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::ReadWrite));
      ASSERT_TRUE(f.seek(f.size() - 2));
      ASSERT_EQ(f.write(",\""), 2);
    }
    if (keepTime) {
      const timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
    }
    const AlbumEntry added{"pic1.pal", "2026/12/21", ""};
    AppendCatalogueRow(added);
    std::vector<AlbumEntry> rows;
    EXPECT_EQ(FailureOf([&] { ReadCatalogue(rows); }), 0);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (AlbumEntry{"pic0.pal", "d", "a"}));
    EXPECT_EQ(rows[2], added);
    // Known again after the append: a second save appends its line alone.
    const QByteArray now = ReadBytes(file);
    AppendCatalogueRow(added);
    EXPECT_EQ(ReadBytes(file), now + CatalogueRowLine(added));
  }
}

}  // namespace
