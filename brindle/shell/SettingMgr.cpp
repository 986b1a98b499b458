#include "SettingMgr.h"

#include "ProfileFile.h"
#include "ynxPublic.h"

namespace {

constexpr const char *kSection = "Editor";
constexpr const char *kFontName = "FontName";
constexpr const char *kFontSize = "FontSize";
constexpr const char *kFontColor = "FontColor";
const char *const kDefaultName = "Comic Sans MS";
constexpr int kDefaultSize = 10;
constexpr int kDefaultColor = 0;

// Sizes a font can be drawn at without making the editor unusable; anything else in the
// file is treated as unreadable.
constexpr int kMinFontSize = 1;
constexpr int kMaxFontSize = 1638;
// Face names are short; a longer value is no face name.
constexpr std::size_t kMaxFontNameBytes = 255;

QString SettingsPath(const AnsiString &name) { return AnsiToQString(GetAppPath() + name + ".ini"); }

} // namespace

TynxSettingMgr::TynxSettingMgr(const AnsiString &name, bool autoSave)
    : FAutoSave(autoSave), FName(name), FFont(std::make_unique<TFont>()) {
  Load();
}

TynxSettingMgr::~TynxSettingMgr() {
  // Nothing may escape a destructor; Save itself is silent about write failures.
  try {
    Save();
  } catch (...) {
  }
  FFont.reset();
}

void TynxSettingMgr::Load() {
  QString path;
  try {
    path = SettingsPath(FName);
  } catch (const ECodePageError &) {
    // A directory the code page cannot name: read as a missing file, defaults for all.
  }
  const TProfileFile ini(path);
  AnsiString fontName = ini.ReadString(kSection, kFontName, kDefaultName);
  if (fontName.size() > kMaxFontNameBytes)
    fontName = kDefaultName;
  if (!fontName.empty())
    FFont->FName = AnsiToQString(fontName);
  int size = ini.ReadInteger(kSection, kFontSize, kDefaultSize);
  if (size < kMinFontSize || size > kMaxFontSize)
    size = kDefaultSize;
  FFont->FSize = size;
  FFont->FColor = ini.ReadInteger(kSection, kFontColor, kDefaultColor);
}

void TynxSettingMgr::Save() {
  try {
    TProfileFile ini(SettingsPath(FName));
    if (!ini.WriteString(kSection, kFontName, QStringToAnsi(FFont->FName)))
      return;
    ini.WriteInteger(kSection, kFontSize, FFont->FSize);
    ini.WriteInteger(kSection, kFontColor, FFont->FColor);
    ini.UpdateFile(); // a failed write is ignored; the next Save tries again
  } catch (const ECodePageError &) {
    // A face name the code page cannot hold: the file is left as it was.
  }
}

const TFont &TynxSettingMgr::GetFont() const { return *FFont; }

void TynxSettingMgr::SetFont(const TFont &font) {
  *FFont = font;
  if (FAutoSave)
    Save();
}
