// What screen readers are told and what they read: every change, caret move and selection
// as Qt's typed events, whole characters, words, sentences and the rows shown, and the
// boxes the characters are drawn in.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QMimeData>
#include <QTest>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <cstdlib>
#include <iterator>

#include "ReaderEvents.h"
#include "TextView.h"

namespace {

// The events of the view under test, as a reader gets them, one line each.
QObject *GWatched = nullptr;
// Null means no recording. A test points it at a local list just before the keys it checks and
// clears it right after them, so setup stays out of the list.
QStringList *GSeen = nullptr;

// Escapes line breaks just as ReaderEventLine does, so that an expected text compares equal to a
// recorded one.
QString Shown(const QString &text) {
  QString s = text;
  return s.replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

// Qt takes a plain function as its update handler, so the view and the list reach it through the
// two globals. Events come from the whole application, and those of other objects are dropped.
void Record(QAccessibleEvent *e) {
  if (!GSeen || e->object() != GWatched)
    return;
  // An empty line stands for an event type ReaderEventLine does not put in words.
  if (const QString line = ReaderEventLine(e, true); !line.isEmpty())
    *GSeen << line;
}

// A view on screen with the focus.
struct TShownView {
  TShownView() {
    FView.resize(400, 300);
    FView.show();
    FView.activateWindow();
    FView.setFocus();
  }
  // Qt's accessibility cache owns the interface, so callers must not delete it or use it after the
  // view is gone.
  QAccessibleTextInterface *Text() { return QAccessible::queryAccessibleInterface(&FView)->textInterface(); }
  // Presses keys: "type:abc" types text, anything else is a key sequence.
  void Press(const QString &keys) {
    // Splitting an empty string gives one empty part, which would then be pressed as an empty key
    // sequence.
    if (keys.isEmpty())
      return;
    // '|' separates the steps: "Shift+Right|Ctrl+C|End" is three presses. A typed text therefore
    // cannot contain '|'.
    for (const QString &k : keys.split(QLatin1Char('|'))) {
      // The prefix is five characters, hence mid(5). The rest is clicked one character at a time,
      // so "type:ab" makes two changes and two sets of events.
      if (k.startsWith(QLatin1String("type:")))
        QTest::keyClicks(&FView, k.mid(5));
      else
        QTest::keySequence(&FView, QKeySequence(k));
    }
  }
  TTextView FView;
};

} // namespace

// Qt Test runs the private slots in order, initTestCase before the tests and cleanupTestCase after
// them; a slot ending in _data fills the rows of the test it is named after.
class TestAccessible : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void cleanupTestCase();
  void changesAndMovesAreAnnounced_data();
  void changesAndMovesAreAnnounced();
  void hugeChangesCarryTheirStart();
  void itemsAtOffset_data();
  void itemsAtOffset();
  void wrappedLinesReadByRow();
  void characterBoxesAreDrawnWidths();
};

void TestAccessible::initTestCase() {
  // As when a screen reader runs: the platform's accessibility on, every event seen here.
  QPlatformAccessibility *platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
  // A platform plugin may offer no accessibility; the test then stops here rather than call
  // through a null pointer.
  QVERIFY(platform);
  platform->setActive(true);
  QVERIFY(QAccessible::isActive());
  QAccessible::installUpdateHandler(Record);
}

void TestAccessible::cleanupTestCase() { QAccessible::installUpdateHandler(nullptr); }

// The events are expected in a fixed order: the change of the text, then the selection, then the
// caret. A selection that is dropped is told as an empty one at the caret, such as "select 1-1".
void TestAccessible::changesAndMovesAreAnnounced_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("anchor");
  QTest::addColumn<int>("caret");
  QTest::addColumn<QString>("before"); // keys pressed before listening
  QTest::addColumn<QString>("keys");
  QTest::addColumn<QStringList>("events");
  // Four UTF-16 units: a at 0, the emoji's two halves at 1 and 2, b at 3. Offsets in the rows
  // count units, not characters.
  const QString pair = QString::fromUtf8("a😀b");
  QTest::newRow("typing") << "ac" << 1 << 1 << "" << "type:b" << QStringList{"insert 1 b", "caret 2"};
  QTest::newRow("typing two") << "" << 0 << 0 << "" << "type:ab" << QStringList{"insert 0 a", "caret 1", "insert 1 b", "caret 2"};
  QTest::newRow("Backspace") << "abc" << 2 << 2 << "" << "Backspace" << QStringList{"remove 1 b", "caret 1"};
  // One Backspace from 3 takes both halves, told as a single removal at 1.
  QTest::newRow("Backspace on a pair") << pair << 3 << 3 << "" << "Backspace" << QStringList{QString::fromUtf8("remove 1 😀"), "caret 1"};
  QTest::newRow("Delete") << "abc" << 1 << 1 << "" << "Del" << QStringList{"remove 1 b", "caret 1"};
  QTest::newRow("Enter") << "ab" << 1 << 1 << "" << "Return" << QStringList{"insert 1 \\n", "caret 2"};
  // Replacing [1, 3) by one unit is a single update, not a removal and an insertion. The caret
  // ends at 1 + 1 = 2, where the selection collapses.
  QTest::newRow("typing over a selection") << "acd" << 1 << 3 << "" << "type:x" << QStringList{"update 1 cd>x", "select 2-2", "caret 2"};
  // Two typed characters are taken back by one undo, so they come as one removal.
  QTest::newRow("undo typing") << "ab" << 2 << 2 << "type:xy" << "Ctrl+Z" << QStringList{"remove 2 xy", "caret 2"};
  // Nothing was selected just before the undo and nothing is after it, so no selection event is
  // expected, unlike when typing over the selection.
  QTest::newRow("undo a replacement") << "acd" << 1 << 3 << "type:x" << "Ctrl+Z" << QStringList{"update 1 x>cd", "caret 3"};
  QTest::newRow("undo a deletion") << "abc" << 1 << 1 << "Del" << "Ctrl+Z" << QStringList{"insert 1 b", "caret 2"};
  QTest::newRow("Right") << "abc" << 1 << 1 << "" << "Right" << QStringList{"caret 2"};
  QTest::newRow("Shift+Right") << "abc" << 1 << 1 << "" << "Shift+Right" << QStringList{"select 1-2", "caret 2"};
  // Left goes to the selection's start, 1, not one character back from the caret at 3.
  QTest::newRow("Left drops the selection") << "abc" << 1 << 3 << "" << "Left" << QStringList{"select 1-1", "caret 1"};
  QTest::newRow("select all") << "abc" << 1 << 1 << "" << "Ctrl+A" << QStringList{"select 0-3", "caret 3"};
  QTest::newRow("cut") << "abc" << 1 << 2 << "" << "Ctrl+X" << QStringList{"remove 1 b", "select 1-1", "caret 1"};
  // The first keys copy "a", and End drops the selection at 3, so the paste inserts there instead
  // of replacing the copied text.
  QTest::newRow("paste") << "abc" << 0 << 0 << "Shift+Right|Ctrl+C|End" << "Ctrl+V" << QStringList{"insert 3 a", "caret 4"};
}

void TestAccessible::changesAndMovesAreAnnounced() {
  QFETCH(QString, text);
  QFETCH(int, anchor);
  QFETCH(int, caret);
  QFETCH(QString, before);
  QFETCH(QString, keys);
  QFETCH(QStringList, events);
  TShownView v;
  v.FView.setPlainText(text);
  // Done before recording starts, as are the keys in "before", so their events are not among those
  // compared.
  v.FView.setSelection(anchor, caret);
  v.Press(before);
  QStringList seen;
  GWatched = &v.FView;
  GSeen = &seen;
  v.Press(keys);
  // Recording must stop before the checks: a failing QCOMPARE returns at once, and the list is
  // destroyed before the view, which could still send events.
  GSeen = nullptr;
  QCOMPARE(seen, events);
  // What a reader reads back after the events agrees with them.
  QCOMPARE(v.Text()->cursorPosition(), v.FView.position());
}

// A change of megabytes tells its place and its start, not its whole text.
void TestAccessible::hugeChangesCarryTheirStart() {
  TShownView v;
  QString big;
  // Ends a little past 300000 units, well over the 65536 that an event's text is expected to
  // carry.
  for (int i = 0; big.size() < 300000; ++i)
    big += QStringLiteral("line %1\n").arg(i);
  QStringList seen;
  GWatched = &v.FView;
  GSeen = &seen;
  v.FView.setPlainText(big);
  v.FView.selectAll();
  v.Press(QStringLiteral("Del"));
  GSeen = nullptr;
  // The cut is made before the line breaks are escaped, so the limit counts units of the text
  // itself. The text is plain ASCII, so no pair can be split by it.
  const QString shown = Shown(big.left(1 << 16));
  const QString all = QString::number(big.size());
  // Only the texts are shortened: the selection and caret offsets still give the full length.
  QCOMPARE(seen, QStringList({QStringLiteral("insert 0 ") + shown, QStringLiteral("caret 0"),
                              QStringLiteral("select 0-") + all, QStringLiteral("caret ") + all,
                              QStringLiteral("remove 0 ") + shown, QStringLiteral("select 0-0"), QStringLiteral("caret 0")}));
}

void TestAccessible::itemsAtOffset_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("offset");
  QTest::addColumn<int>("boundary");
  QTest::addColumn<int>("which"); // -1 before, 0 at, 1 after
  QTest::addColumn<QString>("item");
  QTest::addColumn<int>("start");
  const QString pair = QString::fromUtf8("a😀b");
  // Kept as int to fit the column's type; the test converts it back to a boundary type.
  const int c = QAccessible::CharBoundary, w = QAccessible::WordBoundary, s = QAccessible::SentenceBoundary,
            l = QAccessible::LineBoundary;
  QTest::newRow("a pair's high half") << pair << 1 << c << 0 << QString::fromUtf8("😀") << 1;
  QTest::newRow("a pair's low half") << pair << 2 << c << 0 << QString::fromUtf8("😀") << 1;
  // "After" means the item following the one that holds the offset: the pair covers 1 and 2, so
  // the next starts at 3.
  QTest::newRow("after a pair") << pair << 1 << c << 1 << "b" << 3;
  QTest::newRow("before a pair") << pair << 3 << c << -1 << QString::fromUtf8("😀") << 1;
  // A combining accent belongs to the letter before it, so the item is two units long though it is
  // one character.
  QTest::newRow("a letter and its accent") << QString::fromUtf8("xe\u0301y") << 1 << c << 0 << QString::fromUtf8("e\u0301") << 1;
  // The end of the text is a valid offset with nothing at it: an empty item whose start and end
  // are both 2.
  QTest::newRow("the end") << "ab" << 2 << c << 0 << "" << 2;
  QTest::newRow("a word") << "alpha beta." << 7 << w << 0 << "beta" << 6;
  // Spaces and punctuation are items of their own: "alpha" is [0, 5), the space [5, 6), "beta" [6,
  // 10) and the dot [10, 11). The word after "alpha" is thus the space.
  QTest::newRow("a space") << "alpha beta." << 5 << w << 0 << " " << 5;
  QTest::newRow("a dot") << "alpha beta." << 10 << w << 0 << "." << 10;
  QTest::newRow("the word after") << "alpha beta." << 1 << w << 1 << " " << 5;
  QTest::newRow("the word before") << "alpha beta." << 7 << w << -1 << " " << 5;
  // A sentence takes its trailing space along: "One. " is [0, 5), so the second starts at 5.
  QTest::newRow("a sentence") << "One. Two three. Four" << 7 << s << 0 << "Two three. " << 5;
  QTest::newRow("the sentence after") << "One. Two three. Four" << 1 << s << 1 << "Two three. " << 5;
  // A line includes its break, 11 units here, so the second line starts at 11.
  QTest::newRow("a line") << "first line\nsecond" << 3 << l << 0 << "first line\n" << 0;
  QTest::newRow("the last line") << "first line\nsecond" << 13 << l << 0 << "second" << 11;
  QTest::newRow("the line after") << "first line\nsecond" << 3 << l << 1 << "second" << 11;
}

void TestAccessible::itemsAtOffset() {
  QFETCH(QString, text);
  QFETCH(int, offset);
  QFETCH(int, boundary);
  QFETCH(int, which);
  QFETCH(QString, item);
  QFETCH(int, start);
  TShownView v;
  v.FView.setPlainText(text);
  QAccessibleTextInterface *t = v.Text();
  const auto type = QAccessible::TextBoundaryType(boundary);
  int from = -1, to = -1;
  const QString got = which < 0 ? t->textBeforeOffset(offset, type, &from, &to)
                      : which > 0 ? t->textAfterOffset(offset, type, &from, &to)
                                  : t->textAtOffset(offset, type, &from, &to);
  QCOMPARE(got, item);
  QCOMPARE(from, start);
  // The end is exclusive.
  QCOMPARE(to, start + int(item.size()));
}

// With word wrap on a reader reads the rows shown, which make up the line in order.
void TestAccessible::wrappedLinesReadByRow() {
  TShownView v;
  QString paragraph;
  for (int i = 0; i < 40; ++i)
    paragraph += QStringLiteral("word%1 ").arg(i);
  v.FView.setPlainText(paragraph + QStringLiteral("\nnext"));
  v.FView.setWordWrap(true);
  QAccessibleTextInterface *t = v.Text();
  QStringList rows;
  int at = 0;
  // Each pass starts where the last row ended. The paragraph is 10 * 6 + 30 * 7 = 270 units; the
  // last row also takes the line break, so the walk ends at 271.
  while (at < paragraph.size()) {
    int from = -1, to = -1;
    const QString row = t->textAtOffset(at, QAccessible::LineBoundary, &from, &to);
    QCOMPARE(from, at);
    // An empty row would keep the loop at the same offset forever.
    QVERIFY(to > from);
    // Every offset in the row reads the same row.
    int f2 = -1, t2 = -1;
    QCOMPARE(t->textAtOffset(to - 1, QAccessible::LineBoundary, &f2, &t2), row);
    QCOMPARE(std::make_pair(f2, t2), std::make_pair(from, to));
    // Trimmed because the space at a row's end may hang past the edge.
    QVERIFY(QFontMetrics(v.FView.font()).horizontalAdvance(row.trimmed()) <= v.FView.viewport()->width());
    rows << row;
    at = to;
  }
  // Without this the test could pass on a line that never wrapped.
  QVERIFY(rows.size() > 2);
  QCOMPARE(rows.join(QString()), paragraph + QLatin1Char('\n'));
  v.FView.setWordWrap(false);
  int from = -1, to = -1;
  // With wrap off the same kind of query gives the whole line, from any offset in it.
  QCOMPARE(t->textAtOffset(50, QAccessible::LineBoundary, &from, &to), paragraph + QLatin1Char('\n'));
}

// Each character's box runs from its place to the next one's: as wide as it is drawn.
void TestAccessible::characterBoxesAreDrawnWidths() {
  TShownView v;
  const QString text = QString::fromUtf8("iWi\tx😀m\n");
  v.FView.setPlainText(text);
  QAccessibleTextInterface *t = v.Text();
  const QFontMetrics fm(v.FView.font());
  // Positions fall on whole pixels: a box is within a pixel of the font's advance.
  QVERIFY(std::abs(t->characterRect(0).width() - fm.horizontalAdvance(QLatin1Char('i'))) <= 1);
  QVERIFY(std::abs(t->characterRect(1).width() - fm.horizontalAdvance(QLatin1Char('W'))) <= 1);
  QVERIFY(t->characterRect(1).width() > t->characterRect(0).width());
  // A tab is drawn up to the next tab stop, so its width has no fixed advance to compare with.
  QVERIFY(t->characterRect(3).width() > fm.horizontalAdvance(QLatin1Char('x'))); // the tab
  // Both halves of a pair give the whole character's box.
  QCOMPARE(t->characterRect(6), t->characterRect(5));
  // The boxes follow each other on the row, the line break's after the last character.
  const int starts[] = {0, 1, 2, 3, 4, 5, 7, 8};
  for (std::size_t i = 1; i < std::size(starts); ++i) {
    const QRect prev = t->characterRect(starts[i - 1]), box = t->characterRect(starts[i]);
    // QRect::right() is left + width - 1, hence the 1 added for boxes that touch.
    QCOMPARE(box.left(), prev.right() + 1);
    QCOMPARE(box.top(), prev.top());
  }
  QVERIFY(t->characterRect(0).height() >= fm.height());
  // At the text's end there is no character, so the box is a null rectangle.
  QCOMPARE(t->characterRect(int(text.size())), QRect());
  // Both calls use screen coordinates, so a box's center can be passed straight back.
  QCOMPARE(t->offsetAtPoint(t->characterRect(1).center()), 1);
}

QTEST_MAIN(TestAccessible)
#include "tst_accessible.moc"
