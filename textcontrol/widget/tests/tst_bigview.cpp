// The view over a text past 2^32 units and 2^31 lines (made on demand, BigPattern.h): keys,
// the mouse, the scroll bar, the clipboard and screen readers work at its end as at its start,
// and what cannot be made into one string is refused, not cut short.
#include <QAccessible>
#include <QApplication>
#include <QRandomGenerator>
#include <QClipboard>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include "../../model/tests/BigPattern.h"
#include "ReaderEvents.h"
#include "TextView.h"

namespace {

constexpr TTextPos KLength = KBlocks * KBlock;

// What readers are told of the view under test, one line each.
QObject *GWatched = nullptr;
QStringList *GSeen = nullptr;

// What a reader knows of the text: what it read once, then only what the events told.
struct TReaderMirror {
  QString FText;
  int FCaret = 0;
  void Apply(QAccessibleEvent *e) {
    switch (e->type()) {
    case QAccessible::TextInserted: {
      const auto *t = static_cast<QAccessibleTextInsertEvent *>(e);
      FText.insert(t->changePosition(), t->textInserted());
      break;
    }
    case QAccessible::TextRemoved: {
      const auto *t = static_cast<QAccessibleTextRemoveEvent *>(e);
      FText.remove(t->changePosition(), t->textRemoved().size());
      break;
    }
    case QAccessible::TextUpdated: {
      const auto *t = static_cast<QAccessibleTextUpdateEvent *>(e);
      FText.replace(t->changePosition(), t->textRemoved().size(), t->textInserted());
      break;
    }
    case QAccessible::TextCaretMoved:
      FCaret = static_cast<QAccessibleTextCursorEvent *>(e)->cursorPosition();
      break;
    default:
      break;
    }
  }
};
TReaderMirror *GMirror = nullptr;

void Record(QAccessibleEvent *e) {
  if (GMirror && e->object() == GWatched)
    GMirror->Apply(e);
  if (!GSeen || e->object() != GWatched)
    return;
  if (const QString line = ReaderEventLine(e, false); !line.isEmpty())
    *GSeen << line;
}


// The pattern in a view on screen with the focus.
struct TBigView {
  explicit TBigView(bool wrap) {
    TTextPieces pieces;
    pieces.reserve(std::size_t(KBlocks));
    for (qint64 b = 0; b < KBlocks; ++b)
      pieces.push_back(Block(FSource, b));
    FView.setWordWrap(wrap);
    FView.SetPieces(pieces);
    FView.resize(400, 300);
    FView.show();
    FView.activateWindow();
    FView.setFocus();
    FView.FOnSelectionTooLong = [this] { ++FRefused; };
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(&FView, key, mods); }
  // The line at the top of the view, and at its last full row.
  TTextPos TopLine() const { return FView.Store().LineOf(FView.positionAt(QPoint(5, 6))); }
  QAccessibleTextInterface *Reader() { return QAccessible::queryAccessibleInterface(&FView)->textInterface(); }
  // Where position shows and where the view then puts a click.
  bool RoundTrips(TTextPos pos) const {
    const QRect r = FView.positionRect(pos);
    return FView.viewport()->rect().contains(r.center()) && FView.positionAt(r.center()) == pos;
  }
  std::shared_ptr<TPatternSource> FSource = std::make_shared<TPatternSource>();
  TTextView FView;
  int FRefused = 0;
};

} // namespace

class TestBigView : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() {
    TTextStore::SetMaxChunkChars(KBlock);
    QVERIFY(KLength > KTwo32);
    QVERIFY(LinesBefore(KBlocks) > KTwo31);
    // As when a screen reader runs: the platform's accessibility on, every event seen here.
    QPlatformAccessibility *platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
    QVERIFY(platform);
    platform->setActive(true);
    QAccessible::installUpdateHandler(Record);
  }
  void cleanupTestCase() { QAccessible::installUpdateHandler(nullptr); }

  void wrapOrNot_data() {
    QTest::addColumn<bool>("wrap");
    QTest::newRow("no wrap") << false;
    QTest::newRow("wrap") << true;
  }

  // Ctrl+End goes to the real end and shows it; typing and Backspace edit there; the
  // positions shown there and the points they show at agree; Ctrl+Home comes back.
  void keysEditAtTheEnd_data() { wrapOrNot_data(); }
  void keysEditAtTheEnd() {
    QFETCH(bool, wrap);
    TBigView b(wrap);
    QCOMPARE(b.FView.characterCount(), KLength);
    QCOMPARE(b.FView.lineCount(), LinesBefore(KBlocks) + 1);
    b.Key(Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(b.FView.position(), KLength);
    QVERIFY(b.RoundTrips(KLength));
    for (TTextPos back : {1, 2, 7})
      QVERIFY2(b.RoundTrips(KLength - back), qPrintable(QString::number(back)));
    QTest::keyClicks(&b.FView, QStringLiteral("ab"));
    QCOMPARE(b.FView.characterCount(), KLength + 2);
    QCOMPARE(b.FView.Store().Text(KLength - 2, 4), QStringLiteral("yyab"));
    b.Key(Qt::Key_Left);
    b.Key(Qt::Key_Backspace);
    QCOMPARE(b.FView.Store().Text(KLength - 2, 3), QStringLiteral("yyb"));
    QCOMPARE(b.FView.position(), KLength);
    // An input method is told the caret's line around it, and where it is in the whole
    // text without wrapping.
    const QWidget &widget = b.FView;
    QCOMPARE(widget.inputMethodQuery(Qt::ImAbsolutePosition).toLongLong(), KLength);
    const int inLine = widget.inputMethodQuery(Qt::ImCursorPosition).toInt();
    const QString around = widget.inputMethodQuery(Qt::ImSurroundingText).toString();
    QVERIFY(inLine > 1 && inLine < around.size());
    QCOMPARE(around.mid(inLine - 2, 3), QStringLiteral("yyb"));
    QCOMPARE(widget.inputMethodQuery(Qt::ImAnchorPosition).toInt(), inLine);
    // A click near the end puts the caret there.
    const QRect r = b.FView.positionRect(KLength - 3);
    QTest::mouseClick(b.FView.viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(b.FView.position(), KLength - 3);
    // Up goes to the empty line before the last (the last line is one row without wrap).
    if (!wrap) {
      b.Key(Qt::Key_Up);
      QCOMPARE(b.FView.position(), PatternLineStart(b.FView.lineCount() - 1) - 1);
      QVERIFY(b.RoundTrips(b.FView.position()));
    }
    b.Key(Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(b.FView.position(), 0);
    QCOMPARE(b.FView.verticalScrollBar()->value(), 0);
    QCOMPARE(b.TopLine(), 0);
    QVERIFY(b.RoundTrips(0));
  }

  // The bar's range is an int: its value stands for a share of the text, its ends for the
  // text's ends; Page keys and the wheel scroll by rows, and the thumb follows.
  void scrollBarMapsTheText_data() { wrapOrNot_data(); }
  // Far along a line of millions of characters without wrap, segments before the last few
  // million units are placed by the average advance: the caret shows where a click finds it,
  // there and back at the start, and after an edit before it.
  void farAlongOneLine() {
    QString line;
    const QString word = QStringLiteral("lorem\tipsum dolor ");
    while (line.size() < 12'000'000)
      line += word;
    TTextView view;
    view.setWordWrap(false);
    view.SetPieces({line});
    view.resize(400, 300);
    view.show();
    view.setFocus();
    const auto roundTrips = [&view](TTextPos pos) {
      const QRect r = view.positionRect(pos);
      return view.viewport()->rect().contains(r.center()) && view.positionAt(r.center()) == pos;
    };
    for (int round = 0; round < 2; ++round) {
      QTest::keyClick(&view, Qt::Key_End);
      QCOMPARE(view.position(), view.characterCount());
      QVERIFY(roundTrips(view.characterCount()));
      QTest::keyClick(&view, Qt::Key_Left);
      QVERIFY(roundTrips(view.characterCount() - 1));
      QTest::keyClick(&view, Qt::Key_Home);
      QCOMPARE(view.position(), 0);
      QVERIFY(roundTrips(0));
      QTest::keyClicks(&view, QStringLiteral("x"));
    }
    QCOMPARE(view.Store().Text(0, 3), QStringLiteral("xxl"));
  }

  void scrollBarMapsTheText() {
    QFETCH(bool, wrap);
    TBigView b(wrap);
    QScrollBar *v = b.FView.verticalScrollBar();
    QVERIFY(v->maximum() > 0 && v->maximum() <= (1 << 30));
    v->setValue(v->maximum());
    // The end shows: without wrap the last line is the last row on screen; with wrap the
    // bar's end puts the last segment at the top.
    if (wrap) {
      QCOMPARE(b.TopLine(), b.FView.lineCount() - 1);
    } else {
      const QRect end = b.FView.positionRect(KLength);
      QVERIFY(end.top() >= 0 && end.bottom() < b.FView.viewport()->height());
      QVERIFY(b.FView.viewport()->height() - end.bottom() < 2 * end.height());
    }
    v->setValue(v->maximum() / 2);
    const TTextPos middle = b.TopLine();
    QVERIFY2(middle > KTwo31 / 2 && middle < KTwo31, qPrintable(QString::number(middle)));
    v->setValue(0);
    QCOMPARE(b.TopLine(), 0);

    // Keys move the view by rows, exactly; the thumb follows.
    b.Key(Qt::Key_PageDown);
    const TTextPos page = b.FView.Store().LineOf(b.FView.position());
    QVERIFY(page > 1);
    if (!wrap)
      QCOMPARE(b.TopLine(), page);
    // A bar step is about two lines here: a few pages move the thumb a little.
    for (int k = 0; k < 4; ++k)
      b.Key(Qt::Key_PageDown);
    QVERIFY2(v->value() > 0 && v->value() < 100, qPrintable(QString::number(v->value())));
    b.Key(Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(v->value(), v->maximum());
    if (!wrap) { // with wrap a page up from the end stays in the last line, one unit of the bar
      b.Key(Qt::Key_PageUp);
      QVERIFY2(v->value() < v->maximum() && v->value() > v->maximum() - 100, qPrintable(QString::number(v->value())));
    }
    QVERIFY(b.FView.viewport()->rect().contains(b.FView.cursorRect().center()));
    b.Key(Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(v->value(), 0);
    // A notch of the wheel: the lines it scrolls, not a share of the text.
    QWheelEvent wheel(QPointF(20, 20), b.FView.mapToGlobal(QPointF(20, 20)), {}, QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(b.FView.viewport(), &wheel);
    if (!wrap)
      QCOMPARE(b.TopLine(), TTextPos(QApplication::wheelScrollLines()));
    QVERIFY(b.TopLine() > 0 && b.TopLine() <= QApplication::wheelScrollLines());
  }

  // Selecting everything works; copying or cutting it, which would need it as one
  // string, is refused: the clipboard and the text stay, and the view goes on working.
  void wholeSelectionIsNotCopied() {
    TBigView b(false);
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    b.Key(Qt::Key_End, Qt::ControlModifier);
    b.Key(Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(b.FView.selectionStart(), 0);
    QCOMPARE(b.FView.selectionEnd(), KLength);
    QVERIFY(!b.FView.SelectionFitsString());
    QCOMPARE(b.FView.selectedText(), QString());
    b.Key(Qt::Key_C, Qt::ControlModifier);
    b.Key(Qt::Key_X, Qt::ControlModifier);
    QVERIFY(!b.FView.createMimeDataFromSelection());
    QCOMPARE(b.FRefused, 2);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("kept"));
    QCOMPARE(b.FView.characterCount(), KLength);
    QVERIFY(!b.FView.isUndoAvailable());
    // Dragging it away is refused the same way: no drag starts, the selection stays.
    bool dragged = false;
    b.FView.FOnExecDrag = [&dragged](QDrag *) {
      dragged = true;
      return Qt::IgnoreAction;
    };
    const QPoint press = b.FView.cursorRect().center() - QPoint(20, 0);
    QTest::mousePress(b.FView.viewport(), Qt::LeftButton, {}, press);
    const QPoint moved = press + QPoint(0, 40);
    QMouseEvent move(QEvent::MouseMove, moved, b.FView.viewport()->mapToGlobal(moved), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(b.FView.viewport(), &move);
    QTest::mouseRelease(b.FView.viewport(), Qt::LeftButton, {}, moved);
    QVERIFY(!dragged);
    QCOMPARE(b.FRefused, 3);
    QCOMPARE(b.FView.selectionEnd() - b.FView.selectionStart(), KLength);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("kept"));
    b.Key(Qt::Key_Right);
    QCOMPARE(b.FView.position(), KLength);
    QVERIFY(!b.FView.hasSelection());
    b.Key(Qt::Key_Left, Qt::ShiftModifier);
    b.Key(Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("y"));
  }

  // Readers see a window of the text around the caret, in int offsets that are right for
  // what they read; it moves with the caret, and each move is told as an update.
  void readersSeeAWindow() {
    TBigView b(false);
    QStringList seen;
    GWatched = &b.FView;
    GSeen = &seen;
    QAccessibleTextInterface *reader = b.Reader();
    QVERIFY(reader);
    const int start = reader->characterCount();
    QVERIFY(start > 0 && start <= 2 * TTextView::ReaderWindowUnits());
    QCOMPARE(reader->cursorPosition(), 0);
    QCOMPARE(reader->text(0, 80), PatternText(0, 80));

    b.Key(Qt::Key_End, Qt::ControlModifier);
    const int count = reader->characterCount();
    const TTextPos base = b.FView.ReaderBase();
    QVERIFY(count > 0 && base + count == KLength);
    QCOMPARE(base, b.FView.Store().LineStart(b.FView.Store().LineOf(base))); // a line's start
    QCOMPARE(reader->cursorPosition(), count);
    QCOMPARE(seen, QStringList({QStringLiteral("update 0"), QStringLiteral("caret %1").arg(count)}));
    int from = -1, to = -1;
    QCOMPARE(reader->textAtOffset(count - 1, QAccessible::CharBoundary, &from, &to), QStringLiteral("y"));
    QCOMPARE(std::make_pair(from, to), std::make_pair(count - 1, count));
    const QString line = reader->textAtOffset(count - 1, QAccessible::LineBoundary, &from, &to);
    QCOMPARE(to, count);
    QCOMPARE(line, QString(KBlock, QLatin1Char('y')));
    QCOMPARE(reader->text(count - 5, count), PatternText(KLength - 5, 5));
    // Offsets outside the window are kept inside it.
    QCOMPARE(reader->text(-10, 3), PatternText(base, 3));
    QCOMPARE(reader->text(count - 2, count + 100), QStringLiteral("yy"));

    // Typing in it is told at its offset there.
    seen.clear();
    QTest::keyClicks(&b.FView, QStringLiteral("z"));
    QCOMPARE(seen, QStringList({QStringLiteral("insert %1").arg(count), QStringLiteral("caret %1").arg(count + 1)}));
    QCOMPARE(reader->characterCount(), count + 1);
    QCOMPARE(reader->text(count - 1, count + 1), QStringLiteral("yz"));
    // A reader's edit goes where its offsets say.
    reader = b.Reader();
    auto *editable = QAccessible::queryAccessibleInterface(&b.FView)->editableTextInterface();
    editable->deleteText(count, count + 1);
    QCOMPARE(b.FView.characterCount(), KLength);
    QCOMPARE(b.FView.Store().Text(KLength - 2, 2), QStringLiteral("yy"));

    // A caret set by a reader moves the view's caret into the window; back at the start the
    // window is the text's start again.
    reader->setCursorPosition(3);
    QCOMPARE(b.FView.position(), base + 3);
    seen.clear();
    b.Key(Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(b.FView.ReaderBase(), 0);
    QCOMPARE(seen, QStringList({QStringLiteral("update 0"), QStringLiteral("caret 0")}));
    QCOMPARE(reader->text(0, 20), PatternText(0, 20));
    GSeen = nullptr;
    GWatched = nullptr;
  }

  // The window readers see, kept across edits and caret moves, against what they were
  // told: a reader that read the text once and then followed only the events has the text
  // the view gives it, the window is the store's text there, and every offset is inside
  // it. Small windows, so that small texts have one.
  void readerWindowFollowsTheEvents_data() {
    QTest::addColumn<int>("seed");
    for (int seed : {1, 2, 3, 4})
      QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
  }
  void readerWindowFollowsTheEvents() {
    QFETCH(int, seed);
    const auto old = TTextView::SetReaderWindow(120, 48);
    const std::shared_ptr<void> restore(nullptr, [old](void *) { TTextView::SetReaderWindow(old.first, old.second); });
    TTextView view;
    view.resize(300, 200);
    view.show();
    view.setFocus();
    QRandomGenerator rng{quint32(seed)};
    const auto randomText = [&rng] {
      QString t;
      for (int n = int(rng.bounded(12)); n > 0; --n)
        t += QChar(u"ab \nxy"[rng.bounded(6)]);
      return t;
    };
    view.setPlainText(QStringLiteral("start\n"));
    TReaderMirror mirror;
    QAccessibleTextInterface *reader = QAccessible::queryAccessibleInterface(&view)->textInterface();
    mirror.FText = reader->text(0, reader->characterCount());
    mirror.FCaret = reader->cursorPosition();
    GWatched = &view;
    GMirror = &mirror;
    bool windowed = false;
    for (int step = 0; step < 3000; ++step) {
      const TTextPos length = view.characterCount();
      const auto at = [&] { return TTextPos(rng.bounded(quint64(view.characterCount() + 1))); };
      switch (rng.bounded(9)) {
      case 0:
      case 1: // typing, more than anything else, so that the text grows past the window
        QTest::keyClicks(&view, randomText().remove(QLatin1Char('\n')));
        break;
      case 2:
        QTest::keyClick(&view, rng.bounded(2) ? Qt::Key_Backspace : Qt::Key_Delete);
        break;
      case 3:
        view.setCaret(at());
        break;
      case 4: {
        const TTextPos a = at();
        view.setSelection(a, std::min(length, a + rng.bounded(30)));
        if (rng.bounded(2))
          QTest::keyClicks(&view, QStringLiteral("s"));
        break;
      }
      case 5: // a change made through the document, anywhere
        view.Document().Edit(at(), 0, TTextPieces{randomText() + QStringLiteral("doc")});
        break;
      case 6:
        QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
        break;
      case 7:
        QTest::keyClick(&view, rng.bounded(2) ? Qt::Key_Home : Qt::Key_End, Qt::ControlModifier);
        break;
      case 8: { // a reader's own edit
        const int count = reader->characterCount();
        const int from = int(rng.bounded(count + 1));
        QAccessible::queryAccessibleInterface(&view)->editableTextInterface()->replaceText(
            from, std::min(count, from + int(rng.bounded(4))), QStringLiteral("r"));
        break;
      }
      }
      windowed = windowed || view.ReaderBase() > 0;
      const QString where = QStringLiteral("step %1").arg(step);
      const int count = reader->characterCount();
      QCOMPARE(where + QStringLiteral(": ") + mirror.FText, where + QStringLiteral(": ") + reader->text(0, count));
      QCOMPARE(reader->text(0, count), view.Store().Text(view.ReaderBase(), count));
      QCOMPARE(mirror.FCaret, reader->cursorPosition());
      QCOMPARE(view.ReaderBase() + reader->cursorPosition(), view.position());
      int from = 0, to = 0;
      reader->selection(0, &from, &to);
      QVERIFY(from >= 0 && from <= to && to <= count);
    }
    QVERIFY(windowed);
    GMirror = nullptr;
    GWatched = nullptr;
  }
};

QTEST_MAIN(TestBigView)
#include "tst_bigview.moc"
