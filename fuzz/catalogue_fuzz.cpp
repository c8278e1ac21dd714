// A catalogue file holding the input's bytes, as the album reads it, as the
// save appends to it, and as the album rewrites what it read. The read fails
// only with 62 (after storing the complete rows), and read for the rewrite it
// keeps a row cut short as well; the appended row reads back
// whole after every row there was; the rewrite keeps every row, and a second
// rewrite changes nothing. The rows kept as bytes are written back as the
// same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "store/Catalogue.h"
#include "store/ProgramFolder.h"

namespace {

using Rows = std::vector<AlbumEntry>;

int Read(Rows& rows) {
  return fuzz::FailureOf([&] { ReadCatalogue(rows); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::UseProgramFolder();
  const QString file = ProgramPath(kCatalogueFile);
  fuzz::WriteFile(file, data, size);

  Rows rows{{"stale", "row", ""}};
  const int failure = Read(rows);
  FUZZ_CHECK(failure == 0 || failure == store::errPastEnd);
  FUZZ_CHECK(rows.size() <= size / 3);
  if (failure != 0)
    FUZZ_CHECK(fuzz::ReadFile(file) == QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));

  // As the album's rewrite reads it: every row, one cut short completed.
  {
    Rows completed;
    const bool cut = ReadCatalogueCompleted(completed);
    FUZZ_CHECK(completed.size() == rows.size() + (cut ? 1 : 0));
    FUZZ_CHECK(std::equal(rows.begin(), rows.end(), completed.begin()));
    if (!cut) FUZZ_CHECK(failure == 0 || rows.size() == completed.size());
  }
  const int count = CatalogueRowCount();
  if (failure == 0) FUZZ_CHECK(count == int(rows.size()));
  FUZZ_CHECK(count == int(rows.size()) || count == int(rows.size()) + 1);
  const AlbumEntry entry{"pic9.pal", "2026/12/21", QString::fromUtf8("新しい写真")};
  AppendCatalogueRow(entry);
  {
    Rows appended;
    FUZZ_CHECK(Read(appended) == 0);
    FUZZ_CHECK(int(appended.size()) == count + 1);
    FUZZ_CHECK(std::equal(rows.begin(), rows.end(), appended.begin()));
    FUZZ_CHECK(appended.back() == entry);
    const QByteArray after = fuzz::ReadFile(file);
    FUZZ_CHECK(after.startsWith(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))));
  }

  // The rows as bytes: written back in the normal form they read as the very
  // same bytes, and a mended end takes the next row whole.
  {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const CatalogueContent content = ParseCatalogue(bytes);
    FUZZ_CHECK(content.rows.size() == rows.size());
    FUZZ_CHECK(content.partItems >= 0 && content.partItems <= 3);
    for (size_t i = 0; i < rows.size(); ++i) FUZZ_CHECK(DecodeRow(content.rows[i]) == rows[i]);
    const CatalogueRows kept(bytes);
    FUZZ_CHECK(kept.size() == content.rows.size());
    for (size_t i = 0; i < kept.size(); ++i) FUZZ_CHECK(kept[i] == content.rows[i]);
    QByteArray normal = CatalogueHeaderLine();
    for (const CatalogueRow& row : content.rows) normal += CatalogueRawLine(row);
    const CatalogueContent back = ParseCatalogue(normal);
    FUZZ_CHECK(back.header && back.partItems == 0 && back.rows == content.rows);
    const CatalogueRow next{"pic9.pal", "2026/12/21", ""};
    const CatalogueContent mended = ParseCatalogue(bytes + content.Mend() + CatalogueRawLine(next));
    FUZZ_CHECK(mended.partItems == 0);
    FUZZ_CHECK(mended.rows.size() == content.rows.size() + (content.partItems > 0 ? 1 : 0) + 1);
    FUZZ_CHECK(mended.rows.back() == next);
    RewriteCatalogueRows(content.rows);
    FUZZ_CHECK(fuzz::ReadFile(file) == normal);
  }

  RewriteCatalogue(rows);
  Rows again;
  FUZZ_CHECK(Read(again) == 0);
  FUZZ_CHECK(again.size() == rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    FUZZ_CHECK(again[i].FileName == fuzz::AsWritten(rows[i].FileName));
    FUZZ_CHECK(again[i].ShotDate == fuzz::AsWritten(rows[i].ShotDate));
    FUZZ_CHECK(again[i].Comment == fuzz::AsWritten(rows[i].Comment));
  }
  const QByteArray once = fuzz::ReadFile(file);
  RewriteCatalogue(again);
  FUZZ_CHECK(fuzz::ReadFile(file) == once);
  return 0;
}
