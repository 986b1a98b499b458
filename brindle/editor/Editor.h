#pragma once
#include <optional>

#include "IntfEditor.h"

class QObject;

// Adds to the contract what every editor shares: the file name, saving through the
// save dialog, and counting characters by class.
class TynxEditor : public IynxEditor {
public:
  AnsiString GetFileName() override;
  bool Save() override;
  bool SaveAs() override;
  void WordCount(TynxWordCount &count) override;

  void OpenFile(const AnsiString &fileName);
  void NotifyChange(QObject *sender);

  // The document's own encoding: the one its file was read with, and the one Save writes.
  TDocEncoding GetEncoding() const { return FEncoding; }
  void SetEncoding(const TDocEncoding &encoding) { FEncoding = encoding; }
  // The code page OpenFile reads with; empty: told from the file's bytes.
  void SetOpenCodePage(const std::optional<TCodePage> &cp) { FOpenCodePage = cp; }
  // Reads the document's file again in cp, replacing the text.
  void Reopen(TCodePage cp);

protected:
  virtual void LoadFromFile(const AnsiString &fileName) = 0;
  virtual AnsiString GetText() = 0;
  virtual void SaveToFile(const AnsiString &fileName) = 0;

  AnsiString FFileName;
  // New documents take the process's code page.
  TDocEncoding FEncoding{ProcessCodePage(), false};
  std::optional<TCodePage> FOpenCodePage;
};

// The counting rule on its own, so that it can run over any byte run.
void CountChars(std::string_view bytes, TynxWordCount &count, TCodePage cp);
// The same count straight over the text of one line, for speed: gives the count CountChars
// gives over the line's encoded bytes (a character without a byte form as '?'), or returns
// false and counts nothing when the line holds surrogates, whose bytes need the byte rules.
bool CountLineChars(QStringView line, TynxWordCount &count, TCodePage cp);
