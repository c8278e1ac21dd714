/*
 * Forks a child that runs the work between two readings of its peak memory and of the monotonic
 * clock, and sends the filled ChildCost back through a pipe as raw bytes. The parent reads it,
 * reaps the child and turns an unmeasured peak into nullopt.
 */
#include "ChildCost.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <cstdio>

namespace {
long PeakKiB() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ')[0].toLong();
  return -1;
}
}  // namespace

std::optional<ChildCost> CostInChild(const std::function<bool()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  // Buffered output would be copied by the fork and could then be printed by both processes.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ChildCost cost;
    // Free memory kept by the allocator would be taken again without
    // growing the resident set: give it back first, so every page counts.
    ::malloc_trim(0);
    // Writing 5 resets VmHWM to the present resident size. If that fails, kib stays -1 and the
    // caller gets nullopt.
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
    if (fd >= 0 && ::write(fd, "5", 1) == 1) {
      const long start = PeakKiB();
      timespec t0, t1;
      ::clock_gettime(CLOCK_MONOTONIC, &t0);
      cost.right = work();
      ::clock_gettime(CLOCK_MONOTONIC, &t1);
      cost.ms = double(t1.tv_sec - t0.tv_sec) * 1e3 + double(t1.tv_nsec - t0.tv_nsec) / 1e6;
      cost.kib = start < 0 ? -1 : PeakKiB() - start;
    }
    if (::write(fds[1], &cost, sizeof cost) != sizeof cost) ::_exit(1);
    ::_exit(0);
  }
  ::close(fds[1]);
  ChildCost cost;
  const bool read = child > 0 && ::read(fds[0], &cost, sizeof cost) == sizeof cost;
  ::close(fds[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  if (!read || cost.kib < 0) return std::nullopt;
  return cost;
}
