// Includes by the path from src/, a name with dots, and a comment are all fine.
#include "viewer/viewer.h"
#include "viewer/file..name.h"
// #include "../search/search.h"
