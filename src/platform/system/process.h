// Child programs: the environment block, programs and the command shell run in this
// terminal while the program waits, and sessions of their own (the editor).
#pragma once
#include <string>
#include <string_view>
#include "platform/base/types.h"

// The process environment as a block: "NAME=VALUE" strings, each ended by a NUL, the
// block ended by one more NUL.
std::string DosGetEnv();

struct ResultCodes {
  u16 codeTerminate = 0;  // 0 the child ended by itself, 1 it was ended by a signal
  u16 codeResult = 0;     // its exit status, or the number of the signal
};
constexpr u16 EXEC_SYNC = 0;
// A flag of DosExecPgm: the child's output stays on the terminal after it ends, the
// program drawing only the rows it changes over it, until DosShowProgramScreen.
constexpr u16 EXEC_KEEP_SCREEN = 0x8000;

// Runs a program in this session and waits for it. "CMD.EXE" stands for the user's
// shell ($SHELL, else /bin/sh): when the second string of the argument block begins
// with "/C", the rest of it is the shell's command line (sh -c); an empty block starts
// an interactive shell. Any other program is looked up along PATH and gets the
// block's strings from the second one on as its arguments. args: NUL-separated
// strings ending with an extra NUL; env: a block as DosGetEnv gives it, or empty for
// the program's own environment. The child starts in the current directory of the
// current drive; the terminal is handed to it in its ordinary state and taken back
// afterwards with the program's screen exactly as it was, whatever the child left
// behind (raw mode, the other screen, a stop with Ctrl-Z, a crash); with
// EXEC_KEEP_SCREEN in flags the child's output stays shown instead. On the headless
// screen the child reads nothing and its output goes nowhere. Result:
// ERROR_FILE_NOT_FOUND (2) when the program could not be started (failName names it),
// else 0 with the child's end in codes.
ApiRet DosExecPgm(std::string& failName, u16 flags, std::string_view args,
                  std::string_view env, ResultCodes& codes, std::string_view program);
// The user's shell run interactively in this session, as DosExecPgm of "CMD.EXE" with
// an empty argument block, the environment block env (empty: the program's own), with
// promptMark put in front of its prompt after the shell's own start files have set it:
// bash reads /etc/bash.bashrc and ~/.bashrc as it would and then the mark goes in front
// of PS1; sh, dash, ash and ksh read the file of ENV, then the same. The start file is a
// file in memory that nothing else can reach or change; the mark and the user's ENV go
// into it quoted, as data. Other shells get env as it is.
ApiRet DosExecShell(std::string& failName, std::string_view env, std::string_view promptMark,
                    ResultCodes& codes);
// After a DosExecPgm with EXEC_KEEP_SCREEN: the program's own screen again, drawn
// exactly. Does nothing where no child's output is shown.
void DosShowProgramScreen();

// A session of its own for a program (the editor): sessionType 0 default, 1 full
// screen, 2 text window, 3 graphical. "E.EXE" stands for the user's editor ($VISUAL,
// else $EDITOR, else the first of nano and vi found). Inside tmux the program gets a
// new tmux window; with a graphical display a terminal window of its own (types 1 and
// 2, with x-terminal-emulator) or, for type 3 and a program other than E.EXE, runs
// detached; otherwise it runs in this terminal and the call waits for it.
// pgmInputs: the file to open (a program path, relative to the current directory or
// with its drive), empty for none.
struct StartData {
  u16 related = 1;
  u16 fgBg = 0;
  u16 inheritOpt = 1;
  u16 sessionType = 0;
  std::string pgmName;
  std::string pgmInputs;
};
ApiRet DosStartSession(const StartData& data, u32& sessionId, u32& processId);

// The text as one word for the shell: in single quotes, a quote inside written as
// '\''; so a name such as a;rm -rf ~ stays that name.
std::string ShellQuote(std::string_view text);
