/*
 * Drives the message boxes, the file and font dialogs and the find and replace dialogs of a
 * TynxInterActive through real widgets, and checks what it returns or reports. Each run of a test
 * starts with a new owner widget and TynxInterActive from init(). A modal call returns only once
 * its dialog is closed, so the handler that answers it goes to OnModal beforehand. The find and
 * replace dialogs are looked up by object name under the owner instead, and their calls are
 * recorded in FFinds and FReplaces. The code page and language are set outside the tested object,
 * so they outlast it and have to be put back.
 */
#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "InterActive.h"
#include "MultiLan.h"
#include "TestDialogs.h"

#include <unistd.h>

// Lets a TCodePage travel in a QVariant, which addColumn and QFETCH need. It has to stand at
// global scope, before the first column that uses the type.
Q_DECLARE_METATYPE(TCodePage)

namespace {

// Searches all descendants of w by object name. The name must exist, since callers use the result
// at once.
QLineEdit *Edit(QWidget *w, const char *name) { return w->findChild<QLineEdit *>(QString::fromLatin1(name)); }

// One row for each process code page.
void AddCodePageRows() {
  // The column's name and type must match QFETCH(TCodePage, cp) in the tests that use these rows.
  QTest::addColumn<TCodePage>("cp");
  QTest::newRow("UTF-8") << TCodePage::Utf8;
  QTest::newRow("GBK") << TCodePage::Gbk;
}

// click() runs the connected slots before it returns, so a caller can check the outcome on its
// next line.
void Press(QWidget *w, const char *name) { w->findChild<QPushButton *>(QString::fromLatin1(name))->click(); }

// One call of the find callback, kept as a copy so that it can be compared after the dialog has
// closed.
struct TFindCall {
  AnsiString FText;
  uint16_t FOptions;
};
struct TReplaceCall {
  AnsiString FText;
  AnsiString FReplacement;
  uint16_t FOptions;
};

} // namespace

// Qt Test runs the private slots in the order declared here, each once for every row its _data
// slot adds. init() and cleanup() are names it knows and calls around each of those runs.
class TestInterActive : public QObject {
  Q_OBJECT
private slots:
  void init();
  void cleanup();
  void showMsg_data();
  void showMsg();
  void showFileMsg_data();
  void showFileMsg();
  void saveFileName();
  void saveFileNameBytes_data();
  void saveFileNameBytes();
  void chooseFont();
  void openFileNames_data();
  void openFileNames();
  void findDialog_data();
  void findDialog();
  void findDialogText();
  void replaceDialog_data();
  void replaceDialog();
  void replaceDialogShownAgain();
  void findCallbackIsShared();
  void unsetCallbacksAreNotCalled();
  void freedWithOpenDialogs();

private:
  // Looked up afresh at each call, since the dialog can be freed during a test. Gives null while
  // there is none, and needs a living FOwner.
  QDialog *FindDlg() const { return FOwner->findChild<QDialog *>(QStringLiteral("findDialog")); }
  QDialog *ReplaceDlg() const { return FOwner->findChild<QDialog *>(QStringLiteral("replaceDialog")); }
  std::unique_ptr<QTemporaryDir> FDir;
  std::unique_ptr<QWidget> FOwner;
  // Built on a plain pointer to FOwner's widget. It is declared after FOwner, so it is also
  // destroyed first.
  std::unique_ptr<TynxInterActive> FInter;
  std::vector<TFindCall> FFinds;
  std::vector<TReplaceCall> FReplaces;
  // Each call makes a new callback, but all of them append to the same FFinds, in the order the
  // finds are reported.
  TynxFindEvent OnFind() {
    return [this](const AnsiString &t, uint16_t o) { FFinds.push_back({t, o}); };
  }
  TynxReplaceEvent OnReplace() {
    return [this](const AnsiString &t, const AnsiString &r, uint16_t o) { FReplaces.push_back({t, r, o}); };
  }
};

void TestInterActive::init() {
  // Replacing the pointer removes the folder of the run before, because cleanup() leaves FDir
  // alone.
  FDir = std::make_unique<QTemporaryDir>();
  QVERIFY(FDir->isValid());
  FOwner = std::make_unique<QWidget>();
  FOwner->show();
  FInter = std::make_unique<TynxInterActive>(FOwner.get());
  FFinds.clear();
  FReplaces.clear();
}

void TestInterActive::cleanup() {
  // Goes before the owner it points to. Either reset does nothing on an empty pointer, as
  // freedWithOpenDialogs() leaves both.
  FInter.reset();
  FOwner.reset();
  // Runs after a failed test too, so a GBK row can't leak its code page into the next test.
  SetProcessCodePage(TCodePage::Utf8);
}

void TestInterActive::showMsg_data() {
  QTest::addColumn<TCodePage>("cp");
  QTest::addColumn<int>("flags");
  QTest::addColumn<int>("press");
  QTest::addColumn<int>("result");
  // The three rows with 35 differ only in the button pressed: Yes must give 6, No 7 and Cancel 2.
  // With 16 and 64 the button is Ok and the result 1.
  for (TCodePage cp : {TCodePage::Utf8, TCodePage::Gbk}) {
    const char *n = CodePageName(cp);
    QTest::addRow("%s 16 ok", n) << cp << 16 << int(QMessageBox::Ok) << 1;
    QTest::addRow("%s 64 ok", n) << cp << 64 << int(QMessageBox::Ok) << 1;
    QTest::addRow("%s 35 yes", n) << cp << 35 << int(QMessageBox::Yes) << 6;
    QTest::addRow("%s 35 no", n) << cp << 35 << int(QMessageBox::No) << 7;
    QTest::addRow("%s 35 cancel", n) << cp << 35 << int(QMessageBox::Cancel) << 2;
  }
}

void TestInterActive::showMsg() {
  QFETCH(TCodePage, cp);
  QFETCH(int, flags);
  QFETCH(int, press);
  QFETCH(int, result);
  SetProcessCodePage(cp);
  QString text, caption;
  QWidget *parent = nullptr;
  // The handler only stores what it sees. A failing QCOMPARE returns from the function it stands
  // in, which here would be the lambda and not the test.
  OnModal<QMessageBox>([&](QMessageBox *box) {
    text = box->text();
    caption = box->windowTitle();
    parent = box->parentWidget();
    // The row's button must be one that its flags put in the box. Clicking it ends the box and
    // lets ShowMsg return.
    box->button(QMessageBox::StandardButton(press))->click();
  });
  // QStringToAnsi follows the process code page, so it must come after SetProcessCodePage. The %s
  // has to arrive unchanged, which shows that the text isn't used as a format.
  QCOMPARE(FInter->ShowMsg(QStringToAnsi(u"该文件被修改过 %s"), "Orvel Brindlepad 5", flags), result);
  QCOMPARE(text, QString::fromUtf8("该文件被修改过 %s"));
  QCOMPARE(caption, QStringLiteral("Orvel Brindlepad 5"));
  QCOMPARE(parent, FOwner.get());
}

void TestInterActive::showFileMsg_data() {
  QTest::addColumn<TCodePage>("cp");
  QTest::addColumn<int>("language");
  QTest::addColumn<bool>("open");       // SOpenFailed, else SSaveFailed
  QTest::addColumn<QByteArray>("name"); // the file system's bytes
  QTest::addColumn<QString>("reason");  // given in the process code page
  QTest::addColumn<QString>("shown");
  // These bytes are the same in both code page rows, because a file name is not written in the
  // process code page.
  const QByteArray zh = QFile::encodeName(QStringLiteral("/tmp/中文名字测试文件.txt"));
  for (TCodePage cp : {TCodePage::Utf8, TCodePage::Gbk}) {
    const char *n = CodePageName(cp);
    QTest::addRow("%s open, chinese name", n)
        << cp << 0 << true << zh << QStringLiteral("No such file or directory")
        << QStringLiteral("The file can't be opened : /tmp/中文名字测试文件.txt\n"
                          "/tmp/中文名字测试文件.txt: No such file or directory");
    QTest::addRow("%s chinese table", n)
        << cp << 1 << true << zh << QStringLiteral("没有那个文件或目录")
        << QStringLiteral("打开 /tmp/中文名字测试文件.txt 文件失败\n/tmp/中文名字测试文件.txt: 没有那个文件或目录");
    QTest::addRow("%s save, disk full", n) << cp << 0 << false << QByteArray("/tmp/a.txt")
                                           << QStringLiteral("No space left on device")
                                           << QStringLiteral("Save file failed, maybe it's read only\n"
                                                             "/tmp/a.txt: No space left on device");
    // The tags and the &amp;amp; must appear as they are spelled, so a box that took the text as
    // rich text would show something else.
    QTest::addRow("%s markup in the name", n)
        << cp << 0 << false << QByteArray("/tmp/<b>bold</b>&amp;.txt") << QStringLiteral("Permission denied")
        << QStringLiteral("Save file failed, maybe it's read only\n/tmp/<b>bold</b>&amp;.txt: Permission denied");
    // Without a name the second line is the reason alone, with no leading colon.
    QTest::addRow("%s no name", n)
        << cp << 0 << false << QByteArray()
        << QStringLiteral("The character U+1F600 at position 2 cannot be written in the GBK code page")
        << QStringLiteral("Save file failed, maybe it's read only\n"
                          "The character U+1F600 at position 2 cannot be written in the GBK code page");
  }
  // Bytes that are not UTF-8 show as the file dialogs show them.
  QTest::newRow("name not UTF-8") << TCodePage::Utf8 << 0 << true << QByteArray("/tmp/\xD6\xD0.txt")
                                  << QStringLiteral("No such file or directory")
                                  << QStringLiteral("The file can't be opened : /tmp/\uFFFD\uFFFD.txt\n"
                                                    "/tmp/\uFFFD\uFFFD.txt: No such file or directory");
}

void TestInterActive::showFileMsg() {
  QFETCH(TCodePage, cp);
  QFETCH(int, language);
  QFETCH(bool, open);
  QFETCH(QByteArray, name);
  QFETCH(QString, reason);
  QFETCH(QString, shown);
  SetProcessCodePage(cp);
  SetLanguage(uint8_t(language));
  QString text;
  // Starts as a value other than the expected one, so PlainText can only come from the box.
  Qt::TextFormat format = Qt::AutoText;
  OnModal<QMessageBox>([&](QMessageBox *box) {
    text = box->text();
    format = box->textFormat();
    box->button(QMessageBox::Ok)->click();
  });
  // Two encodings meet in one message: the name stays raw bytes, while the reason is converted
  // with the code page set above.
  const TynxFileFailure failure{name.toStdString(), QStringToAnsi(reason)};
  QCOMPARE(FInter->ShowFileMsg(open ? SOpenFailed : SSaveFailed, failure, "Orvel Brindlepad 5", 16), 1);
  // cleanup() doesn't restore the language, and the comparisons below leave the method when they
  // fail, so it is put back first.
  SetLanguage(0);
  QCOMPARE(text, shown);
  QCOMPARE(format, Qt::PlainText);
}

void TestInterActive::saveFileName() {
  // A cancelled dialog gives an empty name.
  OnModal<QFileDialog>([](QFileDialog *w) { w->reject(); });
  QCOMPARE(FInter->GetSaveFileName(), AnsiString());

  // The file is created first so that accepting its name brings up the question about overwriting.
  const QString path = FDir->filePath(QStringLiteral("notes.txt"));
  { QFile f(path); QVERIFY(f.open(QIODevice::WriteOnly)); }
  bool asked = false;
  OnModal<QFileDialog>([&](QFileDialog *w) {
    Edit(w, "fileNameEdit")->setText(path);
    // Set before PressAccept, because the question opens inside that call and holds it until it is
    // answered.
    OnModal<QMessageBox>(
        [&](QMessageBox *box) {
          asked = true;
          box->button(QMessageBox::Yes)->click();
        },
        w);
    PressAccept(w);
  });
  QCOMPARE(FInter->GetSaveFileName(), QStringToAnsi(path));
  QVERIFY(asked);

  // The next showing starts with that name.
  QString shown;
  // The field may hold a bare name, so it is joined to the dialog's folder. An absolute path
  // passes through absoluteFilePath unchanged.
  OnModal<QFileDialog>([&](QFileDialog *w) {
    shown = w->directory().absoluteFilePath(Edit(w, "fileNameEdit")->text());
    w->reject();
  });
  QCOMPARE(FInter->GetSaveFileName(), AnsiString());
  QCOMPARE(shown, path);
}

void TestInterActive::saveFileNameBytes_data() {
  AddCodePageRows();
}

// The name chosen is the file system's bytes, whatever the documents' code page.
void TestInterActive::saveFileNameBytes() {
  QFETCH(TCodePage, cp);
  SetProcessCodePage(cp);
  // No such file exists in the new folder, so no question about overwriting has to be answered.
  const QString path = FDir->filePath(QStringLiteral("新文件.txt"));
  OnModal<QFileDialog>([&](QFileDialog *w) {
    Edit(w, "fileNameEdit")->setText(path);
    PressAccept(w);
  });
  const AnsiString name = FInter->GetSaveFileName();
  // Checked both ways: the bytes are those Qt uses for the file system, and FileNameToQString
  // turns them back into the same path.
  QCOMPARE(QByteArray::fromStdString(name), QFile::encodeName(path));
  QCOMPARE(FileNameToQString(name), path);
}

void TestInterActive::chooseFont() {
  // Handled as a plain QDialog because the QFontDialog is a child inside it, beside the colour
  // box.
  OnModal<QDialog>([](QDialog *w) { w->reject(); });
  QVERIFY(!FInter->ChooseFont().has_value());

  OnModal<QDialog>([](QDialog *w) {
    // As a person does: the family, then its italic style.
    QFont f(QStringLiteral("DejaVu Sans"), 16);
    w->findChild<QFontDialog *>()->setCurrentFont(f);
    f.setItalic(true);
    w->findChild<QFontDialog *>()->setCurrentFont(f);
    auto *colors = w->findChild<QComboBox *>(QStringLiteral("colorBox"));
    colors->setCurrentIndex(colors->findText(QStringLiteral("Blue")));
    PressAccept(w);
  });
  const std::optional<TFont> font = FInter->ChooseFont();
  QVERIFY(font.has_value());
  QCOMPARE(font->FName, QStringLiteral("DejaVu Sans"));
  QCOMPARE(font->FSize, 16);
  QVERIFY(font->FItalic);
  // Blue sits in the high byte of a TColor, so pure blue is 0xFF0000 and not 0x0000FF.
  QCOMPARE(font->FColor, TColor(0xFF0000));

  QFont shown;
  // Reads the font before rejecting: the dialog opens with the last accepted choice, size 16 and
  // italic.
  OnModal<QDialog>([&](QDialog *w) {
    shown = w->findChild<QFontDialog *>()->currentFont();
    w->reject();
  });
  QVERIFY(!FInter->ChooseFont().has_value());
  QCOMPARE(shown.pointSize(), 16);
  QVERIFY(shown.italic());
}

void TestInterActive::openFileNames_data() {
  AddCodePageRows();
}

void TestInterActive::openFileNames() {
  QFETCH(TCodePage, cp);
  SetProcessCodePage(cp);
  // Cancelling gives no value at all, which differs from an empty list.
  OnModal<QFileDialog>([](QFileDialog *w) { w->reject(); });
  QVERIFY(!FInter->GetOpenFileNames().has_value());

  // The names are the file system's bytes, which open() takes, in either code page.
  std::vector<AnsiString> expected;
  for (const QString &n : {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("中文名字测试文件.txt")}) {
    QFile f(FDir->filePath(n));
    QVERIFY(f.open(QIODevice::WriteOnly));
    expected.push_back(QFile::encodeName(f.fileName()).toStdString());
  }
  // Both lists are sorted, so the order in which the dialog returns the names doesn't matter.
  std::sort(expected.begin(), expected.end());
  OnModal<QFileDialog>([&](QFileDialog *w) {
    // The folder is set first because the names typed next are relative to it. Quotes around each
    // name are how the dialog's field takes several files.
    w->setDirectory(FDir->path());
    Edit(w, "fileNameEdit")->setText(QStringLiteral("\"a.txt\" \"b.txt\" \"中文名字测试文件.txt\""));
    PressAccept(w);
  });
  auto names = FInter->GetOpenFileNames();
  QVERIFY(names.has_value());
  std::sort(names->begin(), names->end());
  QCOMPARE(*names, expected);
  // Passes the bytes straight to the system, without Qt's conversion, to prove that they name a
  // readable file.
  for (const AnsiString &name : *names)
    QVERIFY2(::access(name.c_str(), R_OK) == 0, name.c_str());
}

void TestInterActive::findDialog_data() {
  QTest::addColumn<bool>("matchCase");
  QTest::addColumn<bool>("wholeWord");
  QTest::addColumn<int>("options");
  // Each box adds its own bit to the common 0x1 + 0x2: match case makes it 0x23 and whole word
  // 0x803.
  QTest::newRow("plain") << false << false << 0x1 + 0x2;
  QTest::newRow("match case") << true << false << 0x1 + 0x2 + 0x20;
  QTest::newRow("whole word") << false << true << 0x1 + 0x2 + 0x800;
}

void TestInterActive::findDialog() {
  QFETCH(bool, matchCase);
  QFETCH(bool, wholeWord);
  QFETCH(int, options);
  // A find closes this dialog but doesn't free it, so d stays valid and is read again after the
  // second showing.
  FInter->ShowFindDialog("word", OnFind());
  QDialog *d = FindDlg();
  QVERIFY(d && d->isVisible());
  QCOMPARE(Edit(d, "findEdit")->text(), QStringLiteral("word"));
  d->findChild<QCheckBox *>(QStringLiteral("matchCase"))->setChecked(matchCase);
  d->findChild<QCheckBox *>(QStringLiteral("wholeWord"))->setChecked(wholeWord);
  Press(d, "findNext");
  QVERIFY(!d->isVisible()); // closed after find next
  QCOMPARE(FFinds.size(), std::size_t(1));
  QCOMPARE(FFinds[0].FText, AnsiString("word"));
  QCOMPARE(int(FFinds[0].FOptions), options);

  // Shown again: the options stay, the text is the new one.
  FInter->ShowFindDialog("other", OnFind());
  QCOMPARE(Edit(d, "findEdit")->text(), QStringLiteral("other"));
  QCOMPARE(d->findChild<QCheckBox *>(QStringLiteral("matchCase"))->isChecked(), matchCase);
  QCOMPARE(d->findChild<QCheckBox *>(QStringLiteral("wholeWord"))->isChecked(), wholeWord);
}

void TestInterActive::findDialogText() {
  FInter->ShowFindDialog("first", OnFind());
  QDialog *d = FindDlg();
  QLineEdit *edit = Edit(d, "findEdit");
  edit->clear();
  QTest::keyClicks(edit, QStringLiteral("typed"));
  FInter->ShowFindDialog("second", OnFind()); // already open: only raised
  QCOMPARE(edit->text(), QStringLiteral("typed"));

  // Closing makes the next call a new showing, which sets the field. While the dialog is open, the
  // call leaves what was typed.
  d->close();
  FInter->ShowFindDialog("", OnFind()); // an empty text empties the field
  QCOMPARE(edit->text(), QString());

  d->close();
  // A text of 300 characters is cut to the field's limit of 255.
  FInter->ShowFindDialog(AnsiString(300, 'x'), OnFind());
  QCOMPARE(edit->text().size(), 255);

  // The text crosses as bytes of the process code page, both ways.
  d->close();
  // Must precede the call below, which decodes the bytes with this code page: D6 D0 and CE C4
  // become one character each.
  SetProcessCodePage(TCodePage::Gbk);
  const AnsiString gbk = "\xD6\xD0\xCE\xC4%s%n"; // two characters and then specifiers as typed
  FInter->ShowFindDialog(gbk, OnFind());
  QCOMPARE(edit->text(), QString::fromUtf8("中文%s%n"));
  Press(d, "findNext");
  QCOMPARE(FFinds.back().FText, gbk);
}

void TestInterActive::replaceDialog_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("finds");
  QTest::addColumn<int>("replaces");
  QTest::addColumn<int>("options");
  // Every row has 0x20 because the test ticks match case. The button decides the rest: 0x2 for a
  // find, 0x200 for one replacement and 0x400 for all, so replace all gives 0x421.
  QTest::newRow("find next") << QStringLiteral("findNext") << 1 << 0 << 0x1 + 0x2 + 0x20;
  QTest::newRow("replace") << QStringLiteral("replace") << 0 << 1 << 0x1 + 0x200 + 0x20;
  QTest::newRow("replace all") << QStringLiteral("replaceAll") << 0 << 1 << 0x1 + 0x400 + 0x20;
}

void TestInterActive::replaceDialog() {
  QFETCH(QString, button);
  QFETCH(int, finds);
  QFETCH(int, replaces);
  QFETCH(int, options);
  FInter->ShowReplaceDialog("selected", OnFind(), OnReplace());
  QDialog *d = ReplaceDlg();
  QVERIFY(d && d->isVisible());
  QCOMPARE(Edit(d, "findEdit")->text(), QStringLiteral("selected"));
  QTest::keyClicks(Edit(d, "replaceEdit"), QStringLiteral("new"));
  d->findChild<QCheckBox *>(QStringLiteral("matchCase"))->setChecked(true);
  d->findChild<QPushButton *>(button)->click();
  QVERIFY(d->isVisible()); // stays open
  // The counts come before the element access below, so a missing call fails here and doesn't
  // index an empty vector.
  QCOMPARE(int(FFinds.size()), finds);
  QCOMPARE(int(FReplaces.size()), replaces);
  if (finds) {
    QCOMPARE(FFinds[0].FText, AnsiString("selected"));
    QCOMPARE(int(FFinds[0].FOptions), options);
  } else {
    QCOMPARE(FReplaces[0].FText, AnsiString("selected"));
    QCOMPARE(FReplaces[0].FReplacement, AnsiString("new"));
    QCOMPARE(int(FReplaces[0].FOptions), options);
  }
}

void TestInterActive::replaceDialogShownAgain() {
  FInter->ShowReplaceDialog("one", OnFind(), OnReplace());
  QDialog *d = ReplaceDlg();
  Edit(d, "replaceEdit")->setText(QStringLiteral("two"));
  // The dialog is still open, so "three" is dropped and both fields keep their text. Only after
  // Escape closes it does a new text, "four", get in.
  FInter->ShowReplaceDialog("three", OnFind(), OnReplace());
  QVERIFY(d->isVisible());
  QCOMPARE(Edit(d, "findEdit")->text(), QStringLiteral("one"));
  QCOMPARE(Edit(d, "replaceEdit")->text(), QStringLiteral("two"));
  QTest::keyClick(d, Qt::Key_Escape);
  QVERIFY(!d->isVisible());
  FInter->ShowReplaceDialog("four", OnFind(), OnReplace());
  QCOMPARE(Edit(d, "findEdit")->text(), QStringLiteral("four"));
}

void TestInterActive::findCallbackIsShared() {
  FInter->ShowReplaceDialog("x", OnFind(), OnReplace());
  int other = 0;
  // This callback refers to a local variable and is kept after the method returns, so no find may
  // be triggered between then and cleanup().
  FInter->ShowFindDialog("x", [&other](const AnsiString &, uint16_t) { ++other; });
  Press(ReplaceDlg(), "findNext"); // the last callback given wins, for both dialogs
  QCOMPARE(other, 1);
  QVERIFY(FFinds.empty());
}

// With empty events the buttons must still work on the dialogs themselves: find next closes the
// find dialog, while the replace dialog stays open through all three buttons.
void TestInterActive::unsetCallbacksAreNotCalled() {
  FInter->ShowFindDialog("x", TynxFindEvent());
  Press(FindDlg(), "findNext");
  QVERIFY(!FindDlg()->isVisible());
  FInter->ShowReplaceDialog("x", TynxFindEvent(), TynxReplaceEvent());
  Press(ReplaceDlg(), "findNext");
  Press(ReplaceDlg(), "replace");
  Press(ReplaceDlg(), "replaceAll");
  QVERIFY(ReplaceDlg()->isVisible());
}

void TestInterActive::freedWithOpenDialogs() {
  FInter->ShowFindDialog("x", OnFind());
  FInter->ShowReplaceDialog("x", OnFind(), OnReplace());
  // A QPointer turns null when its object is destroyed, so it can be tested after the reset where
  // a plain pointer couldn't.
  QPointer<QDialog> find = FindDlg(), replace = ReplaceDlg();
  FInter.reset();
  QVERIFY(find.isNull());
  QVERIFY(replace.isNull());

  // The owner going first leaves nothing dangling.
  FInter = std::make_unique<TynxInterActive>(FOwner.get());
  FInter->ShowFindDialog("x", OnFind());
  // The dialogs are children of the owner and die with it, so the destructor of FInter then runs
  // with its dialogs already gone.
  FOwner.reset();
  FInter.reset();
}

int main(int argc, char **argv) {
  // The tests find widgets such as fileNameEdit inside Qt's own dialogs, and native ones have no
  // such children. Set before any dialog is made, which is why main() is written out here.
  QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  QApplication app(argc, argv);
  TestInterActive t;
  // The number of failed tests becomes the exit code, so 0 means that all passed.
  return QTest::qExec(&t, argc, argv);
}

#include "tst_interactive.moc"
