#pragma once
#include <QPointer>
#include <string_view>

#include "Editor.h"

class QPlainTextEdit;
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
  // Leaves word wrap off for a document that holds a line longer than MaxWrapLineLength.
  void SetWordWrap(bool wrap) override;
  static constexpr int MaxWrapLineLength = 100000;
  // Characters Find looks through at a time (at least twice the text's length).
  static constexpr int FindRunChars = 1 << 19;
  void WordCount(TynxWordCount &count) override;

  void RichEditKeyUp(QObject *sender);
  void RichEditMouseUp(QObject *sender);

  QPlainTextEdit *Control() const;

protected:
  void LoadFromFile(const AnsiString &fileName) override;
  AnsiString GetText() override;
  void SaveToFile(const AnsiString &fileName) override;

private:
  // Where needle first occurs at or after from, as the control's own search finds it
  // (line by line, the no-break space taken as a space), or -1.
  int FindFrom(const QString &needle, int from, bool matchCase);

  QPointer<QPlainTextEdit> FRichEdit;
  QObject *FEventFilter = nullptr; // owned by FRichEdit
};

// The text of a file as the control holds it: CR LF, lone CR and lone LF become '\n';
// characters the control would take for a paragraph or frame break are kept as the
// bytes they came from, so that saving writes them back unchanged.
QString DecodeDocument(std::string bytes, TCodePage cp);
// The same into out, reusing the storage of out and of scratch.
void DecodeDocumentInto(std::string_view bytes, std::string &scratch, QString &out, TCodePage cp);
