#pragma once

#include "platform/Forms.h"

class Form6 : public forms::Form {
  Q_OBJECT
 public:
  Form6();
};
