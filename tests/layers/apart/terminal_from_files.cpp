// A file of the files library that reaches for the console.
#include "platform/terminal/console.h"
