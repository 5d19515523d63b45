// Placeholders for factory hooks whose classes are not built yet (none at present).
#include "runtime/SysUtils.h"
