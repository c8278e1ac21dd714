// The real desktop's fonts, Qt's own texts and the short date under the
// locales users run: a generated Japanese locale and C.UTF-8. Each locale
// needs a process of its own (fontconfig and Qt read it at start), so each
// test runs itself again in a child under that locale.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDate>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <ctime>

#include "ChildRun.h"
#include "platform/DesktopPlatform.h"

namespace {

const char* const kLocales[] = {"ja_JP.UTF-8", "C.UTF-8"};

// Runs the current test in a child under each locale; skips when the
// Japanese locale is not generated here.
std::vector<ChildOutcome> RunUnderEachLocale() {
  std::vector<ChildOutcome> outcomes;
  for (const char* locale : kLocales) {
    SCOPED_TRACE(locale);
    ChildOutcome outcome = RunInChild(LocaleEnvironment(QString::fromLatin1(locale)));
    EXPECT_TRUE(outcome.passed) << outcome.output.toStdString();
    outcomes.push_back(outcome);
  }
  return outcomes;
}

#define SKIP_WITHOUT_JAPANESE_LOCALE() \
  if (!LocaleAvailable("ja_JP.UTF-8")) \
  GTEST_SKIP() << "the locale ja_JP.UTF-8 is not generated (scripts/setup generates it)"

// Fontconfig's own list of the installed fonts: per font, every family name
// it is known by, and whether it is proportional (no spacing given).
struct FontEntry {
  QStringList names;
  bool proportional;
};
std::vector<FontEntry> FontconfigList() {
  QProcess list;
  list.start(QStringLiteral("fc-list"),
             {QStringLiteral(":"), QStringLiteral("family"), QStringLiteral("spacing")});
  list.waitForFinished(30000);
  std::vector<FontEntry> fonts;
  for (const QString& line : QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n'))) {
    if (line.isEmpty()) continue;
    const QStringList parts = line.split(QLatin1Char(':'));
    fonts.push_back({parts[0].split(QLatin1Char(',')), !line.contains(QStringLiteral(":spacing="))});
  }
  return fonts;
}

const FontEntry* FontNamed(const std::vector<FontEntry>& fonts, const QString& family) {
  for (const FontEntry& font : fonts)
    if (font.names.contains(family)) return &font;
  return nullptr;
}

}  // namespace

TEST(DesktopLocale, TheWindowsFacesResolveToTheSameKindOfFaceUnderEveryLocale) {
  if (InChild()) {
    // The faces the windows name, as a label of theirs carries them.
    for (const char* face : {"ＭＳ Ｐゴシック", "ＭＳ ゴシック"}) {
      QLabel label(QStringLiteral("写真 No."));
      label.setFont(QFont(QString::fromUtf8(face)));
      const QFontMetrics metrics(label.font());
      const QString key = QString::fromUtf8(face);
      ReportToParent(key + QStringLiteral(" family"), QFontInfo(label.font()).family());
      ReportToParent(key + QStringLiteral(" i"),
                     QString::number(metrics.horizontalAdvance(QStringLiteral("iiiiiiiiii"))));
      ReportToParent(key + QStringLiteral(" M"),
                     QString::number(metrics.horizontalAdvance(QStringLiteral("MMMMMMMMMM"))));
    }
    // The application's font, which every other control takes.
    ReportToParent(QStringLiteral("application family"), QFontInfo(QApplication::font()).family());
    return;
  }
  SKIP_WITHOUT_JAPANESE_LOCALE();
  const std::vector<ChildOutcome> outcomes = RunUnderEachLocale();
  const std::vector<FontEntry> fonts = FontconfigList();
  const FontEntry* proportional[2] = {nullptr, nullptr};
  const FontEntry* fixedPitch[2] = {nullptr, nullptr};
  for (size_t i = 0; i < outcomes.size(); ++i) {
    SCOPED_TRACE(kLocales[i]);
    const auto& r = outcomes[i].reports;
    proportional[i] = FontNamed(fonts, r.value(QStringLiteral("ＭＳ Ｐゴシック family")));
    fixedPitch[i] = FontNamed(fonts, r.value(QStringLiteral("ＭＳ ゴシック family")));
    ASSERT_NE(proportional[i], nullptr) << r.value(QStringLiteral("ＭＳ Ｐゴシック family")).toStdString();
    ASSERT_NE(fixedPitch[i], nullptr) << r.value(QStringLiteral("ＭＳ ゴシック family")).toStdString();
    EXPECT_TRUE(proportional[i]->proportional) << proportional[i]->names.join(',').toStdString();
    EXPECT_FALSE(fixedPitch[i]->proportional) << fixedPitch[i]->names.join(',').toStdString();
    EXPECT_EQ(r.value(QStringLiteral("application family")),
              r.value(QStringLiteral("ＭＳ Ｐゴシック family")));
    // Proportional: ten "i" take far less room than ten "M".
    const int narrow = r.value(QStringLiteral("ＭＳ Ｐゴシック i")).toInt();
    const int wide = r.value(QStringLiteral("ＭＳ Ｐゴシック M")).toInt();
    EXPECT_GT(narrow, 0);
    EXPECT_LT(narrow * 2, wide);
    // The fixed-pitch face gives every Latin letter the same room.
    EXPECT_EQ(r.value(QStringLiteral("ＭＳ ゴシック i")), r.value(QStringLiteral("ＭＳ ゴシック M")));
  }
  // The same fonts under both locales, whatever name each locale gives them.
  EXPECT_EQ(proportional[0], proportional[1]);
  EXPECT_EQ(fixedPitch[0], fixedPitch[1]);
}

TEST(DesktopLocale, TheLineEditsMenuSpeaksJapaneseUnderEveryLocale) {
  if (InChild()) {
    QLineEdit edit;
    edit.setText(QStringLiteral("コメント"));
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (QAction* action : menu->actions())
      if (!action->isSeparator()) texts << action->text().section(QLatin1Char('\t'), 0, 0);
    EXPECT_EQ(texts, (QStringList{"元に戻す(&U)", "やり直す(&R)", "切り取り(&T)", "コピー(&C)",
                                  "貼り付け(&P)", "削除", "すべてを選択"}));
    return;
  }
  SKIP_WITHOUT_JAPANESE_LOCALE();
  RunUnderEachLocale();
}

TEST(DesktopLocale, TheShortDateIsYearMonthDayUnderEveryLocale) {
  if (InChild()) {
    // The C library's own reading of today, before and after (midnight may
    // fall between).
    const QString before = TodayByTheCLibrary();
    const QString date = platform::DesktopPlatform().ShortDate();
    const QString after = TodayByTheCLibrary();
    EXPECT_TRUE(date == before || date == after) << date.toStdString();
    EXPECT_EQ(date.size(), 10);
    return;
  }
  SKIP_WITHOUT_JAPANESE_LOCALE();
  RunUnderEachLocale();
}
