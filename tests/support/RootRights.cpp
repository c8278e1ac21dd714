#include "RootRights.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace root_rights {

bool Held() { return ::geteuid() == 0; }

Ids Nobody() {
  static const Ids ids = [] {
    Ids n{65534, 65534};
    if (const passwd* pw = ::getpwnam("nobody")) {
      n.uid = pw->pw_uid;
      n.gid = pw->pw_gid;
    }
    if (const group* gr = ::getgrnam("nogroup")) n.gid = gr->gr_gid;
    return n;
  }();
  return ids;
}

int Drop(Ids ids, bool keepSaved) {
  // The group first: once the user is nobody, it could no longer be changed.
  // Real and effective both, as access() asks with the real ones.
  if (::setgroups(0, nullptr) != 0) return errno;
  if (::setresgid(ids.gid, ids.gid, keepSaved ? 0 : ids.gid) != 0) return errno;
  if (::setresuid(ids.uid, ids.uid, keepSaved ? 0 : ids.uid) != 0) return errno;
  return 0;
}

Without::Without() {
  if (!Held()) return;
  groupCount_ = ::getgroups(int(std::size(groups_)), groups_);
  if (groupCount_ < 0) groupCount_ = 0;
  const int err = Drop(Nobody(), /*keepSaved=*/true);
  dropped_ = true;  // a half drop is undone all the same
  ok_ = err == 0;
}

Without::~Without() {
  if (!dropped_) return;
  // The saved user is root, so this cannot fail; if it ever did, the tests
  // after this one would fail for want of rights, which says why.
  if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0 ||
      ::setgroups(size_t(groupCount_), groups_) != 0)
    ADD_FAILURE() << "root's rights did not come back";
}

}  // namespace root_rights

int RunAsNobody(const std::function<int()>& body) {
  const root_rights::Ids nobody = root_rights::Nobody();
  const bool drop = root_rights::Held();
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    int code = 99;
    if (!drop || root_rights::Drop(nobody, /*keepSaved=*/false) == 0) {
      try {
        code = body();
      } catch (...) {
        code = 98;
      }
    }
    std::fflush(nullptr);
    ::_exit(code);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
