// The real clipboard: Qt's, which speaks to the X server's selections.
#pragma once

#include "platform/Clipboard.h"

namespace platform {

class QtClipboard : public Clipboard {
 public:
  QImage Image() override;
  void Clear() override;
};

}  // namespace platform
