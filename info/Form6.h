// The album help window: the page that explains the album window and its comments.
#pragma once

#include "info/HelpWindow.h"

class Form6 : public HelpWindow {
  Q_OBJECT

 public:
  Form6();
};
