// The version the program names (--version, the out-of-memory report).
#pragma once

inline constexpr const char* ProgramVersion = "2.0";
