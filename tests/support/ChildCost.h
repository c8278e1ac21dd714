// What a piece of work costs, measured in a child process of its own, where
// no other thread frees or takes memory meanwhile. The work must run no
// thread a forked child would miss (loading pictures and filling a page of
// the offscreen album run none).
#pragma once

#include <functional>
#include <optional>

struct ChildCost {
  long kib = -1;       // growth of the peak resident memory, in KiB
  double ms = -1;      // time taken, in milliseconds
  bool right = false;  // what the work returned: false for a wrong result
};

// Nothing when the peak cannot be measured here (Linux 4.0 and later can).
std::optional<ChildCost> CostInChild(const std::function<bool()>& work);
