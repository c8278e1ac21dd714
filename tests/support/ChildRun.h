// Runs the running test again in a child process of the same test program,
// under another environment: a locale, a Qt platform with other screens.
// What the process starts with (locale, fonts, screens) can only be tried
// this way. The test body tells the two apart with InChild(): the child does
// the work and reports values, the parent starts the child and checks them.
#pragma once

#include <QMap>
#include <QString>

// True in the child started by RunInChild.
bool InChild();

// In the child: reports one value to the parent (one line of its output).
void ReportToParent(const QString& key, const QString& value);

struct ChildOutcome {
  bool passed = false;  // the child ran and its test passed
  QMap<QString, QString> reports;
  QString output;  // everything it printed, for failure messages
};

// Runs the current test in a child, with these variables set (an empty
// value removes the variable), and waits for it (up to a minute).
ChildOutcome RunInChild(const QMap<QString, QString>& environment);

// The environment of a locale: LANG and LC_ALL set to it, LANGUAGE removed.
QMap<QString, QString> LocaleEnvironment(const QString& locale);

// True when the C library can switch to the locale (it is generated).
bool LocaleAvailable(const char* locale);

// Today as yyyy/MM/dd by the C library's clock, a reading independent of the
// program's own date.
QString TodayByTheCLibrary();
