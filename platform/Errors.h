// The failures the platform layer and the windows raise and tell apart: the
// classic numbered runtime errors. They are the file layer's own (store/),
// which needs nothing of the platform; here they take the platform's names.
#pragma once

#include "store/Failure.h"

namespace platform {

using store::ErrorNumber;
using enum store::ErrorNumber;
using store::Failure;
using store::FailureFromErrno;
using store::Raise;

}  // namespace platform
