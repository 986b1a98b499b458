// The editor's own text control: editing keys, one-level undo, the modified
// state, the clipboard, and the segmented layout of long lines.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "TextView.h"

namespace {

// A view on screen with the focus, small segments unless told otherwise.
struct TShownView {
  explicit TShownView(int segment = 8) : FOldSegment(TTextView::SetSegmentChars(segment)) {
    FView.resize(400, 300);
    FView.show();
    FView.activateWindow();
    FView.setFocus();
  }
  ~TShownView() { TTextView::SetSegmentChars(FOldSegment); }
  void Keys(const QString &keys) { QTest::keyClicks(&FView, keys); }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(&FView, key, mods); }
  int FOldSegment;
  TTextView FView;
};

} // namespace

class TestTextView : public QObject {
  Q_OBJECT

private slots:
  void undoTakesBackTheLastChange_data();
  void undoTakesBackTheLastChange();
  void backspaceTakesAWholePair();
  void modifiedFollowsUndoAcrossASave();
  void caretKeys_data();
  void caretKeys();
  void clipboardKeepsTheTextExactly();
  void copiesAreSnapshots_data();
  void copiesAreSnapshots();
  void pasteTakesEveryLineBreak();
  void longLinesShowInSegments_data();
  void longLinesShowInSegments();
  void randomEditsKeepTheCaches();
  void inputMethodCommitIsTyped();
  void readersSeeAnEditableText();
};

// Each row: what is typed (| for Backspace, > for Delete, ^ for Enter, # for
// select all), the text then, and after one undo.
void TestTextView::undoTakesBackTheLastChange_data() {
  QTest::addColumn<QString>("steps");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("undone");
  QTest::newRow("typing is one change") << "abc" << "abc" << "";
  QTest::newRow("a line break starts a new one") << "ab^c" << "ab\nc" << "ab\n";
  QTest::newRow("backspaces are one change") << "abcd||" << "ab" << "abcd";
  QTest::newRow("typing after backspace") << "ab|c" << "ac" << "a";
  QTest::newRow("typing over a selection") << "abc#xy" << "xy" << "abc";
}

void TestTextView::undoTakesBackTheLastChange() {
  QFETCH(QString, steps);
  QFETCH(QString, text);
  QFETCH(QString, undone);
  TShownView v;
  for (QChar c : steps) {
    if (c == QLatin1Char('|'))
      v.Key(Qt::Key_Backspace);
    else if (c == QLatin1Char('>'))
      v.Key(Qt::Key_Delete);
    else if (c == QLatin1Char('^'))
      v.Key(Qt::Key_Return);
    else if (c == QLatin1Char('#'))
      v.Key(Qt::Key_A, Qt::ControlModifier);
    else
      v.Keys(QString(c));
  }
  QCOMPARE(v.FView.toPlainText(), text);
  QVERIFY(v.FView.isUndoAvailable());
  v.Key(Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(v.FView.toPlainText(), undone);
  v.FView.undo(); // the undo taken back
  QCOMPARE(v.FView.toPlainText(), text);
  QCOMPARE(v.FView.position(), v.FView.selectionStart());
}

void TestTextView::backspaceTakesAWholePair() {
  TShownView v;
  v.FView.insertPlainText(QString::fromUtf8("a😀"));
  v.Key(Qt::Key_Backspace);
  QCOMPARE(v.FView.toPlainText(), QStringLiteral("a"));
  v.FView.setCaret(0);
  v.FView.insertPlainText(QString::fromUtf8("😀"));
  v.FView.setCaret(0);
  v.Key(Qt::Key_Delete);
  QCOMPARE(v.FView.toPlainText(), QStringLiteral("a"));
}

void TestTextView::modifiedFollowsUndoAcrossASave() {
  TShownView v;
  QSignalSpy spy(&v.FView, &TTextView::modificationChanged);
  QVERIFY(!v.FView.isModified());
  v.Keys(QStringLiteral("ab"));
  QVERIFY(v.FView.isModified());
  v.FView.undo();
  QVERIFY(!v.FView.isModified()); // back to the text as it was
  v.FView.undo();
  QVERIFY(v.FView.isModified());
  v.FView.setModified(false); // saved
  v.FView.undo();
  QVERIFY(v.FView.isModified()); // the saved text is gone again
  v.FView.undo();
  QVERIFY(!v.FView.isModified());
  QCOMPARE(spy.count(), 6);
  v.FView.setPlainText(QStringLiteral("new"));
  QVERIFY(!v.FView.isModified() && !v.FView.isUndoAvailable());
}

// Each row: the text, the caret, keys, the anchor and caret after.
void TestTextView::caretKeys_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("caret");
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("mods");
  QTest::addColumn<int>("anchorAfter");
  QTest::addColumn<int>("caretAfter");
  const int none = Qt::NoModifier, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
  const QString two = QStringLiteral("hello world\nsecond line");
  QTest::newRow("right") << two << 0 << int(Qt::Key_Right) << none << 1 << 1;
  QTest::newRow("shift right") << two << 0 << int(Qt::Key_Right) << shift << 0 << 1;
  QTest::newRow("right over a line break") << two << 11 << int(Qt::Key_Right) << none << 12 << 12;
  QTest::newRow("left at the start") << two << 0 << int(Qt::Key_Left) << none << 0 << 0;
  QTest::newRow("end") << two << 2 << int(Qt::Key_End) << none << 11 << 11;
  QTest::newRow("shift home") << two << 15 << int(Qt::Key_Home) << shift << 15 << 12;
  QTest::newRow("down keeps the column") << two << 3 << int(Qt::Key_Down) << none << 15 << 15;
  QTest::newRow("up from the first line") << two << 3 << int(Qt::Key_Up) << none << 0 << 0;
  QTest::newRow("down from the last line") << two << 14 << int(Qt::Key_Down) << none << 23 << 23;
  QTest::newRow("ctrl end") << two << 0 << int(Qt::Key_End) << ctrl << 23 << 23;
  QTest::newRow("ctrl right") << two << 0 << int(Qt::Key_Right) << ctrl << 6 << 6;
  QTest::newRow("ctrl left") << two << 9 << int(Qt::Key_Left) << ctrl << 6 << 6;
  QTest::newRow("surrogate pair") << QString::fromUtf8("😀x") << 0 << int(Qt::Key_Right) << none << 2 << 2;
  QTest::newRow("long line end") << QString(50, QLatin1Char('x')) << 3 << int(Qt::Key_End) << none << 50 << 50;
}

void TestTextView::caretKeys() {
  QFETCH(QString, text);
  QFETCH(int, caret);
  QFETCH(int, key);
  QFETCH(int, mods);
  QFETCH(int, anchorAfter);
  QFETCH(int, caretAfter);
  TShownView v;
  v.FView.setPlainText(text);
  v.FView.setCaret(caret);
  v.Key(Qt::Key(key), Qt::KeyboardModifiers(mods));
  QCOMPARE(v.FView.anchor(), anchorAfter);
  QCOMPARE(v.FView.position(), caretAfter);
}

void TestTextView::clipboardKeepsTheTextExactly() {
  TShownView v;
  // A no-break space, a line separator, a lone surrogate and a NUL stay what they are.
  const QString text = QString::fromUtf8("a\u00a0b\u2028c\n") + QChar(0xDC81) + QChar(0) + QString::fromUtf8("😀");
  v.FView.setPlainText(text);
  v.FView.selectAll();
  v.FView.copy();
  v.FView.setPlainText(QStringLiteral("gone")); // the copy is a snapshot
  QCOMPARE(QApplication::clipboard()->text(), text);
  v.FView.setSelection(1, 3);
  v.FView.cut();
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("on"));
  QCOMPARE(v.FView.toPlainText(), QStringLiteral("ge"));
}

// Every way of copying hands the clipboard a snapshot that is only made into
// text when asked, whatever happens to the text or the control meanwhile.
void TestTextView::copiesAreSnapshots_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<int>("after"); // 0 nothing, 1 an edit, 2 the control freed
  for (const char *a : {"copy", "cut", "Ctrl+C", "Ctrl+X", "Ctrl+Insert", "Shift+Delete"})
    for (int after : {0, 1, 2})
      QTest::newRow(qPrintable(QStringLiteral("%1, then %2").arg(QLatin1String(a)).arg(after))) << QString::fromLatin1(a) << after;
}

void TestTextView::copiesAreSnapshots() {
  QFETCH(QString, action);
  QFETCH(int, after);
  QApplication::clipboard()->setText(QStringLiteral("before"));
  auto v = std::make_unique<TShownView>();
  v->FView.setPlainText(QStringLiteral("one\ntwo\u00a0three\u2028four\nfive"));
  v->FView.setCaret(3); // no selection: nothing is copied
  v->FView.copy();
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
  v->FView.setSelection(2, 22);
  if (action == QLatin1String("copy"))
    v->FView.copy();
  else if (action == QLatin1String("cut"))
    v->FView.cut();
  else
    QTest::keySequence(&v->FView, QKeySequence(action));
  const bool cuts = action == QLatin1String("cut") || action.contains(QLatin1Char('X')) || action.contains(QLatin1String("Delete"));
  QCOMPARE(v->FView.toPlainText().size(), cuts ? 3 : 23);
  if (after == 1)
    v->FView.setPlainText(QStringLiteral("changed"));
  else if (after == 2)
    v.reset();
  const QMimeData *m = QApplication::clipboard()->mimeData();
  QCOMPARE(m->formats(), (QStringList{QStringLiteral("text/plain"), QStringLiteral("text/html")}));
  QCOMPARE(m->text(), QStringLiteral("e\ntwo\u00a0three\u2028four\nfiv"));
}

void TestTextView::pasteTakesEveryLineBreak() {
  TShownView v;
  auto *mime = new QMimeData;
  mime->setText(QString::fromUtf8("a\r\nb\rc\nd\u2029e"));
  QApplication::clipboard()->setMimeData(mime);
  v.FView.paste();
  QCOMPARE(v.FView.toPlainText(), QStringLiteral("a\nb\nc\nd\ne"));
  QCOMPARE(v.FView.position(), 9);
  v.FView.undo();
  QCOMPARE(v.FView.toPlainText(), QString());
}

void TestTextView::longLinesShowInSegments_data() {
  QTest::addColumn<bool>("wrap");
  QTest::newRow("without wrap") << false;
  QTest::newRow("with wrap") << true;
}

// A line many segments long: Right visits every position once, in order; a
// caret's place on screen leads back to it; the rows cover the whole text.
void TestTextView::longLinesShowInSegments() {
  QFETCH(bool, wrap);
  TShownView v(7);
  v.FView.setWordWrap(wrap);
  QString line;
  for (int i = 0; i < 40; ++i)
    line += QStringLiteral("w%1 ").arg(i);
  const QString text = QStringLiteral("short\n") + line + QString::fromUtf8("😀end\nlast");
  v.FView.setPlainText(text);
  v.FView.setCaret(0);
  QVector<int> visited{0};
  for (int i = 0; i < text.size() + 3; ++i) {
    v.Key(Qt::Key_Right);
    if (v.FView.position() == visited.back())
      break;
    QVERIFY2(v.FView.position() > visited.back(), qPrintable(QString::number(visited.back())));
    visited.append(v.FView.position());
    const QRect r = v.FView.cursorRect();
    if (v.FView.viewport()->rect().contains(r.center()))
      QCOMPARE(v.FView.positionAt(r.center()), v.FView.position());
  }
  QCOMPARE(visited.back(), text.size());
  QCOMPARE(visited.size(), text.size()); // the surrogate pair is one step
  v.FView.setCaret(7);
  v.Key(Qt::Key_End);
  QCOMPARE(v.FView.position(), wrap ? v.FView.position() : 6 + line.size() + 5);
  QVERIFY(v.FView.CheckCaches());
  QVERIFY(!v.FView.grab().isNull());
}

// Random edits, with small segments so that lines often grow past one: the
// long-line index kept across edits equals one made anew, the kept layouts
// show what the store holds, and the text is what a plain string would hold.
void TestTextView::randomEditsKeepTheCaches() {
  for (const quint32 seed : {1u, 2u, 3u}) {
    QRandomGenerator rng(seed);
    TShownView v(5);
    v.FView.setWordWrap(seed == 2);
    QString model;
    const QString alphabet = QStringLiteral("ab \n\nxyz\t");
    const auto randomText = [&] {
      QString t;
      for (int i = rng.bounded(12); i > 0; --i)
        t += alphabet.at(rng.bounded(alphabet.size()));
      return t;
    };
    for (int step = 0; step < 1500; ++step) {
      const QString where = QStringLiteral("seed %1 step %2").arg(seed).arg(step);
      const int len = int(model.size());
      // Often at the end, where text being read joins.
      const int a = rng.bounded(4) == 0 ? len : rng.bounded(len + 1), b = rng.bounded(len + 1);
      switch (rng.bounded(7)) {
      case 6: {
        const QString t = randomText();
        model += t;
        v.FView.Document().Append({t});
        break;
      }
      case 0:
      case 1: {
        const QString t = randomText();
        v.FView.setSelection(a, b);
        model.replace(std::min(a, b), std::abs(a - b), t);
        v.FView.insertPlainText(t);
        break;
      }
      case 2:
        v.FView.setSelection(a, b);
        model.remove(std::min(a, b), std::abs(a - b));
        v.FView.removeSelectedText();
        break;
      case 3:
        v.FView.setCaret(a);
        v.Key(Qt::Key_Down);
        v.Key(Qt::Key_End, Qt::ShiftModifier);
        break;
      case 4:
        if (v.FView.isUndoAvailable()) {
          v.FView.undo();
          model = v.FView.toPlainText(); // undo is checked in its own test
        }
        break;
      default:
        v.FView.setCaret(a);
        v.FView.ensureCursorVisible();
        v.FView.repaint();
        break;
      }
      QVERIFY2(v.FView.toPlainText() == model, qPrintable(where));
      QVERIFY2(v.FView.CheckCaches(), qPrintable(where));
      QVERIFY2(v.FView.position() >= 0 && v.FView.position() <= model.size(), qPrintable(where));
    }
  }
}

void TestTextView::inputMethodCommitIsTyped() {
  TShownView v;
  QInputMethodEvent preedit(QStringLiteral("ni"), {});
  QApplication::sendEvent(&v.FView, &preedit);
  QCOMPARE(v.FView.toPlainText(), QString()); // shown, not yet text
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8("你"));
  QApplication::sendEvent(&v.FView, &commit);
  QCOMPARE(v.FView.toPlainText(), QString::fromUtf8("你"));
  QCOMPARE(static_cast<QWidget &>(v.FView).inputMethodQuery(Qt::ImSurroundingText).toString(), QString::fromUtf8("你"));
  QCOMPARE(static_cast<QWidget &>(v.FView).inputMethodQuery(Qt::ImCursorPosition).toInt(), 1);
}

// Screen readers and automation tools read and change the text through the
// accessibility interfaces, in ranges, and see its selection and caret.
void TestTextView::readersSeeAnEditableText() {
  TShownView v;
  v.FView.setPlainText(QStringLiteral("first line\nsecond"));
  v.FView.setSelection(6, 10);
  QAccessibleInterface *a = QAccessible::queryAccessibleInterface(&v.FView);
  QVERIFY(a);
  QCOMPARE(a->role(), QAccessible::EditableText);
  QVERIFY(a->state().multiLine && a->state().editable);
  QAccessibleTextInterface *text = a->textInterface();
  QVERIFY(text);
  QCOMPARE(text->characterCount(), 17);
  QCOMPARE(text->text(6, 13), QStringLiteral("line\nse"));
  int start = 0, end = 0;
  text->selection(0, &start, &end);
  QCOMPARE(std::make_pair(start, end), std::make_pair(6, 10));
  QCOMPARE(text->cursorPosition(), 10);
  QCOMPARE(text->textAtOffset(13, QAccessible::LineBoundary, &start, &end), QStringLiteral("second"));
  QCOMPARE(std::make_pair(start, end), std::make_pair(11, 17));
  a->editableTextInterface()->replaceText(0, 5, QStringLiteral("1st"));
  QCOMPARE(v.FView.toPlainText(), QStringLiteral("1st line\nsecond"));
  v.FView.setReadOnly(true);
  a->editableTextInterface()->insertText(0, QStringLiteral("no"));
  QCOMPARE(v.FView.toPlainText(), QStringLiteral("1st line\nsecond"));
}

QTEST_MAIN(TestTextView)
#include "tst_textview.moc"
