#include "records/switches.h"

bool confirmSwitch = true;
