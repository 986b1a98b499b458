#pragma once
#include <QWidget>
#include <memory>

#include "IntfEditor.h"

class QTabWidget;
class TynxEditor;

// A tab page with the integer tag that holds its workspace's slot number.
class TynxTabSheet : public QWidget {
  Q_OBJECT
public:
  using QWidget::QWidget;
  int FTag = 0;
};

// One open document: owns its editor and stands in for it.
class TynxWorkSpace : public IynxEditor {
public:
  ~TynxWorkSpace() override;

  AnsiString GetFileName() override;
  bool IsSaved() override;
  bool Save() override;
  bool SaveAs() override;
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
  void WordCount(TynxWordCount &count) override;
  bool GetWordWrap() override;
  void SetWordWrap(bool wrap) override;
  virtual void UpdateCaption() = 0;

  int GetIndex() const { return FIndex; }
  bool TryClose();

  // The document's own encoding, shown in the status bar.
  TDocEncoding GetEncoding();
  // Reads the file again in cp; for a document with a file and no unsaved edit.
  void ReopenWithEncoding(TCodePage cp);
  bool CanReopen();
  // Saves in encoding, which the document keeps once written; a failed or cancelled save
  // keeps the encoding it had.
  bool SaveWithEncoding(const TDocEncoding &encoding);

protected:
  // Makes the editor on parent and opens the file; throws what opening throws.
  void Init(QWidget *parent, int index, const AnsiString &fileName);

  std::unique_ptr<TynxEditor> FEditor;
  int FIndex = 0;
};

class TynxTabWorkSpace : public TynxWorkSpace {
public:
  TynxTabWorkSpace(QTabWidget *pageControl, int index, const AnsiString &fileName);
  ~TynxTabWorkSpace() override;

  void UpdateCaption() override;
  void SetTabCaption(const AnsiString &fileName);
  int GetPageIndex() const;
  TynxTabSheet *TabSheet() const { return FTabSheet; }

private:
  QTabWidget *FPageControl;
  TynxTabSheet *FTabSheet; // owned; the page control only shows it
};

// The tab caption of a file: its name without directory, at most 10 bytes.
AnsiString TabCaptionOf(const AnsiString &fileName);
