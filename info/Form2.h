#pragma once

#include "platform/Forms.h"

class Form2 : public forms::Form {
  Q_OBJECT
 public:
  Form2();
};
