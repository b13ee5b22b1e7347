/*
 * Defines the program-wide switches and their values at program start.
 */
#include "records/switches.h"

bool confirmSwitch = true;
bool eaHexMode = false;
