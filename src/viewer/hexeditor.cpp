// The hex editor (filled in below).
#include "viewer/viewer_internal.h"
void HexEditor(ViewerState&, std::string_view) {}
void PutHexByte(const HexLayout&, u16, u16, u8) {}
