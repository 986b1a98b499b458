#pragma once
// The common dialogs: save, open, font (with colour) and the modeless find and replace
// dialogs. Each object keeps its dialog, and so its state, from one showing to the next.
#include <QDialog>
#include <QFileDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "Font.h"

class QCheckBox;
class QComboBox;
class QFont;
class QFontDialog;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Find options as the find and replace dialogs report them.
enum : uint16_t {
  frDown = 0x1,
  frFindNext = 0x2,
  frMatchCase = 0x20,
  frReplace = 0x200,
  frReplaceAll = 0x400,
  frWholeWord = 0x800,
};

// Longest find or replacement text, in characters.
inline constexpr int kMaxFindTextLength = 255;

class TSaveDialog {
public:
  explicit TSaveDialog(QWidget *parent = nullptr);
  ~TSaveDialog();
  TSaveDialog(const TSaveDialog &) = delete;
  TSaveDialog &operator=(const TSaveDialog &) = delete;

  // Asks before overwriting an existing file; starts with the name chosen last time.
  bool Execute();
  const QString &FileName() const { return FFileName; }

private:
  QPointer<QFileDialog> FDialog;
  QString FFileName;
};

class TOpenDialog {
public:
  explicit TOpenDialog(QWidget *parent = nullptr);
  ~TOpenDialog();
  TOpenDialog(const TOpenDialog &) = delete;
  TOpenDialog &operator=(const TOpenDialog &) = delete;

  // Several files may be chosen; each must exist.
  bool Execute();
  const QStringList &Files() const { return FFiles; }

private:
  QPointer<QFileDialog> FDialog;
  QStringList FFiles;
};

class TFontDialog {
public:
  explicit TFontDialog(QWidget *parent = nullptr);
  ~TFontDialog();
  TFontDialog(const TFontDialog &) = delete;
  TFontDialog &operator=(const TFontDialog &) = delete;

  // Starts with Font(); on OK, Font() takes face, style, size and colour chosen.
  bool Execute();
  const TFont &Font() const { return FFont; }
  void SetFont(const TFont &font) { FFont = font; }
  // The dialog while it runs, for whoever answers it.
  QDialog *Widget() const;

private:
  void FontPartChanged(const QFont &font);
  // Shows the style of the family shown that text of this weight and slant is drawn in.
  void ShowDrawnStyle(bool bold, bool italic);

  QPointer<QDialog> FDialog;
  QFontDialog *FFontPart = nullptr; // child of FDialog
  QComboBox *FColorBox = nullptr;   // child of FDialog
  TFont FFont;
  // What the chooser shows, to carry weight and slant over to another family.
  QString FShownFamily;
  QString FShownStyle;
  bool FShownBold = false;
  bool FShownItalic = false;
};

// Modeless; Execute returns at once and the buttons report through OnFind (and, for the
// replace dialog, OnReplace). Options() holds the state at the moment of the press.
class TFindDialog {
public:
  explicit TFindDialog(QWidget *parent = nullptr);
  virtual ~TFindDialog();
  TFindDialog(const TFindDialog &) = delete;
  TFindDialog &operator=(const TFindDialog &) = delete;

  // Shows the dialog; one already open is only raised, its text unchanged.
  void Execute();
  void CloseDialog();
  bool IsOpen() const;

  QString FindText() const;
  void SetFindText(const QString &text);
  uint16_t Options() const;
  void SetOptions(uint16_t options);
  QDialog *Widget() const { return FDialog; }

  std::function<void()> FOnFind;

protected:
  TFindDialog(QWidget *parent, bool replace);
  // Records the button pressed in the options and calls its callback.
  virtual void Report(uint16_t command);

  QPointer<QDialog> FDialog;
  QLineEdit *FFindEdit = nullptr;
  QLineEdit *FReplaceEdit = nullptr; // replace dialog only
  QCheckBox *FMatchCase = nullptr;
  QCheckBox *FWholeWord = nullptr;
  QRadioButton *FUp = nullptr;   // find dialog only
  QRadioButton *FDown = nullptr; // find dialog only
  uint16_t FOptions = frDown;

private:
  void Build(QWidget *parent, bool replace);
};

class TReplaceDialog : public TFindDialog {
public:
  explicit TReplaceDialog(QWidget *parent = nullptr);

  QString ReplaceText() const;
  void SetReplaceText(const QString &text);

  // Replace and replace all; find next goes to FOnFind.
  std::function<void()> FOnReplace;

protected:
  void Report(uint16_t command) override;
};
