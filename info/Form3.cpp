#include "info/Form3.h"

Form3::Form3() {}
