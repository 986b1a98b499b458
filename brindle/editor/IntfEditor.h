/*
 * Callers drive a document editor through this set of purely virtual calls, without depending on
 * the control that implements it. Undo, redo, the clipboard commands and deleting the selection
 * are each paired with a bool query, while searching and replacing take their choices as a bit
 * set.
 */
#pragma once
#include <cstdint>

#include "CodePage.h"

struct TFont;

// Bits of the find options that editors give meaning to; the others pass through.
constexpr uint16_t frMatchCase = 0x20;
constexpr uint16_t frReplace = 0x200;
// Options are joined with |, so replacing all with matching case is 0x20 | 0x400 = 0x420.
constexpr uint16_t frReplaceAll = 0x400;

// The caller owns this and passes it to WordCount by reference; the counts start at zero.
struct TynxWordCount {
  int32_t AnsiChars = 0;
  int32_t MultiByteChars = 0;
  int32_t NumChars = 0;
  int32_t OtherChars = 0;
};

// The document editor contract; texts are in the process code page.
class IynxEditor {
public:
  virtual ~IynxEditor() = default;
  virtual AnsiString GetFileName() = 0;
  virtual bool IsSaved() = 0;
  virtual bool Save() = 0;
  virtual bool SaveAs() = 0;
  virtual AnsiString GetSelText() = 0;
  virtual void SetFont(const TFont &font) = 0;
  virtual void Undo() = 0;
  virtual bool CanUndo() = 0;
  virtual void Redo() = 0;
  virtual bool CanRedo() = 0;
  virtual void Cut() = 0;
  virtual bool CanCut() = 0;
  virtual void Copy() = 0;
  virtual bool CanCopy() = 0;
  virtual void Paste() = 0;
  virtual bool CanPaste() = 0;
  virtual void DeleteSelection() = 0;
  virtual bool CanDeleteSelection() = 0;
  virtual void DeleteLine() = 0;
  virtual void SelectAll() = 0;
  virtual bool Find(const AnsiString &findText, uint16_t options) = 0;
  virtual int Replace(const AnsiString &findText, const AnsiString &replaceText, uint16_t options) = 0;
  virtual void WordCount(TynxWordCount &count) = 0;
  virtual bool GetWordWrap() = 0;
  virtual void SetWordWrap(bool wrap) = 0;
};
