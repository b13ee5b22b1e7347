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

// Whether a command did its work, or did nothing (Esc, No, an empty name or a failure
// that was reported).
enum class EntryResult : int { Done = 0, NotDone = -1 };
// Whether a command acts on one entry, or is one step of a run over the marked entries
// (whose questions offer "Rest" and keep the run's confirmation switch).
enum class EntryRun : u8 { Single = 0, Marked = 1 };
// The case a name's last part is changed to.
enum class NameCase : u16 { Lower = 1, Upper = 2 };
// What the name box of AskName takes: a directory path (Make Directory) or a new name
// (Rename, with the old name shown).
enum class NameKind : u16 { DirectoryPath = 1, NewName = 2 };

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
// The name with only its last part (after the last "\" or ":") in upper or lower
// case: a-z and the umlauts of the code page.
std::string CaseOfName(std::string_view name, NameCase nameCase);

// The input box of Rename and Make Directory over text (padded to 254 and trimmed
// afterwards): Done, or NotDone for Esc and an empty text.
EntryResult AskName(std::string& text, std::string_view prompt, NameKind kind);

// ---- Commands of the file screen ------------------------------------------------------
// Deletes one file or directory subtree with the questions (EntryRun::Marked: a step
// of Ctrl-D). The results of DeleteFile; -1 when a file's question was answered No.
int DeleteEntry(std::string_view name, u16 attributes, EntryRun run);
// Sets the attribute word of name after text; Done with attributes updated, NotDone
// after a reported failure.
EntryResult ChangeAttributes(std::string_view name, u16& attributes, std::string_view text);
// Done with the new name in buffer; NotDone when nothing was renamed.
EntryResult RenameEntry(std::string_view name, std::string& buffer, std::string_view prompt);
// Upper or lower case of one name, changed in place (EntryRun::Marked inside
// ChangeCaseMarked). 0 renamed; -1 No; CancelCode Cancel; else the error code.
int ChangeCase(std::string& name, NameCase nameCase, EntryRun run);
// The case of every marked entry, after a choice of upper or lower case: Done, or
// NotDone when the choice was cancelled.
EntryResult ChangeCaseMarked(FileList& list, u16 count);
// Make Directory (F8): asks until a new directory path was made (Done) or the user
// gives up (NotDone).
EntryResult MakeDirectoryCommand();
