#pragma once

#include "platform/Forms.h"

class Form3 : public forms::Form {
  Q_OBJECT
 public:
  Form3();
};
