// Keys and mouse of the text control as the toolkit's own text control behaves:
// word selection and word moves, selection grown by words and lines, text dragged
// and moved, line ends shown selected, overwrite mode, Shift+Tab, and the one
// table of keys that key presses and shortcut overrides share.
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include "TextView.h"
#include "WordBounds.h"

namespace {

struct TShownView {
  explicit TShownView(const QString &text) {
    FView.resize(500, 300);
    FView.show();
    FView.activateWindow();
    FView.setFocus();
    FView.setPlainText(text);
  }
  QWidget *Port() { return FView.viewport(); }
  // Just right of the left edge of the character at pos.
  QPoint At(int pos, int dx = 1) {
    const QRect r = FView.positionRect(pos);
    return QPoint(r.x() + dx, r.center().y());
  }
  void Move(const QPoint &p) {
    QMouseEvent m(QEvent::MouseMove, p, FView.viewport()->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Port(), &m);
  }
  TTextView FView;
};

using TInts = QList<int>;

} // namespace

class TestKeysMouse : public QObject {
  Q_OBJECT

private slots:
  void init() { QApplication::setDoubleClickInterval(400); }
  void doubleClickSelectsAWord_data();
  void doubleClickSelectsAWord();
  void ctrlArrowsMoveByWords_data();
  void ctrlArrowsMoveByWords();
  void wordsAsTheToolkitsControlFindsThem();
  void dragAfterMultiClickGrows_data();
  void dragAfterMultiClickGrows();
  void dragMovesTheSelection_data();
  void dragMovesTheSelection();
  void pressInsideSelectionPutsTheCaret();
  void textChangedOrViewClosedDuringADrag();
  void selectedLineEndsShow();
  void shiftTabStaysInTheText();
  void overwrite_data();
  void overwrite();
  void keyTableDecidesBothWays_data();
  void keyTableDecidesBothWays();
};

// Each row: the text, the character clicked, what is selected.
void TestKeysMouse::doubleClickSelectsAWord_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("at");
  QTest::addColumn<QString>("word");
  QTest::newRow("a word, not its space") << "alpha beta" << 7 << "beta";
  QTest::newRow("a space: the word before") << "alpha beta" << 5 << "alpha";
  QTest::newRow("a dot alone") << "foo. bar" << 3 << ".";
  QTest::newRow("a run of ideographs") << QString::fromUtf8("中文字符 測試") << 1 << QString::fromUtf8("中文字符");
  QTest::newRow("the next run") << QString::fromUtf8("中文字符 測試") << 6 << QString::fromUtf8("測試");
  QTest::newRow("emoji in a word") << QString::fromUtf8("a😀b x") << 1 << QString::fromUtf8("a😀b");
  QTest::newRow("digits after a dot") << "3.14 x" << 3 << "14";
  QTest::newRow("an apostrophe splits") << "don't" << 1 << "don";
  QTest::newRow("leading spaces: nothing") << "  lead" << 0 << "";
}

void TestKeysMouse::doubleClickSelectsAWord() {
  QFETCH(QString, text);
  QFETCH(int, at);
  QFETCH(QString, word);
  TShownView v(text);
  QTest::mouseClick(v.Port(), Qt::LeftButton, {}, v.At(at));
  QTest::mouseDClick(v.Port(), Qt::LeftButton, {}, v.At(at));
  QTest::mouseRelease(v.Port(), Qt::LeftButton, {}, v.At(at));
  QCOMPARE(v.FView.selectedText(), word);
}

// Each row: the text, the caret, the key, where the caret goes.
void TestKeysMouse::ctrlArrowsMoveByWords_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("from");
  QTest::addColumn<bool>("right");
  QTest::addColumn<int>("to");
  const QString zh = QString::fromUtf8("中文，字符。測試abc def");
  QTest::newRow("Chinese run to the space") << zh << 1 << true << 12;
  QTest::newRow("Chinese run back to its start") << zh << 11 << false << 0;
  QTest::newRow("Latin past the space") << "alpha beta" << 0 << true << 6;
  QTest::newRow("Latin back") << "alpha beta" << 8 << false << 6;
  QTest::newRow("separators are a word") << "x--y  .. z" << 1 << true << 3;
  QTest::newRow("back over spaces and dots") << "x--y  .. z" << 9 << false << 6;
  QTest::newRow("line end to the next line") << "ab\ncd" << 2 << true << 3;
  QTest::newRow("line start to the line before") << "ab\ncd" << 3 << false << 2;
}

void TestKeysMouse::ctrlArrowsMoveByWords() {
  QFETCH(QString, text);
  QFETCH(int, from);
  QFETCH(bool, right);
  QFETCH(int, to);
  TShownView v(text);
  v.FView.setCaret(from);
  QTest::keyClick(&v.FView, right ? Qt::Key_Right : Qt::Key_Left, Qt::ControlModifier);
  QCOMPARE(v.FView.position(), to);
}

// Random lines from an alphabet of every class the rule knows, against the toolkit's own
// text cursor: its word under the cursor and its next and previous word.
void TestKeysMouse::wordsAsTheToolkitsControlFindsThem() {
  const QString alphabet = QString::fromUtf16(u"ab9_.,-'\"( \t\u00a0\u3000中文，。é\u0301가");
  const QString emoji = QString::fromUtf8("😀");
  QTextDocument doc;
  for (quint32 seed : {7u, 8u}) {
    QRandomGenerator rng(seed);
    for (int step = 0; step < 1500; ++step) {
      QString line;
      const int n = rng.bounded(16);
      for (int i = 0; i < n; ++i)
        line += rng.bounded(10) == 0 ? emoji : QString(alphabet.at(rng.bounded(alphabet.size())));
      doc.setPlainText(line);
      TTextStore store;
      store.Insert(0, line);
      for (int pos = 0; pos <= line.size(); ++pos) {
        if (pos > 0 && pos < line.size() && line.at(pos).isLowSurrogate())
          continue;
        QTextCursor c(&doc);
        c.setPosition(pos);
        QTextCursor w = c, next = c, prev = c;
        w.select(QTextCursor::WordUnderCursor);
        next.movePosition(QTextCursor::NextWord);
        prev.movePosition(QTextCursor::PreviousWord);
        TTextPos s = 0, e = 0;
        WordAt(store, pos, s, e);
        const QString where = QString("seed %1 step %2 '%3' at %4").arg(seed).arg(step).arg(line).arg(pos);
        QCOMPARE(QString("%1: %2-%3").arg(where).arg(s).arg(e),
                 QString("%1: %2-%3").arg(where).arg(w.selectionStart()).arg(w.selectionEnd()));
        QCOMPARE(QString("%1: %2").arg(where).arg(NextWordEdge(store, pos)), QString("%1: %2").arg(where).arg(next.position()));
        QCOMPARE(QString("%1: %2").arg(where).arg(PrevWordEdge(store, pos)), QString("%1: %2").arg(where).arg(prev.position()));
      }
    }
  }
}

// Each row: 2 or 3 clicks at a position, the pointer then dragged to a position (2 pixels
// into its character), the anchor and caret then.
void TestKeysMouse::dragAfterMultiClickGrows_data() {
  QTest::addColumn<int>("clicks");
  QTest::addColumn<int>("at");
  QTest::addColumn<int>("to");
  QTest::addColumn<int>("anchor");
  QTest::addColumn<int>("caret");
  QTest::newRow("inside the word") << 2 << 8 << 9 << 6 << 10;
  QTest::newRow("left half of the next word") << 2 << 8 << 12 << 6 << 11;
  QTest::newRow("right half of the next word") << 2 << 8 << 14 << 6 << 16;
  QTest::newRow("two words on") << 2 << 8 << 19 << 6 << 22;
  QTest::newRow("back, word's right half") << 2 << 8 << 4 << 10 << 5;
  QTest::newRow("back, word's left half") << 2 << 8 << 1 << 10 << 0;
  QTest::newRow("next line") << 2 << 8 << 30 << 6 << 31;
  QTest::newRow("lines down") << 3 << 27 << 40 << 23 << 47;
  QTest::newRow("lines up") << 3 << 27 << 3 << 37 << 0;
  QTest::newRow("back in the line") << 3 << 27 << 25 << 23 << 37;
}

void TestKeysMouse::dragAfterMultiClickGrows() {
  QFETCH(int, clicks);
  QFETCH(int, at);
  QFETCH(int, to);
  QFETCH(int, anchor);
  QFETCH(int, caret);
  TShownView v(QStringLiteral("alpha beta gamma delta\nline two here\nline three"));
  const QPoint p = v.At(at, 2);
  QTest::mouseClick(v.Port(), Qt::LeftButton, {}, p);
  QTest::mouseDClick(v.Port(), Qt::LeftButton, {}, p);
  if (clicks == 3) {
    QTest::mouseRelease(v.Port(), Qt::LeftButton, {}, p);
    QTest::mousePress(v.Port(), Qt::LeftButton, {}, p);
  }
  v.Move(v.At(to, 2));
  QCOMPARE(v.FView.anchor(), anchor);
  QCOMPARE(v.FView.position(), caret);
  QTest::mouseRelease(v.Port(), Qt::LeftButton, {}, v.At(to, 2));
  QCOMPARE(v.FView.position(), caret);
}

// Each row: where "beta" is dropped, with Ctrl (a copy) or not, whether the drop lands in
// the view (else the action is the one another program took), the text then. One undo
// always gives the text back.
void TestKeysMouse::dragMovesTheSelection_data() {
  QTest::addColumn<int>("drop");
  QTest::addColumn<bool>("ctrl");
  QTest::addColumn<int>("outside"); // a Qt::DropAction, or -1 for a drop in the view
  QTest::addColumn<QString>("text");
  QTest::newRow("forward") << 16 << false << -1 << "alpha  gammabeta";
  QTest::newRow("backward") << 0 << false << -1 << "betaalpha  gamma";
  QTest::newRow("copied with Ctrl") << 0 << true << -1 << "betaalpha beta gamma";
  QTest::newRow("onto itself") << 8 << false << -1 << "alpha beta gamma";
  QTest::newRow("moved to another program") << 0 << false << int(Qt::MoveAction) << "alpha  gamma";
  QTest::newRow("copied to another program") << 0 << false << int(Qt::CopyAction) << "alpha beta gamma";
}

void TestKeysMouse::dragMovesTheSelection() {
  QFETCH(int, drop);
  QFETCH(bool, ctrl);
  QFETCH(int, outside);
  QFETCH(QString, text);
  const QString before = QStringLiteral("alpha beta gamma");
  TShownView v(before);
  v.FView.setSelection(6, 10);
  QString carried;
  v.FView.FOnExecDrag = [&](QDrag *drag) {
    carried = drag->mimeData()->text();
    if (outside >= 0)
      return Qt::DropAction(outside);
    const Qt::KeyboardModifiers mods = ctrl ? Qt::ControlModifier : Qt::NoModifier;
    const QPoint p = v.At(drop, 0);
    QDragEnterEvent enter(p, Qt::CopyAction | Qt::MoveAction, drag->mimeData(), Qt::LeftButton, mods);
    QApplication::sendEvent(v.Port(), &enter);
    QDropEvent dropEvent(p, Qt::CopyAction | Qt::MoveAction, drag->mimeData(), Qt::LeftButton, mods);
    dropEvent.setDropAction(ctrl ? Qt::CopyAction : Qt::MoveAction);
    QApplication::sendEvent(v.Port(), &dropEvent);
    return dropEvent.isAccepted() ? dropEvent.dropAction() : Qt::IgnoreAction;
  };
  QTest::mousePress(v.Port(), Qt::LeftButton, {}, v.At(7));
  QCOMPARE(v.FView.selectedText(), QStringLiteral("beta")); // the press keeps it
  v.Move(v.At(7) + QPoint(QApplication::startDragDistance() + 5, 0));
  QTest::mouseRelease(v.Port(), Qt::LeftButton, {}, v.At(drop));
  QCOMPARE(carried, QStringLiteral("beta"));
  QCOMPARE(v.FView.toPlainText(), text);
  if (text != before) {
    v.FView.undo();
    QCOMPARE(v.FView.toPlainText(), before);
  }
}

void TestKeysMouse::pressInsideSelectionPutsTheCaret() {
  TShownView v(QStringLiteral("alpha beta gamma"));
  v.FView.setSelection(2, 12);
  bool dragged = false;
  v.FView.FOnExecDrag = [&](QDrag *) {
    dragged = true;
    return Qt::IgnoreAction;
  };
  QTest::mousePress(v.Port(), Qt::LeftButton, {}, v.At(7, 0));
  QVERIFY(v.FView.hasSelection());
  QTest::mouseRelease(v.Port(), Qt::LeftButton, {}, v.At(7, 0));
  QVERIFY(!dragged);
  QVERIFY(!v.FView.hasSelection());
  QCOMPARE(v.FView.position(), 7);
  // A drag given up leaves the selection as it was.
  v.FView.setSelection(2, 12);
  QTest::mousePress(v.Port(), Qt::LeftButton, {}, v.At(7, 0));
  v.Move(v.At(7) + QPoint(0, QApplication::startDragDistance() + 5));
  QTest::mouseRelease(v.Port(), Qt::LeftButton, {}, v.At(7, 0));
  QVERIFY(dragged);
  QCOMPARE(v.FView.selectedText(), QStringLiteral("pha beta g"));
}

// A drag runs its own event loop: the text may change meanwhile, or the view go.
void TestKeysMouse::textChangedOrViewClosedDuringADrag() {
  {
    TShownView v(QStringLiteral("alpha beta gamma"));
    v.FView.setSelection(6, 10);
    v.FView.FOnExecDrag = [&](QDrag *) {
      QTest::keyClick(&v.FView, Qt::Key_End);
      QTest::keyClicks(&v.FView, QStringLiteral("!"));
      return Qt::MoveAction;
    };
    QTest::mousePress(v.Port(), Qt::LeftButton, {}, v.At(7));
    v.Move(v.At(7) + QPoint(QApplication::startDragDistance() + 5, 0));
    QCOMPARE(v.FView.toPlainText(), QStringLiteral("alpha beta gamma!")); // nothing taken from the new text
  }
  auto *view = new TTextView;
  view->resize(300, 200);
  view->show();
  view->setPlainText(QStringLiteral("alpha beta"));
  view->setSelection(0, 5);
  QPointer<TTextView> guard(view);
  view->FOnExecDrag = [view](QDrag *) {
    delete view;
    return Qt::MoveAction;
  };
  const QRect r = view->positionRect(2);
  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, r.center());
  QMouseEvent m(QEvent::MouseMove, r.center() + QPoint(30, 0), view->viewport()->mapToGlobal(r.center()), Qt::NoButton,
                Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view->viewport(), &m);
  QVERIFY(guard.isNull());
}

// An empty line and a line's end inside the selection show a block of about a space's width.
void TestKeysMouse::selectedLineEndsShow() {
  TShownView v(QStringLiteral("ab\n\ncd\nxyz"));
  v.FView.selectAll();
  QTRY_VERIFY(v.FView.hasFocus());
  const QImage image = v.Port()->grab().toImage();
  const QColor highlight = v.FView.palette().color(QPalette::Active, QPalette::Highlight);
  const int space = QFontMetrics(v.FView.font()).horizontalAdvance(QLatin1Char(' '));
  const auto lit = [&](int pos, int dx) {
    const QRect r = v.FView.positionRect(pos);
    return image.pixelColor(r.x() + dx, r.center().y()) == highlight;
  };
  QVERIFY(lit(3, 1));          // the empty line
  QVERIFY(lit(3, space - 2));  // ...a space wide
  QVERIFY(!lit(3, space + 3)); // ...and no more
  QVERIFY(lit(2, 2));          // after "ab"
  QVERIFY(!lit(10, 2));        // the text's end has no break to show
}

// Shift+Tab comes as Backtab without text: nothing is inserted, the focus stays.
void TestKeysMouse::shiftTabStaysInTheText() {
  QTabWidget tabs;
  auto *view = new TTextView;
  tabs.addTab(view, QStringLiteral("one"));
  tabs.addTab(new TTextView, QStringLiteral("two"));
  tabs.resize(400, 300);
  tabs.show();
  tabs.activateWindow();
  view->setFocus();
  QTRY_VERIFY(view->hasFocus());
  view->setPlainText(QStringLiteral("abc"));
  view->setCaret(3);
  QTest::keyClick(view, Qt::Key_Backtab, Qt::ShiftModifier);
  QVERIFY(view->hasFocus());
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x"));
  QCOMPARE(view->toPlainText(), QStringLiteral("abcx"));
}

// Each row: what is done after Insert with the caret at the start of "abc\ndef" (letters
// typed, ^ Return, [ an input method commit of "M", v a paste of "PP", | Backspace, I
// Insert again), the text then, and after one undo.
void TestKeysMouse::overwrite_data() {
  QTest::addColumn<QString>("steps");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("undone");
  QTest::newRow("letters replace") << "XY" << "XYc\ndef" << "abc\ndef";
  QTest::newRow("not the line break") << "XYZW" << "XYZW\ndef" << "abc\ndef";
  QTest::newRow("Return inserts") << "X^" << "X\nbc\ndef" << "Xbc\ndef";
  QTest::newRow("input method inserts") << "[" << "Mabc\ndef" << "abc\ndef";
  QTest::newRow("paste inserts") << "v" << "PPabc\ndef" << "abc\ndef";
  QTest::newRow("Insert again inserts") << "XIY" << "XYbc\ndef" << "Xbc\ndef";
  QTest::newRow("Backspace deletes") << "XY|" << "Xc\ndef" << "XYc\ndef";
}

void TestKeysMouse::overwrite() {
  QFETCH(QString, steps);
  QFETCH(QString, text);
  QFETCH(QString, undone);
  TShownView v(QStringLiteral("abc\ndef"));
  QApplication::clipboard()->setText(QStringLiteral("PP"));
  QTest::keyClick(&v.FView, Qt::Key_Insert);
  QVERIFY(v.FView.overwriteMode());
  for (QChar c : steps) {
    if (c == QLatin1Char('^')) {
      QTest::keyClick(&v.FView, Qt::Key_Return);
    } else if (c == QLatin1Char('[')) {
      QInputMethodEvent im;
      im.setCommitString(QStringLiteral("M"));
      QApplication::sendEvent(&v.FView, &im);
    } else if (c == QLatin1Char('v')) {
      QTest::keyClick(&v.FView, Qt::Key_V, Qt::ControlModifier);
    } else if (c == QLatin1Char('|')) {
      QTest::keyClick(&v.FView, Qt::Key_Backspace);
    } else if (c == QLatin1Char('I')) {
      QTest::keyClick(&v.FView, Qt::Key_Insert);
    } else {
      QTest::keyClicks(&v.FView, QString(c));
    }
  }
  QCOMPARE(v.FView.toPlainText(), text);
  v.FView.undo();
  QCOMPARE(v.FView.toPlainText(), undone);
}

// Each row: a key; the view must take it in a shortcut override exactly when its key press
// handles it, editable or read-only.
void TestKeysMouse::keyTableDecidesBothWays_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("mods");
  QTest::addColumn<QString>("text");
  const int ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
  QTest::newRow("Ctrl+C") << int(Qt::Key_C) << ctrl << "";
  QTest::newRow("Ctrl+V") << int(Qt::Key_V) << ctrl << "";
  QTest::newRow("Ctrl+X") << int(Qt::Key_X) << ctrl << "";
  QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << ctrl << "";
  QTest::newRow("Ctrl+A") << int(Qt::Key_A) << ctrl << "";
  QTest::newRow("Ctrl+Right") << int(Qt::Key_Right) << ctrl << "";
  QTest::newRow("Shift+End") << int(Qt::Key_End) << shift << "";
  QTest::newRow("Delete") << int(Qt::Key_Delete) << 0 << "";
  QTest::newRow("Shift+Delete") << int(Qt::Key_Delete) << shift << "";
  QTest::newRow("Ctrl+Insert") << int(Qt::Key_Insert) << ctrl << "";
  QTest::newRow("Shift+Insert") << int(Qt::Key_Insert) << shift << "";
  QTest::newRow("Insert") << int(Qt::Key_Insert) << 0 << "";
  QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0 << "";
  QTest::newRow("Return") << int(Qt::Key_Return) << 0 << "";
  QTest::newRow("Backtab") << int(Qt::Key_Backtab) << shift << "";
  QTest::newRow("Ctrl+Backspace") << int(Qt::Key_Backspace) << ctrl << "";
  QTest::newRow("Ctrl+N") << int(Qt::Key_N) << ctrl << "";
  QTest::newRow("F3") << int(Qt::Key_F3) << 0 << "";
  QTest::newRow("a") << int(Qt::Key_A) << 0 << "a";
}

void TestKeysMouse::keyTableDecidesBothWays() {
  QFETCH(int, key);
  QFETCH(int, mods);
  QFETCH(QString, text);
  for (bool readOnly : {false, true}) {
    TShownView v(QStringLiteral("abc def"));
    v.FView.setReadOnly(readOnly);
    v.FView.setSelection(1, 2);
    QKeyEvent over(QEvent::ShortcutOverride, key, Qt::KeyboardModifiers(mods), text);
    over.ignore();
    QApplication::sendEvent(&v.FView, &over);
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(mods), text);
    QApplication::sendEvent(&v.FView, &press);
    QCOMPARE(over.isAccepted(), press.isAccepted());
  }
}

QTEST_MAIN(TestKeysMouse)
#include "tst_keysmouse.moc"
