// The item reader on any bytes, with numbers and texts asked for in an order
// the input chooses. It may only fail with its documented numbers, always
// moves on, and what it gives back survives the writer.
//
// Input: one byte n (0..7, low bits), then n bytes whose bits choose the item
// kinds in turn (1 = Number, 0 = Text; all texts when n is 0), then the bytes
// the reader gets.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "store/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t controls = std::min<size_t>(data[0] & 7, size - 1);
  const uint8_t* control = data + 1;
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1 + controls), qsizetype(size - 1 - controls));

  ItemReader reader(bytes);
  size_t items = 0;
  for (;;) {
    if (reader.AtEnd()) {
      // Past the end both kinds fail with 62 and nothing else.
      FUZZ_CHECK(fuzz::FailureOf([&] { reader.Number(); }) == store::errPastEnd);
      FUZZ_CHECK(fuzz::FailureOf([&] { reader.Text(); }) == store::errPastEnd);
      FUZZ_CHECK(reader.AtEnd());
      break;
    }
    // Every item takes at least one byte, so this many means no progress.
    FUZZ_CHECK(++items <= size_t(bytes.size()));
    const size_t bit = items - 1;
    const bool number = controls > 0 && ((control[(bit / 8) % controls] >> (bit % 8)) & 1);
    if (number) {
      int16_t value = 0;
      const int failure = fuzz::FailureOf([&] { value = reader.Number(); });
      FUZZ_CHECK(failure == 0 || failure == store::errPastEnd || failure == store::errTypeMismatch ||
                 failure == store::errOverflow);
      if (failure == store::errPastEnd) break;
      if (failure == 0) {
        ItemWriter w;
        w.Number(value);
        w.EndLine();
        ItemReader again(w.bytes());
        FUZZ_CHECK(again.Number() == value);
        FUZZ_CHECK(again.AtEnd());
      }
    } else {
      QString text;
      const int failure = fuzz::FailureOf([&] { text = reader.Text(); });
      FUZZ_CHECK(failure == 0 || failure == store::errPastEnd);
      if (failure != 0) break;
      // The text written as an item reads back as the writer promises.
      ItemWriter w;
      w.Text(text);
      w.Text(QString());
      w.EndLine();
      ItemReader again(w.bytes());
      const QString back = again.Text();
      FUZZ_CHECK(back == fuzz::AsWritten(text));
      FUZZ_CHECK(again.Text().isEmpty());
      FUZZ_CHECK(again.AtEnd());
    }
  }
  return 0;
}
