// The operations that change entries in place: delete a file or a whole subtree, set
// and reset attributes, rename, change the case of names, make a directory. The
// commands of the file screen (DeleteEntry, ChangeAttributes, RenameEntry,
// ChangeCase, ChangeCaseMarked, MakeDirectoryCommand) are declared at the end.
#pragma once
#include <string>
#include <string_view>
#include "records/fileentry.h"
#include "platform/files/find.h"
#include "platform/base/types.h"

// Results of a declined question: minus the answer's key.
constexpr int DeclinedNo = -0x4E;
constexpr int DeclinedCancel = -0x1B;

// Reads the directory entry of name (files, directories, hidden and system entries);
// false when there is none.
bool FindEntry(std::string_view name, FILEFINDBUF& buf);

// Deletes one file (or symbolic link) with the progress display; a read-only file is
// made writable first after the question "Attribute is READ ONLY" (while
// confirmations are on). 0 deleted; a positive error code (shown); CancelCode; minus
// the key of a declined question.
int DeleteFile(std::string_view name);
// Deletes everything below a directory and then the directory, depth first. A
// symbolic link is removed itself, never what it points to, and nothing on another
// file system is touched (such a directory is reported and kept, and so are its
// parents).
int DeleteTree(std::string_view name);

// The attribute word after the text of the attribute command: for each of H, R, A, S
// "-X" clears the bit, "X" sets it, otherwise it stays. A "-X" wins over an "X".
u16 ApplyAttributeText(u16 attributes, std::string_view text);
// The name with only its last part (after the last "\" or ":") in upper case (mode 2)
// or lower case (mode 1): a-z and the umlauts of the code page.
std::string CaseOfName(std::string_view name, u16 mode);
constexpr u16 CaseUpper = 2;
constexpr u16 CaseLower = 1;

// The input box of Rename (mode 2) and Make Directory (mode 1) over text (padded to
// 254 and trimmed afterwards): 0, or -1 for Esc and an empty text.
int AskName(std::string& text, std::string_view prompt, u16 mode);

// ---- Commands of the file screen ------------------------------------------------------
// Deletes one file or directory subtree with the questions (marked: part of Ctrl-D).
int DeleteEntry(std::string_view name, u16 attributes, u16 marked);
// Sets the attribute word of name after text; 0 with attributes updated, -1 after a
// reported failure.
int ChangeAttributes(std::string_view name, u16& attributes, std::string_view text);
// 0 with the new name in buffer; -1 when nothing was renamed.
int RenameEntry(std::string_view name, std::string& buffer, std::string_view prompt);
// Upper (mode 2) or lower (mode 1) case of one name, changed in place; marked not 0
// inside ChangeCaseMarked. 0 renamed; -1 No; CancelCode Cancel; else the error code.
int ChangeCase(std::string& name, u16 mode, u16 marked);
// The case of every marked entry, after a choice of upper or lower case. 0 done,
// 1 cancelled.
int ChangeCaseMarked(FileList& list, u16 count);
// Make Directory (F8): asks until a new directory path was made (0) or the user
// gives up (-1).
int MakeDirectoryCommand();
