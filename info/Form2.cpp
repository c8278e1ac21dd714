#include "info/Form2.h"

Form2::Form2() {}
