#include "info/Form6.h"

Form6::Form6() {}
