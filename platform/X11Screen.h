// The real screen: windows brought to the front through the X server, and
// PrintScreen's picture of the whole screen put on Qt's clipboard.
#pragma once

#include "platform/Screen.h"

namespace platform {

class X11Screen : public Screen {
 public:
  void AppActivate(const QString& title) override;
  void PressPrintScreen() override;
};

}  // namespace platform
