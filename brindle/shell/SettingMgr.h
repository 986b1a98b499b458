#pragma once
#include "CodePage.h"
#include "Font.h"

#include <QString>
#include <memory>

class TynxSettingMgr {
public:
  TynxSettingMgr(const AnsiString &name, bool autoSave);
  virtual ~TynxSettingMgr();
  virtual void Load();
  virtual void Save();
  const TFont &GetFont() const;
  void SetFont(const TFont &font);

  // The settings file: beside the executable where its folder can be written, else
  // UserSettingsPath (read from beside the executable until it exists).
  QString SettingsPath() const;
  // The executable's folder, the base name and ".ini".
  QString BesidePath() const;
  // $XDG_CONFIG_HOME/brindle/ (by default ~/.config/brindle/) and the base name with ".ini";
  // empty when there is no such folder to go by.
  QString UserSettingsPath() const;

private:
  bool FAutoSave;
  AnsiString FName;
  std::unique_ptr<TFont> FFont;
};
