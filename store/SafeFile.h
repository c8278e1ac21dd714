// The one way the program writes a file: whole or not at all, and only at the
// name it means.
//
// A new file is written under a temporary name beside its final place, made
// afresh with O_CREAT | O_EXCL | O_NOFOLLOW (so a link planted there is never
// followed), synced, and renamed into place; then the folder is synced, so
// the name survives a power cut too. An append is one write of whole lines,
// then synced. Failures are thrown as SafeFileError with the errno value and
// the step that failed; this file knows nothing of the program's windows.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <functional>
#include <string>
#include <vector>

namespace store {

struct SafeFileError {
  enum Step { Create, Write, Place };
  int error;  // the errno value
  Step step;
};

// How the new file takes its name.
enum class Placing {
  // Over whatever file has the name; through a symbolic link to its target,
  // which keeps its permission bits. The link stays a link.
  Replace,
  // Only where no file has the name: EEXIST (step Place) when one has.
  NoReplace,
};

// The temporary name used for `path`: ".name.part" in the same folder.
std::string TemporaryName(const std::string& path);

// The file a name stands for once its symbolic links (however many, relative
// or absolute) are followed; the name itself when it is no link. Gives up
// after 40 links, as the system does (ELOOP, step Create).
std::string LinkTarget(const std::string& path);

class SafeFile {
 public:
  // Starts the new file for `path`. `mode` is the new file's permission
  // bits, as masked by the umask, where no old file gives them.
  SafeFile(const std::string& path, Placing placing, mode_t mode = 0666);
  ~SafeFile();  // removes the temporary file unless Commit succeeded
  SafeFile(const SafeFile&) = delete;
  SafeFile& operator=(const SafeFile&) = delete;

  void Write(const void* data, size_t size);
  // The pieces in order, as many at once as the system takes. The vector's
  // entries are used up on the way.
  void Write(std::vector<iovec>& pieces);
  // Syncs the file, gives it its name and syncs the folder.
  void Commit();

  // The name the file takes (a link's target for Replace).
  const std::string& Target() const { return target_; }

 private:
  std::string target_;
  std::string temporary_;
  Placing placing_;
  mode_t finalMode_ = 0600;
  int fd_ = -1;
  bool placed_ = false;
};

// Replaces (or makes) the file at `path` with `bytes`.
void WriteFileSafely(const std::string& path, const void* bytes, size_t size);

// Appends to the existing regular file at `path` (through a link) with one
// write, then syncs it. `compose` gets the open file (to read, say, its
// tail) and its size, and gives the bytes to append. A write that goes out
// only in part is taken back, so no half line stays. ENOENT (step Create)
// when there is no file; EISDIR/EINVAL (step Create) for no regular file.
void AppendSafely(const std::string& path, const std::function<std::string(int fd, off_t size)>& compose);

// Syncs the folder that holds `path`, so a new name in it is on the disk.
void SyncFolderOf(const std::string& path);

}  // namespace store
