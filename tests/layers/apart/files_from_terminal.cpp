// A file of the terminal library that reaches for the file services.
#include "platform/files/files.h"
