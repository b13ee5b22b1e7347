// The program-wide switches that more than one screen reads. They are set by the user
// and last until the program ends.
#pragma once

// Ask before a file is overwritten or deleted (the file screen's Alt-C, every copy,
// move and delete).
extern bool confirmSwitch;
