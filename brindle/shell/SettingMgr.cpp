#include "SettingMgr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QStandardPaths>
#include <unistd.h>

#include "ProfileFile.h"
#include "ynxPublic.h"

namespace {

constexpr const char *kSection = "Editor";
constexpr const char *kFontName = "FontName";
constexpr const char *kFontSize = "FontSize";
constexpr const char *kFontColor = "FontColor";
const char *const kDefaultName = "Comic Sans MS";
// Its look-alike, where the face itself is not installed.
const char *const kDefaultStandIn = "Comic Neue";
constexpr int kDefaultSize = 10;
constexpr int kDefaultColor = 0;

// Sizes a font can be drawn at without making the editor unusable; anything else in the
// file is treated as unreadable.
constexpr int kMinFontSize = 1;
constexpr int kMaxFontSize = 1638;
// Face names are short; a longer value is no face name.
constexpr std::size_t kMaxFontNameBytes = 255;

bool MayWrite(const QString &path) { return ::access(QFile::encodeName(path).constData(), W_OK) == 0; }

} // namespace

QString TynxSettingMgr::BesidePath() const { return FileNameToQString(GetAppPath() + FName + ".ini"); }

QString TynxSettingMgr::SettingsPath() const {
  // Beside the executable where its folder can be written (a file is replaced by way of a
  // new one beside it); an installed program's folder cannot be, and the user's own
  // configuration folder takes its place.
  const QString beside = BesidePath();
  if (MayWrite(QFileInfo(beside).absolutePath()))
    return beside;
  const QString user = UserSettingsPath();
  return user.isEmpty() ? beside : user; // no home either: a write fails silently, as beside
}

QString TynxSettingMgr::UserSettingsPath() const {
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (config.isEmpty())
    return {};
  return config + QLatin1String("/brindle/") + QFileInfo(FileNameToQString(FName)).fileName() +
         QLatin1String(".ini");
}

TynxSettingMgr::TynxSettingMgr(const AnsiString &name, bool autoSave)
    : FAutoSave(autoSave), FName(name), FFont(std::make_unique<TFont>()) {
  // Without it the font matcher picks whatever it likes for the default face, on Debian a
  // calligraphic script that is hard to read.
  QFont::insertSubstitution(QString::fromLatin1(kDefaultName), QString::fromLatin1(kDefaultStandIn));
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
  QString path = SettingsPath();
  // Until the user's own file exists, one left beside the executable gives the start values.
  if (path != BesidePath() && !QFileInfo::exists(path))
    path = BesidePath();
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
    const QString path = SettingsPath();
    if (!path.isEmpty() && path == UserSettingsPath())
      QDir().mkpath(QFileInfo(path).absolutePath()); // a failure shows when the file is written
    TProfileFile ini(path);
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
