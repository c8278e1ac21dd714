// The text and the items both of the program's files are made of.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// ---- The item syntax shared by both files ----------------------------------

// Text in the files is CP932 (Shift_JIS as Windows has it). A character CP932
// lacks is written as "?"; an ASCII double quote, which the format cannot
// carry, is written as the full-width quote U+FF02.
QByteArray EncodeCp932(const QString& text);
QString DecodeCp932(const QByteArray& bytes);

// Writes items: numbers bare, texts in double quotes, "," between items,
// CR LF after the last item of a line.
class ItemWriter {
 public:
  void Number(int value);
  void Text(const QString& text);
  void EndLine();
  const QByteArray& bytes() const { return out_; }

 private:
  void Separate();
  QByteArray out_;
  bool lineStarted_ = false;
};

// Reads items one after another, across line ends. Failures: 62 when the
// bytes end before an item, 13 for a number item that is no number, 6 for a
// number outside -32768..32767.
class ItemReader {
 public:
  explicit ItemReader(QByteArray bytes);
  int16_t Number();
  QString Text();
  bool AtEnd() const;
  // Where the next text item's bytes stand in the reader's bytes, as the
  // file holds them, without its quotes; `endedLine` tells whether a line
  // end (or the end of the bytes) ended it.
  struct Span {
    qsizetype begin;
    qsizetype length;
  };
  Span RawSpan(bool* endedLine);
  // Passes over lines that hold nothing but blanks, when the reader stands
  // at the start of a line.
  void SkipBlankLines();
  // Where the next item is looked for.
  qsizetype Position() const { return pos_; }

 private:
  QByteArray RawItem(bool* quoted);
  QByteArray in_;
  qsizetype pos_ = 0;
  bool atLineStart_ = true;
};

// The blanks the item syntax passes over around items.
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
