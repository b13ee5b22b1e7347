// The texts of the help topics, built into the program.
#pragma once

constexpr int HelpTopicCount = 5;
// Message n + 1 of the help message set: a line break, then the lines of the topic
// separated by CR LF (no CR LF after the last line).
extern const char* const HelpMessages[HelpTopicCount];
