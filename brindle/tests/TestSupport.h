#pragma once
// Scripted answers for what a person would click, and the globals the editor layer uses.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EditorCtor.h"
#include "EditorEvent.h"
#include "GlobalObject.h"
#include "InterActive.h"
#include "MultiLan.h"
#include "SettingMgr.h"
#include "WorkSpaceEvent.h"

struct TShownMsg {
  AnsiString FText; // a failure's text with the file name in its placeholder
  AnsiString FCaption;
  int FFlags;
  std::optional<TynxFileFailure> FFailure; // the second line of a failure report
};

class TScriptedInterActive : public TynxInterActive {
public:
  TScriptedInterActive() : TynxInterActive(nullptr) {}

  int ShowMsg(const AnsiString &text, const AnsiString &caption, int flags) override {
    FMessages.push_back({text, caption, flags, std::nullopt});
    return Answer(flags);
  }
  int ShowFileMsg(const AnsiString &text, const TynxFileFailure &failure, const AnsiString &caption,
                  int flags) override {
    FMessages.push_back({FormatMsg(text, failure.FFileName), caption, flags, failure});
    return Answer(flags);
  }
  AnsiString GetSaveFileName() override {
    ++FSaveDialogs;
    if (FSaveNames.empty())
      return {};
    AnsiString n = FSaveNames.front();
    FSaveNames.pop_front();
    return n;
  }
  std::optional<TFont> ChooseFont() override { return FFontAnswer; }
  std::optional<std::vector<AnsiString>> GetOpenFileNames() override { return FOpenAnswer; }
  void ShowFindDialog(const AnsiString &findText, TynxFindEvent onFind) override {
    FShownFindText = findText;
    FOnFind = std::move(onFind);
  }
  void ShowReplaceDialog(const AnsiString &findText, TynxFindEvent onFind, TynxReplaceEvent onReplace) override {
    FShownFindText = findText;
    FOnFind = std::move(onFind);
    FOnReplace = std::move(onReplace);
  }

  std::optional<TynxEncodingChoice> ChooseEncoding(QWidget *, const TDocEncoding &current, bool canReopen) override {
    FEncodingMenus.push_back({current, canReopen});
    if (FEncodingAnswers.empty())
      return std::nullopt;
    const auto a = FEncodingAnswers.front();
    FEncodingAnswers.pop_front();
    return a;
  }

  int Answer(int flags) {
    if (FMsgAnswers.empty())
      return flags == 35 ? 2 : 1;
    const int a = FMsgAnswers.front();
    FMsgAnswers.pop_front();
    return a;
  }

  std::deque<int> FMsgAnswers;
  std::deque<AnsiString> FSaveNames;
  std::vector<TShownMsg> FMessages;
  int FSaveDialogs = 0;
  std::optional<TFont> FFontAnswer;
  std::optional<std::vector<AnsiString>> FOpenAnswer;
  AnsiString FShownFindText;
  TynxFindEvent FOnFind;
  TynxReplaceEvent FOnReplace;
  // The encoding menu: the answers to give, and what each showing offered.
  std::deque<std::optional<TynxEncodingChoice>> FEncodingAnswers;
  std::vector<std::pair<TDocEncoding, bool>> FEncodingMenus;
};

// The globals an editor and a workspace rely on, with the settings file in a temporary dir.
class TEditorGlobals {
public:
  TEditorGlobals() {
    SetLanguage(0);
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString rel = QDir(appDir).relativeFilePath(FDir.filePath(QStringLiteral("settings")));
    GSettingMgr = new TynxSettingMgr(rel.toStdString(), false);
    GEditorEvent = new TynxEditorEvent;
    GWorkSpaceEvent = new TynxWorkSpaceEvent;
    GEditorCtor = new TynxRichEditorCtor;
    FInter = new TScriptedInterActive;
    GInterActive = FInter;
  }
  ~TEditorGlobals() {
    delete GInterActive;
    GInterActive = nullptr;
    delete GEditorCtor;
    GEditorCtor = nullptr;
    delete GWorkSpaceEvent;
    GWorkSpaceEvent = nullptr;
    delete GEditorEvent;
    GEditorEvent = nullptr;
    delete GSettingMgr;
    GSettingMgr = nullptr;
  }
  TEditorGlobals(const TEditorGlobals &) = delete;
  TEditorGlobals &operator=(const TEditorGlobals &) = delete;

  TScriptedInterActive &Inter() { return *FInter; }
  QString Path(const QString &name) const { return FDir.filePath(name); }
  AnsiString APath(const QString &name) const { return FDir.filePath(name).toStdString(); }

private:
  QTemporaryDir FDir;
  TScriptedInterActive *FInter;
};

inline std::string ReadBytes(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return "<missing>";
  const QByteArray b = f.readAll();
  return std::string(b.constData(), std::size_t(b.size()));
}

inline void WriteBytes(const QString &path, const std::string &bytes) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    f.write(bytes.data(), qint64(bytes.size()));
}

#include <QApplication>
#include "TextView.h"
#include <QTabWidget>

#include "UMainForm.h"

// Starts the editor as the program does, with its settings file in dir and every dialog
// answered by the returned script.
inline TScriptedInterActive *StartEditor(const QTemporaryDir &dir) {
  SetProcessCodePage(TCodePage::Utf8);
  SetLanguage(0);
  QApplication::setApplicationDisplayName(QStringLiteral("Orvel Brindlepad 5"));
  const QString rel =
      QDir(QCoreApplication::applicationDirPath()).relativeFilePath(dir.filePath(QStringLiteral("brindle")));
  CreateGlobalObjects(rel.toStdString());
  delete GInterActive;
  auto *inter = new TScriptedInterActive;
  GInterActive = inter;
  MainForm->show();
  return inter;
}

inline void StopEditor() {
  if (!MainForm)
    return;
  FreeGlobalObjects();
  delete MainForm;
  MainForm = nullptr;
}

// Lines that make a file of a few megabytes: long enough that opening, saving and
// replacing it outlast the first 60 ms, in which a job runs without letting events through.
inline std::string BigText() {
  std::string s;
  for (int i = 0; i < 600000; ++i)
    s += "ab, a line of the document that is long enough " + std::to_string(i) + "\r\n";
  return s;
}

// The documents open in the main window.
inline int Tabs() { return MainForm->pnl_WorkSpace->findChild<QTabWidget *>()->count(); }

// The text control of the document in front, or null.
inline TTextView *ActiveEditorControl() {
  auto *tabs = MainForm->pnl_WorkSpace->findChild<QTabWidget *>();
  return tabs->currentWidget() ? tabs->currentWidget()->findChild<TTextView *>() : nullptr;
}

#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include "RichEditor.h"

// The editor's file operations, reached as a workspace reaches them.
class TOpenEditor : public TynxRichEditor {
public:
  using TynxRichEditor::TynxRichEditor;
  using TynxRichEditor::GetText;
  using TynxRichEditor::LoadFromFile;
  using TynxRichEditor::SaveToFile;
};

// An editor on a page of its own, made as every workspace makes its editor.
struct TEditorOnPage {
  QWidget FPage;
  std::unique_ptr<TynxEditor> FEditor;
  TEditorOnPage() {
    FPage.resize(400, 300);
    GEditorCtor->NewEditor(FEditor, &FPage);
  }
  TynxRichEditor &Ed() { return static_cast<TynxRichEditor &>(*FEditor); }
  TTextView &Ctl() { return *Ed().Control(); }
  void SetText(const QString &t) { Ctl().setPlainText(t); }
  QString Text() { return Ctl().toPlainText(); }
  void Select(int start, int len) { Ctl().setSelection(start, start + len); }
  int SelStart() { return Ctl().selectionStart(); }
  int SelLen() { return Ctl().selectionEnd() - Ctl().selectionStart(); }
};

// The progress dialog on screen, or null.
inline QProgressDialog *ShownProgressDialog() {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *dlg = qobject_cast<QProgressDialog *>(w); dlg && dlg->isVisible())
      return dlg;
  return nullptr;
}

// Presses Cancel on the progress dialog as soon as it shows; remembers its label.
struct TCancelWhenShown {
  QString FLabel;
  bool FPressed = false;
  QTimer FTimer;
  TCancelWhenShown() {
    QObject::connect(&FTimer, &QTimer::timeout, &FTimer, [this] {
      auto *dlg = ShownProgressDialog();
      if (!dlg || FPressed)
        return;
      FLabel = dlg->findChild<QLabel *>()->text();
      for (QPushButton *b : dlg->findChildren<QPushButton *>())
        if (b->isEnabled()) {
          FPressed = true;
          b->click();
        }
    });
    FTimer.start(20);
  }
};

#include <QRandomGenerator>
#include <QStringList>

#include "CodePage.h"

// Random texts and files for the randomized tests: characters that matter to
// the rules (case, classes, multibyte, the no-break space, the separators a
// text control may take for breaks, a character GBK cannot hold, a bare CR)
// and every kind of line break.
struct TRandomDoc {
  QRandomGenerator &FRnd;
  TCodePage FCp;
  const QStringList FAtoms{
      QStringLiteral("a"),      QStringLiteral("A"),      QStringLiteral("b"),  QStringLiteral("B"),
      QStringLiteral(" "),      QStringLiteral("1"),      QStringLiteral(","),  QStringLiteral("\u00a0"),
      QStringLiteral("\u2028"), QStringLiteral("\u2029"), QStringLiteral("中"), QStringLiteral("文"),
      QStringLiteral("é"),      QStringLiteral("\n"),     QStringLiteral("\n"), QStringLiteral("ab"),
      QStringLiteral("\r"),     QStringLiteral("\U0001F600")};
  QString Text(int maxAtoms) {
    QString s;
    for (int i = int(FRnd.bounded(maxAtoms + 1)); i > 0; --i)
      s += FAtoms[int(FRnd.bounded(int(FAtoms.size())))];
    return s;
  }
  // Bytes of a file: up to maxLines lines, each ending in CR LF, LF or CR, one
  // in eight of them long; a byte that is no character after one line in
  // strayEvery; now and then a last line without a break.
  std::string File(int maxLines, int strayEvery) {
    std::string bytes;
    const char *breaks[] = {"\r\n", "\n", "\r"};
    for (int i = int(FRnd.bounded(maxLines)); i > 0; --i) {
      bytes += Line(FRnd.bounded(8) ? 8 : 40);
      if (FRnd.bounded(strayEvery) == 0)
        bytes += char(0x80 + FRnd.bounded(0x7F));
      bytes += breaks[FRnd.bounded(3)];
    }
    if (FRnd.bounded(2))
      bytes += Line(5);
    return bytes;
  }
  // A text as a find or replace field holds it: line breaks as CR LF.
  AnsiString ToAnsi(const QString &s) const {
    QString crlf = s;
    crlf.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return QStringToAnsiLossy(crlf, FCp);
  }

private:
  std::string Line(int maxAtoms) {
    QString line = Text(maxAtoms);
    line.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    return QStringToAnsiLossy(line, FCp);
  }
};
