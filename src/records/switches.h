// The program-wide switches that more than one screen reads. They are set by the user
// and last until the program ends.
#pragma once

// Ask before a file is overwritten or deleted (the file screen's Alt-C, every copy,
// move and delete).
extern bool confirmSwitch;
// The EA viewer shows values as hexadecimal bytes (F2 switches; the choice stays for
// the next viewer).
extern bool eaHexMode;
