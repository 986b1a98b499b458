#pragma once
#include "CodePage.h"
#include "Font.h"

#include <memory>

class TynxSettingMgr {
public:
  TynxSettingMgr(const AnsiString &name, bool autoSave);
  virtual ~TynxSettingMgr();
  virtual void Load();
  virtual void Save();
  const TFont &GetFont() const;
  void SetFont(const TFont &font);

private:
  bool FAutoSave;
  AnsiString FName;
  std::unique_ptr<TFont> FFont;
};
