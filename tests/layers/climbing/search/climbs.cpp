// A lower layer reaching a higher folder past the include roots.
#include "../viewer/viewer.h"
