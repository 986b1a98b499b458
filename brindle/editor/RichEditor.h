#pragma once
#include <QPointer>
#include <memory>

#include "Editor.h"
#include "FileIO.h"

class TTextView;
class TCharCountCache;
class QWidget;
class QObject;

// The concrete editor, on a plain-text control that fills the area it is given.
class TynxRichEditor : public TynxEditor {
public:
  explicit TynxRichEditor(QWidget *parent);
  ~TynxRichEditor() override;

  bool IsSaved() override;
  AnsiString GetSelText() override;
  void SetFont(const TFont &font) override;
  void Undo() override;
  bool CanUndo() override;
  void Redo() override;
  bool CanRedo() override;
  void Cut() override;
  bool CanCut() override;
  void Copy() override;
  bool CanCopy() override;
  void Paste() override;
  bool CanPaste() override;
  void DeleteSelection() override;
  bool CanDeleteSelection() override;
  void DeleteLine() override;
  void SelectAll() override;
  bool Find(const AnsiString &findText, uint16_t options) override;
  int Replace(const AnsiString &findText, const AnsiString &replaceText, uint16_t options) override;
  bool GetWordWrap() override;
  void SetWordWrap(bool wrap) override;
  void WordCount(TynxWordCount &count) override;

  void RichEditKeyUp(QObject *sender);
  void RichEditMouseUp(QObject *sender);

  TTextView *Control() const;

protected:
  void LoadFromFile(const AnsiString &fileName) override;
  AnsiString GetText() override;
  void SaveToFile(const AnsiString &fileName) override;

private:
  // Asks before writing over a file another program changed since it was read or written
  // here; throws ESkipped or ECancelled when the person says no or cancel.
  // now: the file's stamp at this moment.
  void ConfirmOverwrite(const AnsiString &fileName, const TFileStamp &now);
  // Work on the whole text first waits for the rest of a file that is still
  // being read (with the progress dialog); throws ECancelled or EFileError.
  void WaitWholeText();

  QPointer<TTextView> FRichEdit;
  std::unique_ptr<TCharCountCache> FCounts; // of the control's text
  quint64 FRevision = 0; // text changes so far
  bool FCountedInFile = false; // the counts of a text that stays in its file are made
  AnsiString FStampFile; // the file last read or written, and its stamp then
  TFileStamp FStamp;
  QObject *FEventFilter = nullptr; // owned by FRichEdit
};
