// The camera help window: the page that explains the camera window.
#pragma once

#include "info/HelpWindow.h"

class Form2 : public HelpWindow {
  Q_OBJECT

 public:
  Form2();
};
