// Whole data files of the program folder: read in one piece, replaced, made.
// Failures are thrown as store::Failure with the classic number.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <QByteArray>
#include <QString>

namespace store {
struct SafeFileError;
}

// The whole file in one read. 53 when it does not exist; 75 for a folder, a
// fifo or a device in its place; 7 when there is no memory for it. With
// `unchanged`: the file's state, when the file did not change while it was
// read (else st_size is -1).
QByteArray ReadWholeFile(const QString& path, struct stat* unchanged = nullptr);
// The whole of an open file, from its start.
QByteArray ReadFrom(int fd, off_t size);
// Replaces the file with `bytes`: the new file whole, or the old one
// untouched. A symbolic link stays a link: the file it stands for is
// replaced, and keeps its permissions.
void ReplaceFile(const QString& path, const QByteArray& bytes);
// Makes the file with `bytes` only where none is: false when one is there.
bool CreateFile(const QString& path, const QByteArray& bytes);
// The failure number of a safe write of `path` that failed.
[[noreturn]] void RaiseStoreFailure(const QString& path, const store::SafeFileError& error);
