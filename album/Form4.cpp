#include "album/Form4.h"

Form4::Form4() {}
