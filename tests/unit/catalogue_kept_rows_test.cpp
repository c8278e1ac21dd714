// The catalogue's rows kept as one block of bytes: each row read out of it
// holds the very bytes of its items, as the file has them.
#include <gtest/gtest.h>

#include <vector>

#include "FakePlatform.h"
#include "store/Catalogue.h"
#include "store/Failure.h"
#include "store/ProgramFolder.h"

namespace {

// Each case takes two routes to its rows, the constructor on bytes in memory and ReadCatalogueRows
// on a file of the same bytes, and both must agree with the one expected list.
TEST(CatalogueKeptRows, EachRowHoldsItsItemsBytes) {
  const CatalogueRow r0{"pic0.pal", "2026/12/01", "a"};
  // Two CP932 characters of two bytes each. The second byte, 0x5c, is also the ASCII backslash, so
  // it has to come through as plain data.
  const CatalogueRow sjis{"pic1.pal", "2026/12/02", LiteralBytes("\x83\x5c\x83\x82")};
  const struct {
    const char* name;
    QByteArray bytes;
    std::vector<CatalogueRow> rows;
  } cases[] = {
      {"the normal form", kHeader + LiteralBytes("\"pic0.pal\",\"2026/12/01\",\"a\"\r\n"), {r0}},
      {"no header", LiteralBytes("\"pic0.pal\",\"2026/12/01\",\"a\"\n"), {r0}},
      {"CP932 bytes kept as they are",
       kHeader + LiteralBytes("\"pic1.pal\",\"2026/12/02\",\"\x83\x5c\x83\x82\"\r\n"),
       {sjis}},
      {"bare items, blanks around them dropped",
       kHeader + LiteralBytes("  pic0.pal , 2026/12/01,a  \r\n"),
       {r0}},
      {"text after a closing quote dropped",
       kHeader + LiteralBytes("\"pic0.pal\"x,\"2026/12/01\" y,\"a\"\r\n"),
       {r0}},
      {"empty items", kHeader + LiteralBytes("\"\",\"\",\"\"\r\n"), {CatalogueRow{}}},
      {"rows across lines", kHeader + LiteralBytes("\"pic0.pal\"\r\n\"2026/12/01\",\"a\"\r\n"), {r0}},
      {"a row cut short is left out",
       kHeader + LiteralBytes("\"pic0.pal\",\"2026/12/01\",\"a\"\r\n\"pic1.pal\",\"x\"\r\n"),
       {r0}},
      {"an open quote is left out",
       kHeader + LiteralBytes("\"pic0.pal\",\"2026/12/01\",\"a\"\r\n\"pic1.pal\",\"x\",\"open"),
       {r0}},
      {"the header alone", kHeader, {}},
      {"nothing at all", LiteralBytes(""), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy to overwrite: fill detaches it, so c.bytes stays intact for the file written below.
    QByteArray bytes = c.bytes;
    const CatalogueRows kept(bytes);
    // The kept rows do not hang on the caller's bytes.
    bytes.fill('#');
    // An ASSERT, since the loop below indexes kept up to the expected size.
    ASSERT_EQ(kept.size(), c.rows.size());
    for (size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(kept[r], c.rows[r]) << "row " << r;

    auto& fake = FakePlatform::Install();
    // ReadCatalogueRows takes no path, so the bytes must be in place under the installed
    // platform's folder before the call.
    WriteBytes(fake.path(kCatalogueFile), c.bytes);
    const CatalogueRows read = ReadCatalogueRows();
    ASSERT_EQ(read.size(), c.rows.size());
    for (size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(read[r], c.rows[r]) << "row " << r;
  }
}

// Nothing is written after Install, so the read has no catalogue to open and must throw.
TEST(CatalogueKeptRows, AMissingFileIsFailure53) {
  FakePlatform::Install();
  try {
    ReadCatalogueRows();
    // Reached only when nothing was thrown. FAIL records the failure and returns, so the handler
    // below does not run for it.
    FAIL() << "no failure";
  } catch (const store::Failure& failure) {
    EXPECT_EQ(failure.number, store::errFileNotFound);
  }
}

}  // namespace
