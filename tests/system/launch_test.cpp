// The editor text: the session type its switches ask for and the program name.
#include <gtest/gtest.h>

#include "system/system.h"

namespace {

TEST(EditorText, SessionTypeAndProgramName) {
  struct Case {
    const char* text;
    u16 last;
    u16 type;
    const char* program;
  };
  const Case cases[] = {
      {"E.EXE /PM", 0, 3, "E.EXE"},
      {"vim", 3, 0, "vim"},                       // no switch: the default type
      {"emacs /win /pm", 0, 3, "emacs"},          // any case; /PM wins over /WIN
      {"Ed /FS /WIN", 0, 2, "Ed"},                // /WIN wins over /FS
      {"vim/FS", 0, 1, "vim"},                    // a switch right behind the name
      {"/usr/bin/vim", 2, 0, "/usr/bin/vim"},     // a path is the name, no switch
      {"/opt/ed/bin/ed/WIN", 0, 2, "/opt/ed/bin/ed"},
      {"nano /XYZ", 2, 2, "nano"},                // an unknown switch keeps the last type
      {"", 1, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EditorSessionType(c.text, c.last), c.type) << c.text;
    EXPECT_EQ(EditorProgramName(c.text), c.program) << c.text;
  }
}

}  // namespace
