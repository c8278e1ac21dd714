#pragma once

#include "platform/Forms.h"

class Form4 : public forms::Form {
  Q_OBJECT
 public:
  Form4();
};
