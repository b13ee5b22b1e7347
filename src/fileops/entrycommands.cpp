// The file screen's commands that change entries in place: delete, attributes,
// rename, case and make directory. (Their building blocks are in delete.cpp and
// names.cpp.)
#include <string>

#include "core/errors.h"
#include "fileops/copy.h"
#include "fileops/copyengine.h"
#include "fileops/dialogs.h"
#include "fileops/entryops.h"
#include "fileops/transfer.h"
#include "platform/files/find.h"
#include "platform/files/files.h"
#include "platform/files/paths.h"
#include "tui/buttons.h"
#include "tui/screen.h"

namespace {

// A name that FindEntry does not find counts as no link, and buf is read only after a successful
// search.
bool IsLinkEntry(std::string_view name) {
  FILEFINDBUF buf;
  return FindEntry(name, buf) && buf.isLink;
}

// The name as the file system lists it now: a case change leaves the parts of a
// name that the platform writes as escapes as they were.
std::string ListedName(const std::string& path) {
  FILEFINDBUF buf;
  // The listing gives the last part of the name alone, so the directory part is put back in front.
  // When nothing is found, the path is returned as it came.
  return FindEntry(path, buf) ? DirectoryPart(path) + buf.achName : path;
}

}  // namespace

int DeleteEntry(std::string_view name, u16 attributes, EntryRun run) {
  const bool marked = run == EntryRun::Marked;
  int result = -1;
  std::string question(name.substr(0, FitCells(name, 70)));
  TrimRight(question);
  // A single command starts with its questions on. A marked run must keep the flag as it is,
  // because an earlier "Rest" answer cleared it for all the entries that follow.
  if (!marked) operationConfirm = true;

  // A link to a directory is listed like a directory, but only the link is deleted.
  if ((attributes & AttrDirectory) && !IsLinkEntry(name)) {
    // A dot entry goes to DeleteFile without a question and never reaches DeleteTree, so no tree
    // walk starts from it.
    if (IsDotEntry(name)) return DeleteFile(name);
    // This question does not look at ConfirmationsOn: a directory is asked about even after "Rest"
    // or with the Confirm switch off. The answer comes back as minus its key, so No gives -78
    // (DeclinedNo), whereas No for a file gives -1.
    u16 answer = AskQuestion(question + "||Delete Directory including all files ?",
                             palette.ErrorAttr, 44, 10, BtnYes | BtnNo | BtnCancel, BtnNo,
                             DeleteButtonStyle);
    return answer == 'Y' ? DeleteTree(name) : -int(answer);
  }
  u16 answer = 'Y';
  if (ConfirmationsOn()) {
    u16 set = BtnYes | BtnNo | BtnCancel | (marked ? BtnRest : 0);
    answer = AskQuestion(question + "|| Delete File ?", palette.ErrorAttr, 70, 10, set, BtnNo,
                         DeleteButtonStyle);
    if (answer == 'R') {
      operationConfirm = false;
      answer = 'Y';
    }
  }
  if (answer == 'Y') return DeleteFile(name);
  if (answer == KeyEsc) return CancelCode;
  return result;
}

EntryResult ChangeAttributes(std::string_view name, u16& attributes, std::string_view text) {
  const u16 old = attributes;
  const u16 wanted = ApplyAttributeText(attributes, text);
  // The directory bit is masked out for the call only. The caller's word is set from wanted, which
  // still has the bit, so a directory's entry goes on being treated as one.
  ApiRet rc = DosSetFileMode(name, u16(wanted & ~AttrDirectory));
  if (rc == NO_ERROR) {
    attributes = wanted;
    return EntryResult::Done;
  }
  ErrorBox(rc, "Change Attribute: " + std::string(name));
  attributes = old;
  return EntryResult::NotDone;
}

EntryResult RenameEntry(std::string_view name, std::string& buffer, std::string_view prompt) {
  // The box starts with the old name for editing. Each NotDone path below empties buffer, so a
  // caller finds a name there only after Done.
  buffer = std::string(name);
  if (AskName(buffer, prompt, NameKind::NewName) != EntryResult::Done) {
    buffer.clear();
    return EntryResult::NotDone;
  }
  // The comparison is exact: an unchanged name is Done without a move, while a change of letter
  // case alone does go to DosMove.
  if (buffer != name) {
    ApiRet rc = DosMove(name, buffer);
    if (rc != NO_ERROR) {
      ErrorBox(rc, "Function: RENAME");
      buffer.clear();
      return EntryResult::NotDone;
    }
  }
  return EntryResult::Done;
}

int ChangeCase(std::string& name, NameCase nameCase, EntryRun run) {
  const bool marked = run == EntryRun::Marked;
  if (!marked) operationConfirm = true;
  u16 answer = 'Y';
  if (ConfirmationsOn()) {
    std::string text = name + "||Rename to " + (nameCase == NameCase::Upper ? "upper" : "lower") +
                       " case  ?";
    u16 set = BtnYes | BtnNo | BtnCancel | (marked ? BtnRest : 0);
    // Yes is the default here, unlike the delete questions, since a change of case loses no data.
    answer = AskQuestion(text, palette.DialogAttr, 70, 11, set, BtnYes);
    if (answer == 'R') {
      operationConfirm = false;
      answer = 'Y';
    }
  }
  // Cancel and No need different results: ChangeCaseMarked ends its run on CancelCode but goes on
  // to the next entry after -1.
  if (answer == KeyEsc) return CancelCode;
  if (answer != 'Y') return -1;
  std::string changed = CaseOfName(name, nameCase);
  ApiRet rc = DosMove(name, changed);
  if (rc != NO_ERROR) {
    ErrorBox(rc, "Function: RENAME");
    return rc;
  }
  name = ListedName(changed);
  return 0;
}

EntryResult ChangeCaseMarked(FileList& list, u16 count) {
  // The flag is set once for the whole run, because ChangeCase leaves it alone when called with
  // EntryRun::Marked.
  operationConfirm = true;
  SavedScreen saved;
  u16 choice;
  {
    // This inner copy ends with the block, so the choice window is gone before the first entry is
    // handled. The outer one stays until the return and also takes away the "Changing Case ..."
    // notice.
    SavedScreen question;
    Rect frame;
    MessageFrame("Change case of marked entries to", palette.DialogAttr, 60, 9, frame);
    Button* first = AddButton(nullptr, " ~Upper ", 'U', u16(frame.bottom - 3), 0, 0);
    Button* b = AddButton(first, " ~Lower ", 'L', u16(frame.bottom - 3), 0, 0);
    AddButton(b, " ~Cancel~ ", KeyEsc, u16(frame.bottom - 3), 0, ButtonDefault);
    SetButtonColours(ButtonStyle::Standard);
    LayoutButtons(first, frame.left, 0, 0, LayoutFramed | LayoutSpread);
    choice = RunButtons(first);
    FreeButtons(first);
  }
  if (choice != 'U' && choice != 'L') return EntryResult::NotDone;
  const NameCase nameCase = choice == 'U' ? NameCase::Upper : NameCase::Lower;
  // Entries are numbered from 1, so list.count is itself the last valid index.
  if (count > list.count) count = list.count;
  bool noticeShown = false;
  for (u16 i = 1; i <= count; ++i) {
    FileEntry& e = list.entries[i];
    if (!e.mark || IsDotEntry(e.name)) continue;
    // The notice appears only while no questions are asked. The test is repeated for each entry,
    // so after a "Rest" answer the notice comes up with the next marked one.
    if (!noticeShown && !ConfirmationsOn()) {
      TextBox("Changing Case ...", palette.DialogAttr, 0, 0);
      noticeShown = true;
    }
    int r = ChangeCase(e.name, nameCase, EntryRun::Marked);
    // The listed name can differ in length from the old one, so the stored length is taken again
    // after each success.
    if (r == 0) e.nameLength = u16(e.name.size());
    if (r == CancelCode) break;
  }
  return EntryResult::Done;
}

EntryResult MakeDirectoryCommand() {
  std::string text;
  for (;;) {
    if (AskName(text, "Make Directory:", NameKind::DirectoryPath) != EntryResult::Done)
      return EntryResult::NotDone;
    if (IsDirectory(text)) {
      ErrorBox(DirectoryExistsError, text);
      continue;
    }
    // CreatePath shows its own errors, so a failure just asks again, with the typed text still in
    // the box. The empty base means that no extended attributes are copied.
    if (CreatePath("", text) == NO_ERROR) return EntryResult::Done;
  }
}
