#pragma once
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

protected:
  virtual void LoadFromFile(const AnsiString &fileName) = 0;
  virtual AnsiString GetText() = 0;
  virtual void SaveToFile(const AnsiString &fileName) = 0;

  AnsiString FFileName;
};

// The counting rule on its own, so that it can run over any byte run.
void CountChars(std::string_view bytes, TynxWordCount &count, TCodePage cp);
// The same count straight over the text of one line, for speed: gives the count CountChars
// gives over the line's encoded bytes (a character without a byte form as '?'), or returns
// false and counts nothing when the line holds surrogates, whose bytes need the byte rules.
bool CountLineChars(QStringView line, TynxWordCount &count, TCodePage cp);
