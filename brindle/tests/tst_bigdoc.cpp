// Big documents: loading and saving off the window's thread, with a progress dialog
// that can cancel, and the line-by-line character count.
#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include "DocSave.h"
#include "TextView.h"
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <thread>

#include "CodePage.h"
#include "DocSearch.h"
#include "FileIO.h"
#include "FileText.h"
#include "ProgressRunner.h"
#include "RichEditor.h"
#include "TestSupport.h"

namespace {

// The editor's character count, and the byte rule over its whole exported text: they
// must always agree.
struct TCounts {
  QString FFast, FWhole;
};
QString Show(const TynxWordCount &c) {
  return QStringLiteral("%1 %2 %3 %4").arg(c.AnsiChars).arg(c.MultiByteChars).arg(c.NumChars).arg(c.OtherChars);
}
TCounts CountBoth(TOpenEditor &ed, TCodePage cp) {
  TynxWordCount fast{}, whole{};
  ed.WordCount(fast);
  CountChars(ed.GetText(), whole, cp);
  return {Show(fast), Show(whole)};
}


// Runs a load or save with a canceller at hand; whether it ended cancelled.
bool EndsCancelled(const std::function<void()> &work) {
  try {
    work();
  } catch (const ECancelled &) {
    return true;
  }
  return false;
}

// Text with what must survive a load in pieces: every kind of line break, bytes that are
// no character, a paragraph separator and Chinese text.
std::string SpecialLines(TCodePage cp) {
  std::string s = QStringToAnsi(u"中文行 abc 123\r\n", cp);
  s += "lone cr\rlone lf\n";
  s += "bad \xff\xfe bytes\r\n";
  s += QStringToAnsi(QStringView(u"para\u2029sep\r\n"), cp == TCodePage::Gbk ? TCodePage::Utf8 : cp);
  return s;
}

std::string CrLf(const std::string &in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\r' || in[i] == '\n') {
      out += "\r\n";
      if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n')
        ++i;
    } else {
      out += in[i];
    }
  }
  return out;
}

} // namespace

class TestBigDoc : public QObject {
  Q_OBJECT
private slots:
  void init() { FGlobals = std::make_unique<TEditorGlobals>(); }
  void cleanup() {
    FGlobals.reset();
    SetProcessCodePage(TCodePage::Utf8);
  }

  void runnerCancels() {
    TCancelWhenShown canceller;
    bool threw = false;
    try {
      RunWithProgress(nullptr, QStringLiteral("Opening big.txt"), [](TProgress &p) {
        while (!p.IsCancelled())
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        throw ECancelled("big.txt");
      });
    } catch (const ECancelled &e) {
      threw = true;
      QCOMPARE(e.Path(), std::string("big.txt"));
    }
    QVERIFY(threw);
    QVERIFY(canceller.FLabel.contains(QStringLiteral("big.txt")));
    QVERIFY(!QApplication::activeModalWidget());
  }

  void runnerRethrowsAndReturns() {
    QVERIFY_THROWS_EXCEPTION(EFileError, RunWithProgress(nullptr, QStringLiteral("x"), [](TProgress &) {
                               throw EFileError("x", "No such file or directory");
                             }));
    int ran = 0;
    RunWithProgress(nullptr, QStringLiteral("x"), [&ran](TProgress &) { ++ran; });
    QCOMPARE(ran, 1);
  }

  void bigRoundTrip_data() {
    QTest::addColumn<int>("cp");
    QTest::newRow("utf8") << int(TCodePage::Utf8);
    QTest::newRow("gbk") << int(TCodePage::Gbk);
  }
  // Larger than one load piece, so that pieces meet at every kind of line.
  void bigRoundTrip() {
    QFETCH(int, cp);
    SetProcessCodePage(TCodePage(cp));
    std::string bytes;
    const std::string unit = SpecialLines(TCodePage(cp));
    while (bytes.size() < (9u << 20))
      bytes += unit;
    bytes += "last line without a break \xfe";
    const QString in = FGlobals->Path(QStringLiteral("in.txt"));
    const QString out = FGlobals->Path(QStringLiteral("out.txt"));
    WriteBytes(in, bytes);
    QWidget page;
    TOpenEditor ed(&page);
    ed.LoadFromFile(in.toStdString());
    QVERIFY(ed.IsSaved());
    QVERIFY(!ed.CanUndo());
    QCOMPARE(ed.Control()->lineCount(), 1 + 5 * int(bytes.size() / unit.size()));
    ed.SaveToFile(out.toStdString());
    QVERIFY(ReadBytes(out) == CrLf(bytes));
    // Each line's count sits on its own line: removing lines here and there, also in the
    // middle of the file, leaves the count of exactly the lines that remain.
    TTextView *view = ed.Control();
    for (TTextPos number : {view->lineCount() / 2, view->lineCount() / 3 + 1, TTextPos(3), TTextPos(0)}) {
      view->setSelection(view->Store().LineStart(number), view->Store().LineStart(number + 1));
      view->removeSelectedText();
      const TCounts n = CountBoth(ed, TCodePage(cp));
      QCOMPARE(n.FFast, n.FWhole);
    }
    // The loaded document edits and undoes like any other.
    ed.Control()->insertPlainText(QStringLiteral("x"));
    QVERIFY(!ed.IsSaved());
    QVERIFY(ed.CanUndo());
  }

  // A file of any size opens, its text staying in the file; what needs it as one string
  // (the whole text, the whole selection, a copy or cut) is refused with a message and
  // changes nothing. (The file is sparse: it takes no disk space, and reads as NULs.)
  void bigFileOpensAndRefusesOneString() {
    const qint64 size = (qint64(1) << 30) + 1;
    const QString in = FGlobals->Path(QStringLiteral("huge.txt"));
    QFile f(in);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(size));
    f.close();
    QWidget page;
    TOpenEditor ed(&page);
    ed.Control()->setPlainText(QStringLiteral("before"));
    ed.LoadFromFile(in.toStdString());
    QVERIFY(TFileTextFeed::Of(ed.Control()));
    QString why;
    try {
      ed.GetText(); // waits for the whole file first
    } catch (const ETextTooLong &e) {
      why = QString::fromUtf8(e.what());
    }
    QVERIFY2(why.startsWith(QLatin1String("The text is ")) && why.contains(QLatin1String("as one piece")), qPrintable(why));
    QCOMPARE(ed.Control()->characterCount(), size);
    QCOMPARE(ed.Control()->Store().At(size - 1), QChar(0));
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    ed.SelectAll();
    QVERIFY_THROWS_EXCEPTION(ETextTooLong, ed.GetSelText());
    auto &messages = FGlobals->Inter().FMessages;
    const std::size_t shown = messages.size();
    ed.Copy();
    ed.Cut();
    QCOMPARE(messages.size(), shown + 2);
    QVERIFY2(QString::fromStdString(messages.back().FText).contains(QLatin1String("as one piece")),
             messages.back().FText.c_str());
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("kept"));
    QCOMPARE(ed.Control()->characterCount(), size);
    QVERIFY(ed.IsSaved());
    // A selection that fits is copied.
    ed.Control()->setSelection(size - 3, size);
    ed.Copy();
    QCOMPARE(QApplication::clipboard()->text(), QString(3, QChar(0)));
  }

  void cancelledOpenKeepsTheEditor() {
    SetProcessCodePage(TCodePage::Utf8);
    std::string bytes;
    const std::string line = QStringToAnsi(u"中文 some text of a line, long enough to matter 12345\r\n", TCodePage::Utf8);
    while (bytes.size() < (64u << 20))
      bytes += line;
    const QString in = FGlobals->Path(QStringLiteral("big.txt"));
    WriteBytes(in, bytes);
    bytes = std::string();
    QWidget page;
    TOpenEditor ed(&page);
    ed.Control()->setPlainText(QStringLiteral("before"));
    TCancelWhenShown canceller;
    const bool cancelled = EndsCancelled([&] { ed.LoadFromFile(in.toStdString()); });
    if (!canceller.FPressed)
      QSKIP("the file loaded before the progress dialog could show");
    QVERIFY(cancelled);
    QVERIFY(canceller.FLabel.contains(QStringLiteral("big.txt")));
    QCOMPARE(ed.Control()->toPlainText(), QStringLiteral("before"));
  }

  // A save cancelled from its progress dialog leaves the old file and nothing else.
  void cancelledSaveKeepsTheOldFile() {
    SetProcessCodePage(TCodePage::Utf8);
    const QString path = FGlobals->Path(QStringLiteral("old.txt"));
    WriteBytes(path, "old content");
    QWidget page;
    TOpenEditor ed(&page);
    ed.Control()->setPlainText(QStringLiteral("中文 a line of text, long enough to matter 12345\n").repeated(300000));
    ed.Control()->insertPlainText(QStringLiteral("x"));
    const int delay = SetProgressDialogDelay(0);
    const int segment = SetSaveSegmentChars(1), pause = SetSaveSegmentPause(10);
    TCancelWhenShown canceller;
    const bool cancelled = EndsCancelled([&] { ed.SaveToFile(path.toStdString()); });
    SetProgressDialogDelay(delay);
    SetSaveSegmentChars(segment);
    SetSaveSegmentPause(pause);
    if (!canceller.FPressed)
      QSKIP("the file was saved before Cancel could be pressed");
    QVERIFY(cancelled);
    QCOMPARE(ReadBytes(path), std::string("old content"));
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".~")),
             QStringList());
    QVERIFY(!ed.IsSaved()); // still to be saved
  }

  // A save that meets characters GBK cannot hold names the first of them (early holds
  // U+1F600, late U+2603), wherever in the document they are, and leaves the old file
  // as it was.
  void saveNamesTheFirstUnwritableCharacter_data() {
    QTest::addColumn<int>("early");
    QTest::addColumn<int>("late");
    QTest::addColumn<QString>("named");
    // The save encodes segments of 8192 lines on two threads in turn.
    QTest::newRow("first segment only") << 10 << -1 << QStringLiteral("U+1F600");
    QTest::newRow("third segment only") << -1 << 17000 << QStringLiteral("U+2603");
    QTest::newRow("second and third segments") << 9000 << 17000 << QStringLiteral("U+1F600");
    QTest::newRow("third and second segments") << 17000 << 9000 << QStringLiteral("U+2603");
    QTest::newRow("first and last line") << 0 << 19999 << QStringLiteral("U+1F600");
  }
  void saveNamesTheFirstUnwritableCharacter() {
    QFETCH(int, early);
    QFETCH(int, late);
    QFETCH(QString, named);
    SetProcessCodePage(TCodePage::Gbk);
    const QString path = FGlobals->Path(QStringLiteral("g.txt"));
    WriteBytes(path, "keep");
    QStringList lines;
    for (int i = 0; i < 20000; ++i)
      lines << QStringLiteral("中文 line %1").arg(i);
    if (early >= 0)
      lines[early] += QString::fromUcs4(U"\U0001F600");
    if (late >= 0)
      lines[late] += QStringLiteral("\u2603");
    QWidget page;
    TOpenEditor ed(&page);
    ed.Control()->setPlainText(lines.join(u'\n'));
    try {
      ed.SaveToFile(path.toStdString());
      QFAIL("saved");
    } catch (const EFileError &e) {
      QVERIFY2(QString::fromUtf8(e.what()).contains(named), e.what());
    }
    QCOMPARE(ReadBytes(path), std::string("keep"));
  }

  // The count of a loaded file (kept from the load), after edits and an undo, always
  // equals the byte rule over the whole exported text.
  void wordCountMatchesWholeText_data() {
    QTest::addColumn<int>("cp");
    QTest::addColumn<QByteArray>("bytes");
    const auto gbk = [](const char16_t *t) { return QByteArray::fromStdString(QStringToAnsi(t, TCodePage::Gbk)); };
    const auto utf8 = [](const char16_t *t) { return QByteArray::fromStdString(QStringToAnsi(t, TCodePage::Utf8)); };
    QTest::newRow("utf8") << int(TCodePage::Utf8) << utf8(u"ab 12 中文, x\r\n\r\nyz\u00a0!\t\x7f");
    QTest::newRow("utf8 beyond 16 bits") << int(TCodePage::Utf8) << utf8(u"a\U0001F600b\r\n9");
    QTest::newRow("utf8 stray and paragraph bytes")
        << int(TCodePage::Utf8) << QByteArray("x\xe4\r\n1\xe2\x80\xa9z\x80\x80");
    QTest::newRow("gbk") << int(TCodePage::Gbk) << gbk(u"ab 12 中文, x\r\nyz!");
    QTest::newRow("gbk stray bytes") << int(TCodePage::Gbk) << QByteArray("\xb0" "a\r\n\xc1");
    QTest::newRow("gbk lead byte before a letter") << int(TCodePage::Gbk) << QByteArray("\x81x 1\r\n\x80\xff");
  }
  void wordCountMatchesWholeText() {
    QFETCH(int, cp);
    QFETCH(QByteArray, bytes);
    SetProcessCodePage(TCodePage(cp));
    const QString path = FGlobals->Path(QStringLiteral("count.txt"));
    WriteBytes(path, bytes.toStdString());
    QWidget page;
    TOpenEditor ed(&page);
    ed.SetOpenCodePage(TCodePage(cp)); // the rule is the code page's, whatever the bytes look like
    ed.LoadFromFile(path.toStdString());
    const auto check = [&](const char *when) {
      const TCounts n = CountBoth(ed, TCodePage(cp));
      QVERIFY2(n.FFast == n.FWhole, qPrintable(QStringLiteral("%1: %2 instead of %3").arg(when, n.FFast, n.FWhole)));
    };
    check("loaded");
    check("counted again");
    ed.Control()->setCaret(0);
    ed.Control()->insertPlainText(QString::fromUtf16(u"Q7 中\u00e9\u0416;\n"));
    check("edited");
    ed.Control()->undo();
    check("undone");
    ed.Control()->setSelection(ed.Control()->Store().LineStart(1), ed.Control()->Store().LineStart(2));
    ed.Control()->removeSelectedText();
    check("second line removed");
    ed.Control()->setCaret(1);
    ed.Control()->insertPlainText(QStringLiteral("\n"));
    check("first line split");
    ed.Control()->selectAll();
    ed.Control()->cut();
    check("emptied");
  }

  // Random edits of a loaded file (lines typed, pasted and removed, replace-all, undo):
  // after each one the count equals the byte rule over the whole exported text.
  void wordCountFollowsEdits() {
    SetProcessCodePage(TCodePage::Utf8);
    std::string bytes;
    for (int i = 0; i < 1000; ++i)
      bytes += QStringToAnsi(QStringLiteral("line %1 中文 abc, x\r\n").arg(i), TCodePage::Utf8);
    const QString path = FGlobals->Path(QStringLiteral("edits.txt"));
    WriteBytes(path, bytes);
    QWidget page;
    TOpenEditor ed(&page);
    ed.LoadFromFile(path.toStdString());
    TTextView *view = ed.Control();
    QRandomGenerator rng(20261215);
    const QStringList pastes{QStringLiteral("Z"), QStringLiteral("\n"), QStringLiteral("a\nb\n\n9"),
                             QStringLiteral("新\n").repeated(150), QStringLiteral("x1,").repeated(40)};
    for (int step = 0; step < 300; ++step) {
      const int at = rng.bounded(view->characterCount() + 1);
      view->setCaret(at);
      switch (rng.bounded(5)) {
      case 0:
      case 1:
        view->insertPlainText(pastes[rng.bounded(pastes.size())]);
        break;
      case 2:
        view->setSelection(at, std::min<TTextPos>(view->characterCount(), at + rng.bounded(400)));
        view->removeSelectedText();
        break;
      case 3:
        view->undo();
        break;
      default:
        ed.Replace("abc", "A\r\nB", frReplaceAll);
        break;
      }
      const TCounts n = CountBoth(ed, TCodePage::Utf8);
      QVERIFY2(n.FFast == n.FWhole,
               qPrintable(QStringLiteral("step %1: %2 instead of %3").arg(step).arg(n.FFast, n.FWhole)));
    }
  }

private:
  std::unique_ptr<TEditorGlobals> FGlobals;
};

QTEST_MAIN(TestBigDoc)
#include "tst_bigdoc.moc"
