#pragma once
// Keeps unsaved work in recovery journals (see Journal.h) and offers it back at the next
// start.
//
// Each modified document has a journal in the recovery folder, written by one worker
// thread a moment after typing stops and at least every few seconds while it goes on, so
// that the window's thread never waits for the disk. A journal lives while its document
// differs from its file: saving the document, undoing back to the saved text and closing
// it without saving remove it. At the program's end without questions (a termination
// signal, the session's end) every journal is written, synced and kept.
#include <QObject>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "CodePage.h"
#include "FileIO.h"
#include "TextStore.h"

class TTextView;
class TJournalFile;
class TFileTextSource;
struct TRecoveryCore;
struct TJournalSlot;

class TynxRecovery {
public:
  // idle: how long after the last edit a journal is written; most: how long an edit waits
  // at most while typing goes on.
  explicit TynxRecovery(std::string folder, std::chrono::milliseconds idle = std::chrono::milliseconds(1000),
                        std::chrono::milliseconds most = std::chrono::milliseconds(2000));
  ~TynxRecovery();
  TynxRecovery(const TynxRecovery &) = delete;
  TynxRecovery &operator=(const TynxRecovery &) = delete;

  const std::string &Folder() const { return FFolder; }
  // Journals the text of control from now on, as a document that has no file yet.
  void Attach(TTextView *control);
  // Writes every journal that waits, synced; returns when done.
  void Flush();
  // Flush, then keep every journal as it is whatever happens to the documents: for the
  // program's end without questions.
  void Preserve();
  // How many journal writes failed (a full disk, say); the documents are not touched.
  int Failures() const;

  // The journals no running brindle holds, offered at start: asks once, then restores
  // each into a workspace of its own or removes them, as the person answers.
  void OfferOrphans();

private:
  std::string FFolder;
  std::shared_ptr<TRecoveryCore> FCore;
};

// Null when unsaved work is not journaled (the tests that do not ask for it).
extern TynxRecovery *GRecovery;

// The program's journals in RecoveryFolder(), GRecovery set to them; null, with a line on
// standard error, when that folder cannot be made.
std::unique_ptr<TynxRecovery> StartRecovery();
// A termination signal or the session's end: no one is there to answer questions, so every
// unsaved text goes to its journal, kept for the next start, and the program ends (status 0).
void EndKeepingUnsavedWork();

// The journal of one document, a child of its text control. The editor tells it when the
// text is the file's (read or saved); every change of the text it sees itself.
class TDocJournal : public QObject {
public:
  TDocJournal(TTextView *control, std::shared_ptr<TRecoveryCore> core);
  ~TDocJournal() override;

  static TDocJournal *Of(const TTextView *control);

  // The text now is what the file holds, as read or just written (stamp); a text that was
  // edited while it was written stays journaled, whole.
  // base: the source that reads the text from the file as it was read (a big file's), so
  // that text the edits put back from it is journaled as ranges of the file.
  void Rebase(const AnsiString &fileName, const TFileStamp &stamp, TCodePage cp,
              std::shared_ptr<const TFileTextSource> base = {});
  // Puts the text a journal held back into the control, over the file's text that the
  // control holds now, as one change; the journal then takes it over. changedOnDisk: the
  // file is not the one the journal was made over.
  void Restore(std::unique_ptr<TJournalFile> old, const class TJournalText &text, const struct TJournalHeader &header);

  // The file the journal is in, empty while nothing is written: for the tests.
  std::string Path() const;
  // How many of the text's changes are in the journal, synced: for the tests.
  quint64 EditsSynced() const;

private:
  void Changed(TTextPos from, TTextPos removed, TTextPos added);
  // added units of the file joined the text at its end (a big file still being read).
  void Grown(TTextPos added);

  TTextView *FControl;
  std::shared_ptr<TRecoveryCore> FCore;
  std::shared_ptr<TJournalSlot> FSlot;
  bool FMuted = false; // while Restore puts the text in
  std::shared_ptr<const TFileTextSource> FBase; // whose text the journal's base is, if a source's
};
