// Root ignores file permissions, so a case about a file the user may not
// change proves something only without root's rights. This is the one way
// the tests give them up: user nobody, group nogroup, no supplementary
// groups. A test run by an ordinary user has no such rights to give up and
// runs its cases as it is.
#pragma once

#include <sys/types.h>

#include <functional>

namespace root_rights {

// Whether the process has root's rights now.
bool Held();

// The ids of nobody and nogroup (65534 where the system names neither).
struct Ids {
  uid_t uid;
  gid_t gid;
};
Ids Nobody();

// Gives root's rights up: real, effective and saved ids become `ids`, unless
// `keepSaved`, where root stays the saved user so that the rights can come
// back. Only system calls: safe in a child between fork and exec. Returns 0
// or the errno of the call that failed.
int Drop(Ids ids, bool keepSaved);

// Without root's rights until destroyed, in this very process; then they
// come back. Where the process holds none, it changes nothing.
class Without {
 public:
  Without();
  ~Without();
  Without(const Without&) = delete;
  Without& operator=(const Without&) = delete;
  // False when the rights were there and could not be given up.
  bool ok() const { return ok_; }

 private:
  bool dropped_ = false;
  bool ok_ = true;
  int groupCount_ = 0;
  gid_t groups_[256];
};

}  // namespace root_rights

// Runs `body` in a child process without root's rights and gives its result
// (the child's exit status; -1 when it did not exit; 99 when the rights could
// not be given up).
int RunAsNobody(const std::function<int()>& body);
