/*
 * Drives the file, font, find and replace dialogs through their real widgets and checks what they
 * show and what they return. The file and font dialogs block inside Execute, so a test first hands
 * OnModal a callback that fills in and closes the dialog, then calls Execute and compares what the
 * callback left in captured locals. The find and replace dialogs return from Execute at once and
 * report button presses through FOnFind and FOnReplace. Widgets are found by object name, so the
 * tests depend on those names.
 */
#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QAbstractItemView>
#include <QFontDatabase>
#include <QFontDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "CodePage.h"
#include "CommonDialogs.h"
#include "TestDialogs.h"

namespace {


// Sets the text in one go, without key events. If the field is missing, QVERIFY returns from this
// helper only and the caller carries on.
void TypeFileName(QWidget *dialog, const QString &text) {
  auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
  QVERIFY(edit);
  edit->setText(text);
}

// Leaves an empty file at path: WriteOnly creates it, or truncates one already there.
void Touch(const QString &path) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data supplies rows for the slot of
// the same name without the ending, which then runs once for each row.
class TestCommonDialogs : public QObject {
  Q_OBJECT
private slots:
  void init();
  void saveAsksBeforeOverwrite_data();
  void saveAsksBeforeOverwrite();
  void saveStartsWithLastName();
  void openSeveralExisting();
  void openRefusesMissingFile_data();
  void openRefusesMissingFile();
  void fontFaceStyleSizeColour();
  void fontCancelKeepsFont();
  void fontEscapeInsideChooserCancels_data();
  void fontEscapeInsideChooserCancels();
  void fontCustomColour();
  void findOptions_data();
  void findOptions();
  void replaceButtons_data();
  void replaceButtons();
  void findTextLimits();
  void findNeedsText();
  void showingOpenDialogOnlyRaises();
  void reopenedFileDialogSelectsName_data();
  void reopenedFileDialogSelectsName();
  void fontStyleFollowsFamily_data();
  void fontStyleFollowsFamily();

private:
  std::unique_ptr<QTemporaryDir> FDir;
};

// Runs before each test function and again before each data row, so a file made for one row cannot
// make the next one ask about overwriting. Assigning the new folder destroys the old
// QTemporaryDir, which removes its files.
void TestCommonDialogs::init() {
  FDir = std::make_unique<QTemporaryDir>();
  QVERIFY(FDir->isValid());
}

void TestCommonDialogs::saveAsksBeforeOverwrite_data() {
  QTest::addColumn<bool>("exists");
  QTest::addColumn<bool>("replace");
  QTest::addColumn<bool>("chosen");
  QTest::newRow("new file") << false << false << true;
  QTest::newRow("existing, replace") << true << true << true;
  QTest::newRow("existing, keep") << true << false << false;
}

// Up to three callbacks nest here: for the file dialog, for the overwrite box it opens, and for
// the file dialog again after No. In the keep row that last one rejects, so Execute returns false
// and the name stays empty.
void TestCommonDialogs::saveAsksBeforeOverwrite() {
  QFETCH(bool, exists);
  QFETCH(bool, replace);
  QFETCH(bool, chosen);
  const QString path = FDir->filePath(QStringLiteral("a.txt"));
  if (exists)
    Touch(path);
  TSaveDialog dlg;
  bool asked = false;
  OnModal<QFileDialog>([&](QFileDialog *w) {
    TypeFileName(w, path);
    // Armed before PressAccept, because the box runs its own event loop inside that call and
    // nothing after the call runs while the box is open.
    OnModal<QMessageBox>(
        [&, w](QMessageBox *box) {
          asked = true;
          box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
          // No closes only the box. The file dialog is still modal and must be rejected, or
          // Execute would not return.
          if (!replace)
            OnModal<QFileDialog>([](QFileDialog *again) { again->reject(); }, w);
        },
        w);
    PressAccept(w);
  });
  QCOMPARE(dlg.Execute(), chosen);
  QCOMPARE(asked, exists);
  if (chosen)
    QCOMPARE(dlg.FileName(), path);
  else
    QCOMPARE(dlg.FileName(), QString());
  // A timer that never found its box would answer the next test's dialog.
  QTRY_VERIFY(!QApplication::activeModalWidget());
}

// Uses one TSaveDialog for both showings, since the test is about what the object carries from one
// Execute to the next. The test does not create the file, so no overwrite box comes up.
void TestCommonDialogs::saveStartsWithLastName() {
  const QString first = FDir->filePath(QStringLiteral("first.txt"));
  TSaveDialog dlg;
  OnModal<QDialog>([&](QDialog *w) {
    TypeFileName(w, first);
    PressAccept(w);
  });
  QVERIFY(dlg.Execute());
  QString shown;
  OnModal<QDialog>([&](QDialog *w) {
    auto *fd = qobject_cast<QFileDialog *>(w);
    QVERIFY(fd);
    // The field may hold a bare name or a full path. absoluteFilePath joins a bare first.txt to
    // the dialog's folder and returns an absolute path as it is, so both forms compare equal to
    // first.
    shown = fd->directory().absoluteFilePath(w->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text());
    fd->reject();
  });
  QVERIFY(!dlg.Execute());
  QCOMPARE(shown, first);
  QCOMPARE(dlg.FileName(), first); // a cancel keeps the last choice
}

void TestCommonDialogs::openSeveralExisting() {
  QStringList names{QStringLiteral("a.txt"), QStringLiteral("b c.txt"), QStringLiteral("d.txt")};
  for (const QString &n : names)
    Touch(FDir->filePath(n));
  TOpenDialog dlg;
  OnModal<QDialog>([&](QDialog *w) {
    // The typed names have no folder and resolve against the dialog's directory. The quotes keep
    // the space in b c.txt from splitting that name.
    qobject_cast<QFileDialog *>(w)->setDirectory(FDir->path());
    TypeFileName(w, QStringLiteral("\"a.txt\" \"b c.txt\" \"d.txt\""));
    PressAccept(w);
  });
  QVERIFY(dlg.Execute());
  QStringList expected;
  for (const QString &n : names)
    expected << FDir->filePath(n);
  QStringList got = dlg.Files();
  // The order in which the dialog returns the files is not checked. names is written in sorted
  // order, so expected needs no sort.
  got.sort();
  QCOMPARE(got, expected);
}

// The second row puts a good name beside a bad one: the dialog must refuse the pair as a whole,
// not return the good half.
void TestCommonDialogs::openRefusesMissingFile_data() {
  QTest::addColumn<QString>("typed");
  QTest::newRow("one missing") << QStringLiteral("missing.txt");
  QTest::newRow("one of two missing") << QStringLiteral("\"here.txt\" \"missing.txt\"");
}

void TestCommonDialogs::openRefusesMissingFile() {
  QFETCH(QString, typed);
  // Needed in both rows: it is the good name in the second, and it gives the listing the entry
  // that the wait for rowCount depends on.
  Touch(FDir->filePath(QStringLiteral("here.txt")));
  TOpenDialog dlg;
  bool told = false, stillUp = false;
  OnModal<QFileDialog>([&](QFileDialog *w) {
    w->setDirectory(FDir->path());
    // As a person would: the listing is loaded and the name is typed into the focused field
    // (an unfocused field takes the names selected in the listing, which all exist).
    auto *view = w->findChild<QAbstractItemView *>(QStringLiteral("listView"));
    QVERIFY(view);
    QTRY_VERIFY(view->model()->rowCount(view->rootIndex()) > 0);
    auto *edit = w->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    w->activateWindow();
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    TypeFileName(w, typed);
    // The dialog answers with a "not found" box and stays up.
    OnModal<QMessageBox>(
        [&told](QMessageBox *box) {
          told = true;
          box->accept();
        },
        w);
    // The key click comes back only after the box has been answered, so on the next line isVisible
    // tells whether the dialog survived the refusal.
    QTest::keyClick(w->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")), Qt::Key_Return);
    stillUp = w->isVisible();
    w->reject();
  });
  QVERIFY(!dlg.Execute());
  QVERIFY(stillUp);
  QVERIFY(told);
  QVERIFY(dlg.Files().isEmpty());
}

// Checks the round trip from TFont into the chooser and back, then a second showing that starts
// from the result. shown is taken before the chooser is changed, so it holds the font the dialog
// opened with.
void TestCommonDialogs::fontFaceStyleSizeColour() {
  TFontDialog dlg;
  TFont start;
  start.FName = QStringLiteral("DejaVu Sans");
  start.FSize = 9;
  start.FCharset = 134;
  dlg.SetFont(start);
  QFont shown;
  OnModal<QDialog>([&](QDialog *w) {
    auto *part = w->findChild<QFontDialog *>(QStringLiteral("fontPart"));
    QVERIFY(part);
    shown = part->currentFont();
    QFont f(QStringLiteral("DejaVu Sans"), 14);
    f.setBold(true);
    f.setItalic(true);
    f.setUnderline(true);
    part->setCurrentFont(f);
    auto *colors = w->findChild<QComboBox *>(QStringLiteral("colorBox"));
    colors->setCurrentIndex(colors->findText(QStringLiteral("Red")));
    PressAccept(w);
  });
  QVERIFY(dlg.Execute());
  QCOMPARE(shown.family(), QStringLiteral("DejaVu Sans"));
  QCOMPARE(shown.pointSize(), 9);
  const TFont &f = dlg.Font();
  QCOMPARE(f.FName, QStringLiteral("DejaVu Sans"));
  QCOMPARE(f.FSize, 14);
  QVERIFY(f.FBold);
  QVERIFY(f.FItalic);
  QVERIFY(f.FUnderline);
  QVERIFY(!f.FStrikeOut);
  // Red sits in the lowest byte of a TColor, so pure red is 0x0000FF, or 255. The colour box keeps
  // the same number as its entry's data.
  QCOMPARE(f.FColor, TColor(255));
  QCOMPARE(f.FCharset, 134); // not the dialog's to change

  // The next showing starts with that choice.
  OnModal<QDialog>([&](QDialog *w) {
    shown = w->findChild<QFontDialog *>(QStringLiteral("fontPart"))->currentFont();
    QCOMPARE(w->findChild<QComboBox *>(QStringLiteral("colorBox"))->currentData().toInt(), 255);
    w->reject();
  });
  QVERIFY(!dlg.Execute());
  QCOMPARE(shown.pointSize(), 14);
  QVERIFY(shown.bold());
}

void TestCommonDialogs::fontCancelKeepsFont() {
  TFontDialog dlg;
  // A copy, not a reference, or the last check would compare the dialog's font with itself.
  const TFont before = dlg.Font();
  OnModal<QDialog>([&](QDialog *w) {
    w->findChild<QFontDialog *>(QStringLiteral("fontPart"))->setCurrentFont(QFont(QStringLiteral("DejaVu Sans"), 30));
    QTest::keyClick(w, Qt::Key_Escape);
  });
  QVERIFY(!dlg.Execute());
  QCOMPARE(dlg.Font(), before);
}

// Esc where the focus is, inside the chooser's lists and fields, ends the whole dialog as
// Cancel does, and the next showing has the chooser again.
void TestCommonDialogs::fontEscapeInsideChooserCancels_data() {
  QTest::addColumn<QString>("kind"); // the type of the chooser's widget that has the focus
  QTest::addColumn<int>("index");    // which of that type
  // Line edits and list views are counted separately, in the order findChildren returns them, so
  // these positions depend on how Qt's own font dialog creates its children.
  QTest::newRow("family field") << QStringLiteral("QLineEdit") << 0;
  QTest::newRow("size field") << QStringLiteral("QLineEdit") << 2;
  QTest::newRow("family list") << QStringLiteral("QListView") << 0;
  QTest::newRow("style list") << QStringLiteral("QListView") << 1;
}

void TestCommonDialogs::fontEscapeInsideChooserCancels() {
  QFETCH(QString, kind);
  QFETCH(int, index);
  TFontDialog dlg;
  const TFont before = dlg.Font();
  bool stillOpen = false;
  OnModal<QDialog>([&](QDialog *w) {
    auto *part = w->findChild<QFontDialog *>(QStringLiteral("fontPart"));
    QVERIFY(part);
    part->setCurrentFont(QFont(QStringLiteral("DejaVu Sans"), 30));
    QWidget *target = nullptr;
    int seen = 0;
    // inherits also matches subclasses. seen grows only when the type matches, because && stops
    // before it otherwise: for QLineEdit and index 2 the first two edits take 0 and 1, and the
    // third becomes the target.
    for (QWidget *c : part->findChildren<QWidget *>())
      if (c->inherits(qPrintable(kind)) && seen++ == index)
        target = c;
    QVERIFY(target);
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Escape);
    stillOpen = w->isVisible();
    // If Escape did not close the dialog, it is closed here so that Execute returns and the test
    // fails instead of hanging.
    if (stillOpen)
      w->reject();
  });
  QVERIFY(!dlg.Execute());
  QVERIFY(!stillOpen);
  QCOMPARE(dlg.Font(), before);
  // The chooser is itself a QDialog inside the outer one, and a QDialog hides itself on Escape.
  // The second showing proves that it was not left hidden.
  bool chooserShown = false;
  OnModal<QDialog>([&](QDialog *w) {
    chooserShown = w->findChild<QFontDialog *>(QStringLiteral("fontPart"))->isVisible();
    w->reject();
  });
  QVERIFY(!dlg.Execute());
  QVERIFY(chooserShown);
}

void TestCommonDialogs::fontCustomColour() {
  TFontDialog dlg;
  TFont start;
  start.FColor = 0x123456;
  dlg.SetFont(start);
  OnModal<QDialog>([](QDialog *w) { PressAccept(w); });
  QVERIFY(dlg.Execute());
  QCOMPARE(dlg.Font().FColor, TColor(0x123456));
  start.FColor = TColor(0x80000008); // a system colour
  // Takes the place of 0x123456 as the custom colour. If the old entry stayed beside the new one,
  // the count would be 18.
  dlg.SetFont(start);
  int items = 0;
  OnModal<QDialog>([&](QDialog *w) {
    items = w->findChild<QComboBox *>(QStringLiteral("colorBox"))->count();
    PressAccept(w);
  });
  QVERIFY(dlg.Execute());
  QCOMPARE(dlg.Font().FColor, TColor(0x80000008));
  QCOMPARE(items, 17); // the sixteen basic colours and one custom entry, not two
}

// The rows add up option bits: 0x1 for searching down, 0x2 for Find Next, 0x20 for match case and
// 0x800 for whole word. Searching up is the absence of 0x1, so whole word with up gives 0x802.
void TestCommonDialogs::findOptions_data() {
  QTest::addColumn<bool>("matchCase");
  QTest::addColumn<bool>("wholeWord");
  QTest::addColumn<bool>("up");
  QTest::addColumn<int>("options");
  QTest::newRow("defaults") << false << false << false << 0x1 + 0x2;
  QTest::newRow("match case") << true << false << false << 0x1 + 0x2 + 0x20;
  QTest::newRow("whole word, up") << false << true << true << 0x2 + 0x800;
  QTest::newRow("all") << true << true << false << 0x1 + 0x2 + 0x20 + 0x800;
}

void TestCommonDialogs::findOptions() {
  QFETCH(bool, matchCase);
  QFETCH(bool, wholeWord);
  QFETCH(bool, up);
  QFETCH(int, options);
  QWidget owner;
  TFindDialog dlg(&owner);
  int calls = 0;
  uint16_t seen = 0;
  QString text;
  dlg.FOnFind = [&] {
    ++calls;
    seen = dlg.Options();
    text = dlg.FindText();
  };
  dlg.Execute();
  QDialog *w = dlg.Widget();
  QVERIFY(w->isVisible());
  QVERIFY(!w->isModal());
  // The text comes first, because Find Next is disabled while the field is empty and clicking a
  // disabled button does nothing.
  QTest::keyClicks(w->findChild<QLineEdit *>(QStringLiteral("findEdit")), QStringLiteral("word"));
  w->findChild<QCheckBox *>(QStringLiteral("matchCase"))->setChecked(matchCase);
  w->findChild<QCheckBox *>(QStringLiteral("wholeWord"))->setChecked(wholeWord);
  w->findChild<QRadioButton *>(up ? QStringLiteral("up") : QStringLiteral("down"))->setChecked(true);
  w->findChild<QPushButton *>(QStringLiteral("findNext"))->click();
  QCOMPARE(calls, 1);
  QCOMPARE(int(seen), options);
  QCOMPARE(text, QStringLiteral("word"));

  // Closed and shown again: the options are kept.
  QTest::keyClick(w, Qt::Key_Escape);
  QVERIFY(!dlg.IsOpen());
  dlg.Execute();
  // w was fetched before the dialog was closed, so this relies on the dialog keeping its widget
  // across a close.
  QCOMPARE(w->findChild<QCheckBox *>(QStringLiteral("matchCase"))->isChecked(), matchCase);
  QCOMPARE(w->findChild<QCheckBox *>(QStringLiteral("wholeWord"))->isChecked(), wholeWord);
  // Bit 0x2 names the button pressed, not a setting, so it is masked out on both sides. Bit 0x1
  // stays in, which checks the direction too.
  QCOMPARE(int(dlg.Options() & ~0x2), options & ~0x2);
}

void TestCommonDialogs::replaceButtons_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("findCalls");
  QTest::addColumn<int>("replaceCalls");
  QTest::addColumn<int>("command");
  QTest::newRow("find next") << QStringLiteral("findNext") << 1 << 0 << 0x2;
  QTest::newRow("replace") << QStringLiteral("replace") << 0 << 1 << 0x200;
  QTest::newRow("replace all") << QStringLiteral("replaceAll") << 0 << 1 << 0x400;
}

void TestCommonDialogs::replaceButtons() {
  QFETCH(QString, button);
  QFETCH(int, findCalls);
  QFETCH(int, replaceCalls);
  QFETCH(int, command);
  QWidget owner;
  TReplaceDialog dlg(&owner);
  int finds = 0, replaces = 0;
  uint16_t seen = 0;
  dlg.FOnFind = [&] {
    ++finds;
    seen = dlg.Options();
  };
  dlg.FOnReplace = [&] {
    ++replaces;
    seen = dlg.Options();
  };
  dlg.SetFindText(QStringLiteral("a"));
  dlg.SetReplaceText(QStringLiteral("b"));
  dlg.Execute();
  QDialog *w = dlg.Widget();
  w->findChild<QCheckBox *>(QStringLiteral("matchCase"))->setChecked(true);
  // Pressing one button after another names only the last in the options.
  w->findChild<QPushButton *>(QStringLiteral("replaceAll"))->click();
  // The press above only leaves 0x400 behind. Clearing the counts keeps it out of the result, so
  // the replace all row also expects one call.
  finds = replaces = 0;
  w->findChild<QPushButton *>(button)->click();
  QCOMPARE(finds, findCalls);
  QCOMPARE(replaces, replaceCalls);
  // For the replace row this is 0x1 | 0x20 | 0x200 = 0x221. If the earlier Replace All bit stayed
  // set, it would be 0x621.
  QCOMPARE(int(seen), 0x1 | 0x20 | command);
  QVERIFY(w->isVisible());
  QCOMPARE(dlg.ReplaceText(), QStringLiteral("b"));
}

// The limit of 255 counts UTF-16 units, as QString::size does, and holds for text set from code
// and for typed text.
void TestCommonDialogs::findTextLimits() {
  QWidget owner;
  TReplaceDialog dlg(&owner);
  dlg.SetFindText(QString(300, QLatin1Char('x')));
  QCOMPARE(dlg.FindText().size(), 255);
  dlg.SetReplaceText(QString(300, QLatin1Char('y')));
  QCOMPARE(dlg.ReplaceText().size(), 255);
  // A pair of surrogates is never cut in two.
  const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");
  // 254 letters and a two-unit pair make 256. Cutting at 255 would keep half the pair, so the
  // whole pair goes and 254 units remain.
  dlg.SetFindText(QString(254, QLatin1Char('x')) + pair);
  QCOMPARE(dlg.FindText(), QString(254, QLatin1Char('x')));
  dlg.Execute();
  auto *edit = dlg.Widget()->findChild<QLineEdit *>(QStringLiteral("findEdit"));
  edit->clear();
  QTest::keyClicks(edit, QString(260, QLatin1Char('z')));
  QCOMPARE(dlg.FindText().size(), 255);

  // Typed text the code page cannot hold is refused, so it can always go out as bytes.
  SetProcessCodePage(TCodePage::Gbk);
  // Emptied first, because a field already at 255 would refuse both characters for their length,
  // whatever the code page.
  edit->clear();
  QTest::sendKeyEvent(QTest::KeyAction::Click, edit, Qt::Key_unknown, QString::fromUtf8("中"), Qt::NoModifier);
  QTest::sendKeyEvent(QTest::KeyAction::Click, edit, Qt::Key_unknown, QString::fromUtf8("\xE2\x82\xA9"),
                      Qt::NoModifier); // the won sign has no GBK form
  QCOMPARE(dlg.FindText(), QString::fromUtf8("中"));
  SetProcessCodePage(TCodePage::Utf8);
}

void TestCommonDialogs::findNeedsText() {
  QWidget owner;
  TFindDialog dlg(&owner);
  dlg.Execute();
  auto *findNext = dlg.Widget()->findChild<QPushButton *>(QStringLiteral("findNext"));
  QVERIFY(!findNext->isEnabled());
  dlg.SetFindText(QStringLiteral("x"));
  QVERIFY(findNext->isEnabled());
}

// Shows the dialog, closes it with CloseDialog and shows it again. IsOpen must follow each step,
// and the find text must outlive the close.
void TestCommonDialogs::showingOpenDialogOnlyRaises() {
  QWidget owner;
  owner.show();
  TFindDialog dlg(&owner);
  dlg.SetFindText(QStringLiteral("first"));
  dlg.Execute();
  QCOMPARE(dlg.Widget()->parentWidget(), &owner);
  QVERIFY(dlg.IsOpen());
  dlg.CloseDialog();
  QVERIFY(!dlg.IsOpen());
  dlg.Execute();
  QVERIFY(dlg.IsOpen());
  QCOMPARE(dlg.FindText(), QStringLiteral("first"));
}

void TestCommonDialogs::reopenedFileDialogSelectsName_data() {
  QTest::addColumn<bool>("save");
  QTest::newRow("open") << false;
  QTest::newRow("save") << true;
}

// Typing into a reopened dialog replaces the last name instead of appending to it.
void TestCommonDialogs::reopenedFileDialogSelectsName() {
  QFETCH(bool, save);
  Touch(FDir->filePath(QStringLiteral("zh-gbk.txt")));
  Touch(FDir->filePath(QStringLiteral("gbk-crlf.txt")));
  TOpenDialog open;
  TSaveDialog saveDlg;
  auto execute = [&] { return save ? saveDlg.Execute() : open.Execute(); };
  auto chosen = [&] { return save ? saveDlg.FileName() : open.Files().value(0); };
  OnModal<QFileDialog>([&](QFileDialog *w) {
    w->setDirectory(FDir->path());
    TypeFileName(w, QStringLiteral("zh-gbk.txt"));
    // The file already exists, so a save asks before overwriting and needs the answer armed.
    // Opening it asks nothing.
    if (save)
      OnModal<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); }, w);
    PressAccept(w);
  });
  QVERIFY(execute());
  QCOMPARE(chosen(), FDir->filePath(QStringLiteral("zh-gbk.txt")));

  QString selected, typed;
  OnModal<QFileDialog>([&](QFileDialog *w) {
    auto *edit = w->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    QTRY_COMPARE(edit->selectedText(), QStringLiteral("zh-gbk.txt"));
    selected = edit->selectedText();
    w->activateWindow();
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    // Typed over the selection, this leaves gbk-crlf.txt. Without a selection and with the cursor
    // at the end it would give zh-gbk.txtgbk-crlf.txt.
    QTest::keyClicks(edit, QStringLiteral("gbk-crlf.txt"));
    typed = edit->text();
    if (save)
      OnModal<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); }, w);
    PressAccept(w);
  });
  QVERIFY(execute());
  // Compared again out here, because a check that fails inside the callback returns from the
  // callback only.
  QCOMPARE(selected, QStringLiteral("zh-gbk.txt"));
  QCOMPARE(typed, QStringLiteral("gbk-crlf.txt"));
  QCOMPARE(chosen(), FDir->filePath(QStringLiteral("gbk-crlf.txt")));
  QTRY_VERIFY(!QApplication::activeModalWidget());
}

// An empty startStyle gives the font by family alone. bold and italic are what the resulting TFont
// must carry: Oblique counts as italic, Book as neither.
void TestCommonDialogs::fontStyleFollowsFamily_data() {
  QTest::addColumn<QString>("startFamily");
  QTest::addColumn<QString>("startStyle");
  QTest::addColumn<QString>("pickFamily"); // empty: accept the dialog as it opens
  QTest::addColumn<QString>("style");      // the style shown, and the one chosen
  QTest::addColumn<bool>("bold");
  QTest::addColumn<bool>("italic");
  const QString sans = QStringLiteral("DejaVu Sans"), mono = QStringLiteral("DejaVu Sans Mono");
  const QString serif = QStringLiteral("DejaVu Serif");
  // The mono family lists Oblique first, which Qt's chooser shows when it cannot carry a style over.
  QTest::newRow("condensed to mono") << sans << QStringLiteral("Condensed") << mono << QStringLiteral("Book") << false
                                     << false;
  QTest::newRow("regular to mono") << QStringLiteral("Comic Neue") << QStringLiteral("Regular") << mono
                                   << QStringLiteral("Book") << false << false;
  QTest::newRow("italic to mono") << serif << QStringLiteral("Italic") << mono << QStringLiteral("Oblique") << false
                                  << true;
  QTest::newRow("bold to mono") << serif << QStringLiteral("Bold") << mono << QStringLiteral("Bold") << true << false;
  // The default face is not listed: the chooser shows a generic family in style Normal.
  QTest::newRow("default face to mono") << QStringLiteral("Comic Sans MS") << QString() << mono
                                        << QStringLiteral("Book") << false << false;
  QTest::newRow("mono opens upright") << mono << QString() << QString() << QStringLiteral("Book") << false << false;
  QTest::newRow("mono bold italic") << mono << QStringLiteral("Bold Oblique") << QString()
                                    << QStringLiteral("Bold Oblique") << true << true;
}

void TestCommonDialogs::fontStyleFollowsFamily() {
  QFETCH(QString, startFamily);
  QFETCH(QString, startStyle);
  QFETCH(QString, pickFamily);
  QFETCH(QString, style);
  QFETCH(bool, bold);
  QFETCH(bool, italic);
  // A row that names a start style needs its family installed, since the style is looked up in the
  // font database. The row with an unlisted face names no style and still runs.
  const bool listed = QFontDatabase::families().contains(startFamily);
  if (!startStyle.isEmpty() && !listed)
    QSKIP(qPrintable(startFamily + QLatin1String(" is not installed")));
  if (!pickFamily.isEmpty() && !QFontDatabase::families().contains(pickFamily))
    QSKIP(qPrintable(pickFamily + QLatin1String(" is not installed")));
  TFontDialog dlg;
  TFont start;
  start.FName = startFamily;
  if (!startStyle.isEmpty()) {
    // Only the bold and italic flags go into the TFont, so Bold Oblique reaches the dialog this
    // way. Condensed sets neither flag and has to be picked in the chooser itself.
    const QFont f = QFontDatabase::font(startFamily, startStyle, 10);
    start.FBold = f.bold();
    start.FItalic = f.italic();
  }
  dlg.SetFont(start);
  QString shownStyle;
  OnModal<QDialog>([&](QDialog *w) {
    auto *part = w->findChild<QFontDialog *>(QStringLiteral("fontPart"));
    if (!startStyle.isEmpty() && !(start.FBold || start.FItalic)) // a person picks a plain style, say Condensed
      part->setCurrentFont(QFontDatabase::font(startFamily, startStyle, 10));
    // For an unlisted family the chooser shows another one, so its opening style is not checked.
    // Otherwise the dialog opens in the start style, or in the expected one where none was given:
    // plain mono must open as Book.
    if (listed)
      QCOMPARE(part->currentFont().styleName(), startStyle.isEmpty() ? style : startStyle);
    if (!pickFamily.isEmpty()) {
      // As a click in the family list does.
      for (QAbstractItemView *list : part->findChildren<QAbstractItemView *>()) {
        // The family list is recognised by its content. MatchFixedString compares the whole text
        // without regard to case, so an entry DejaVu Sans is no hit for DejaVu Sans Mono.
        const QModelIndexList hit = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, pickFamily, 1,
                                                         Qt::MatchFixedString);
        if (!hit.isEmpty()) {
          list->setCurrentIndex(hit.first());
          break;
        }
      }
    }
    QCOMPARE(part->currentFont().family(), pickFamily.isEmpty() ? startFamily : pickFamily);
    shownStyle = part->currentFont().styleName();
    PressAccept(w);
  });
  QVERIFY(dlg.Execute());
  QCOMPARE(shownStyle, style);
  QCOMPARE(dlg.Font().FBold, bold);
  QCOMPARE(dlg.Font().FItalic, italic);
}

int main(int argc, char **argv) {
  // The tests look for child widgets of Qt's own dialogs, such as fileNameEdit, which a native
  // dialog does not have. Set before the application object, this holds for all the dialogs shown.
  QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  QApplication app(argc, argv);
  TestCommonDialogs t;
  return QTest::qExec(&t, argc, argv);
}

#include "tst_commondialogs.moc"
