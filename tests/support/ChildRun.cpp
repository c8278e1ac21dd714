/*
 * Starts the test program once more, filtered to the test now running, and reads the result out of
 * the child's merged output. A variable in the environment marks the child, whose reports are
 * marked key=value lines on stdout. The parent waits for the end, judges the exit and the gtest
 * summary, then collects those lines into a map. RunInChild needs a test in progress, since
 * current_test_info() is null outside one.
 */
#include "ChildRun.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <clocale>
#include <cstdio>
#include <ctime>

namespace {
const char kChildVariable[] = "SOMORINA_CHILD_TEST";
const char kReportMark[] = "@report ";
}  // namespace

bool InChild() { return qEnvironmentVariableIsSet(kChildVariable); }

void ReportToParent(const QString& key, const QString& value) {
  std::printf("%s%s=%s\n", kReportMark, key.toUtf8().constData(), value.toUtf8().constData());
  // In the child stdout is a pipe and so fully buffered; the flush keeps the report even if the
  // child crashes later.
  std::fflush(stdout);
}

ChildOutcome RunInChild(const QMap<QString, QString>& environment) {
  ChildOutcome outcome;
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const QString name =
      QString::fromUtf8(test->test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(test->name());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (auto it = environment.begin(); it != environment.end(); ++it) {
    if (it.value().isEmpty())
      env.remove(it.key());
    else
      env.insert(it.key(), it.value());
  }
  env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
  QProcess child;
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + name});
  if (!child.waitForStarted(10000)) {
    outcome.output = QStringLiteral("the child did not start");
    return outcome;
  }
  if (!child.waitForFinished(60000)) {
    child.kill();
    child.waitForFinished(5000);
    outcome.output = QString::fromUtf8(child.readAll()) + QStringLiteral("\n(timed out)");
    return outcome;
  }
  outcome.output = QString::fromUtf8(child.readAll());
  // The exit code alone is not enough: a filter that matches no test also ends with 0.
  outcome.passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                   outcome.output.contains(QStringLiteral("[  PASSED  ] 1 test"));
  const QString mark = QString::fromLatin1(kReportMark);
  for (const QString& line : outcome.output.split(QLatin1Char('\n'))) {
    if (!line.startsWith(mark)) continue;
    const QString entry = line.mid(mark.size());
    const qsizetype eq = entry.indexOf(QLatin1Char('='));
    // The first equals sign splits the entry: a=b=c gives key a and value b=c. A repeated key
    // keeps its last value.
    if (eq > 0) outcome.reports.insert(entry.left(eq), entry.mid(eq + 1));
  }
  return outcome;
}

QMap<QString, QString> LocaleEnvironment(const QString& locale) {
  return {{QStringLiteral("LANG"), locale},
          {QStringLiteral("LC_ALL"), locale},
          {QStringLiteral("LANGUAGE"), QString()}};
}

bool LocaleAvailable(const char* locale) {
  locale_t handle = ::newlocale(LC_ALL_MASK, locale, static_cast<locale_t>(nullptr));
  if (handle == static_cast<locale_t>(nullptr)) return false;
  ::freelocale(handle);
  return true;
}

QString TodayByTheCLibrary() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d", &local);
  return QString::fromLatin1(text);
}
