// Big documents: loading and saving off the window's thread, with a progress dialog
// that can cancel, and the line-by-line character count.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>
#include <thread>

#include "CodePage.h"
#include "FileIO.h"
#include "ProgressRunner.h"
#include "RichEditor.h"
#include "TestSupport.h"

namespace {

class TOpenEditor : public TynxRichEditor {
public:
  using TynxRichEditor::TynxRichEditor;
  using TynxRichEditor::GetText;
  using TynxRichEditor::LoadFromFile;
  using TynxRichEditor::SaveToFile;
};

// Presses Cancel on the progress dialog as soon as it shows; remembers its label.
struct TCancelWhenShown {
  QString FLabel;
  bool FPressed = false;
  QTimer FTimer;
  TCancelWhenShown() {
    QObject::connect(&FTimer, &QTimer::timeout, &FTimer, [this] {
      auto *dlg = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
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
    QCOMPARE(ed.Control()->document()->blockCount(), 1 + 5 * int(bytes.size() / unit.size()));
    ed.SaveToFile(out.toStdString());
    QVERIFY(ReadBytes(out) == CrLf(bytes));
    // The loaded document edits and undoes like any other.
    ed.Control()->textCursor().insertText(QStringLiteral("x"));
    QVERIFY(!ed.IsSaved());
    QVERIFY(ed.CanUndo());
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
    bool cancelled = false;
    try {
      ed.LoadFromFile(in.toStdString());
    } catch (const ECancelled &) {
      cancelled = true;
    }
    if (!canceller.FPressed)
      QSKIP("the file loaded before the progress dialog could show");
    QVERIFY(cancelled);
    QVERIFY(canceller.FLabel.contains(QStringLiteral("big.txt")));
    QCOMPARE(ed.Control()->toPlainText(), QStringLiteral("before"));
  }

  void wordCountMatchesWholeText_data() {
    QTest::addColumn<int>("cp");
    QTest::addColumn<QString>("text");
    QTest::newRow("utf8") << int(TCodePage::Utf8) << QStringLiteral("ab 12 中文, x\n\nyz\x00a0!");
    QTest::newRow("gbk") << int(TCodePage::Gbk) << QStringLiteral("ab 12 中文, x\nyz!");
    QTest::newRow("gbk unrepresentable") << int(TCodePage::Gbk) << QStringLiteral("a\u00e9b\u0416\n\u2603c");
    QTest::newRow("stray bytes") << int(TCodePage::Gbk) << QString(QChar(0xDCB0)) + QStringLiteral("a\n") + QChar(0xDCC1);
    QTest::newRow("utf8 stray") << int(TCodePage::Utf8) << QStringLiteral("x") + QChar(0xDCE4) + QStringLiteral("\n1");
  }
  void wordCountMatchesWholeText() {
    QFETCH(int, cp);
    QFETCH(QString, text);
    SetProcessCodePage(TCodePage(cp));
    QWidget page;
    TOpenEditor ed(&page);
    ed.Control()->setPlainText(text);
    TynxWordCount fast{}, whole{};
    ed.WordCount(fast);
    CountChars(ed.GetText(), whole, TCodePage(cp));
    QCOMPARE(fast.AnsiChars, whole.AnsiChars);
    QCOMPARE(fast.MultiByteChars, whole.MultiByteChars);
    QCOMPARE(fast.NumChars, whole.NumChars);
    QCOMPARE(fast.OtherChars, whole.OtherChars);
  }

private:
  std::unique_ptr<TEditorGlobals> FGlobals;
};

QTEST_MAIN(TestBigDoc)
#include "tst_bigdoc.moc"
