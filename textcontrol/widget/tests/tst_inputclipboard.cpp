// Input methods and the clipboard, side by side with the toolkit's own plain-text
// control: each test sends the same steps to a QPlainTextEdit and to a TTextView
// and compares what both make of them. Where the view differs on purpose, the
// row says so and checks the view's own rule instead.
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QImage>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QUrl>

#include "TextView.h"

namespace {

// One step of an input method: the preedit it shows (the caret in it at FCursor,
// underlined when asked), and what it commits in place of FLength units from
// FFrom relative to the caret.
struct TIm {
  QString FPreedit;
  // In UTF-16 units from the start of the preedit. At -1 the event carries no Cursor attribute at
  // all, which is not the same as a caret at 0.
  int FCursor = -1;
  QString FCommit;
  // FFrom is usually negative: -3 with a length of 3 replaces the three units just before the
  // caret. Zero for both is a plain insertion.
  int FFrom = 0, FLength = 0;
  bool FUnderline = false;
};

// A step that only composes. Left at its default, the cursor gives an event without a Cursor
// attribute, and the caret is then expected at the end of the preedit.
TIm Preedit(const QString &text, int cursor = -1, bool underline = false) {
  TIm s;
  s.FPreedit = text;
  s.FCursor = cursor;
  s.FUnderline = underline;
  return s;
}
// A step that only commits. Its preedit stays empty, so the same event also ends any composition
// that was showing.
TIm Commit(const QString &text, int from = 0, int length = 0) {
  TIm s;
  s.FCommit = text;
  s.FFrom = from;
  s.FLength = length;
  return s;
}

// Turns a step into the event a platform plugin would deliver. A default TIm becomes an event with
// an empty preedit and no commit, which is how the tests end a composition. The caller owns the
// result; the send helpers clone it, so a temporary is enough.
std::unique_ptr<QInputMethodEvent> ImEvent(const TIm &s) {
  QList<QInputMethodEvent::Attribute> attributes;
  // The attribute's length of 1 asks for a visible caret. preeditCaretHiddenWhenAsked builds its
  // own events because it needs a length of 0 as well.
  if (s.FCursor >= 0)
    attributes << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, s.FCursor, 1, QVariant());
  if (s.FUnderline) {
    QTextCharFormat f;
    f.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    f.setUnderlineColor(Qt::red);
    // The format covers the whole preedit, from 0 to its size. Red is used because redIn can tell
    // it from ordinary text in a grabbed image.
    attributes << QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, 0, int(s.FPreedit.size()), f);
  }
  auto e = std::make_unique<QInputMethodEvent>(s.FPreedit, attributes);
  // An empty commit still has to be set when it replaces something: Commit("", -2, 2) deletes two
  // units and inserts nothing.
  if (!s.FCommit.isEmpty() || s.FLength > 0)
    e->setCommitString(s.FCommit, s.FFrom, s.FLength);
  return e;
}

// A snapshot of what one control shows and remembers, in the same form for both so that
// CompareStates can go through it. The preedit is held apart from the text because it must not be
// part of it. Positions are qint64, which takes both the int of QTextCursor and the view's own
// position type.
struct TState {
  QString FText, FPreedit;
  qint64 FAnchor = 0, FCaret = 0;
  bool FModified = false, FUndo = false;
};

// Both controls in one shown window, with the same font and text, and a line edit
// that focus can go to.
struct TBoth {
  // The child widgets already exist when this body runs, made by the member initialisers below.
  // The font is set on the window so that both controls inherit the same one.
  explicit TBoth(const QString &text) {
    FWindow.setFont(QFont(QStringLiteral("DejaVu Sans"), 11));
    auto *row = new QHBoxLayout(&FWindow);
    row->addWidget(FQt);
    row->addWidget(FOurs);
    row->addWidget(FOther);
    FWindow.resize(900, 300);
    FWindow.show();
    FWindow.activateWindow();
    // Geometry and focus depend on a window that is really on screen, and later steps use cursor
    // rectangles, grabs and hasFocus.
    QVERIFY(QTest::qWaitForWindowExposed(&FWindow));
    // Setting the text here, before a test acts, also gives the starting point for undo: the tests
    // expect no undo to be available until a step changes something.
    FQt->setPlainText(text);
    FOurs->setPlainText(text);
  }
  QWidget *Ours() { return FOurs; } // the view's event handlers are protected
  // The anchor is set first and the caret is then moved away from it, so direction counts:
  // Select(5, 0) selects the same text as Select(0, 5) but leaves the caret at the start. Equal
  // values just place the caret.
  void Select(int anchor, int caret) {
    QTextCursor c = FQt->textCursor();
    c.setPosition(anchor);
    c.setPosition(caret, QTextCursor::KeepAnchor);
    FQt->setTextCursor(c);
    FOurs->setSelection(anchor, caret);
  }
  void SetReadOnly(bool readOnly) {
    FQt->setReadOnly(readOnly);
    FOurs->setReadOnly(readOnly);
  }
  // Delivery changes an event's accepted flag, so the const original is cloned and the clone sent.
  // Used where only one control may see the event.
  void Send(QWidget *to, const QEvent &e) {
    std::unique_ptr<QEvent> copy(e.clone());
    QApplication::sendEvent(to, copy.get());
  }
  // The same event to both, each its own copy; whether each took it.
  std::pair<bool, bool> SendBoth(const QEvent &e, bool toViewport = false) {
    // Two clones, because handling in the first control would otherwise leave its accepted flag in
    // the event the second one gets. The pair returned is the toolkit's control first, then the
    // view.
    std::unique_ptr<QEvent> a(e.clone()), b(e.clone());
    QApplication::sendEvent(toViewport ? FQt->viewport() : FQt, a.get());
    QApplication::sendEvent(toViewport ? FOurs->viewport() : FOurs, b.get());
    return {a->isAccepted(), b->isAccepted()};
  }
  // The usual way to play a step: both controls get it, and what they answer is judged afterwards
  // through their states.
  void Im(const TIm &s) { SendBoth(*ImEvent(s)); }
  TState QtState() const {
    // The toolkit keeps a preedit in the layout of the caret's block and not in the document, so
    // it is read from there, while toPlainText gives the text without it.
    const QTextCursor c = FQt->textCursor();
    return {FQt->toPlainText(), c.block().layout()->preeditAreaText(), c.anchor(), c.position(),
            FQt->document()->isModified(), FQt->document()->isUndoAvailable()};
  }
  TState OursState() const {
    return {FOurs->toPlainText(), FOurs->preeditText(), FOurs->anchor(), FOurs->position(), FOurs->isModified(),
            FOurs->isUndoAvailable()};
  }
  QVariant QtQuery(Qt::InputMethodQuery q) { return Query(FQt, q); }
  QVariant OursQuery(Qt::InputMethodQuery q) { return Query(FOurs, q); }
  // As the platform asks the focus widget.
  static QVariant Query(QWidget *w, Qt::InputMethodQuery q) {
    // One event per query. value() gives back an invalid QVariant when the widget set no answer,
    // so an unanswered query shows up as a difference and not as an empty string or zero.
    QInputMethodQueryEvent e(q);
    QApplication::sendEvent(w, &e);
    return e.value(q);
  }
  // Viewport points just right of the left edge of the character at pos.
  QPoint QtAt(int pos) {
    // A fresh cursor on the document is used so that asking for a point leaves the control's own
    // caret and selection alone.
    QTextCursor c(FQt->document());
    c.setPosition(pos);
    const QRect r = FQt->cursorRect(c);
    // One pixel in from the left edge keeps the point on the character at pos and nearest to its
    // left side, so a click there puts the caret at pos. The vertical centre keeps it in that
    // line.
    return QPoint(r.x() + 1, r.center().y());
  }
  QPoint OursAt(int pos) {
    const QRect r = FOurs->positionRect(pos);
    return QPoint(r.x() + 1, r.center().y());
  }

  // Declared before the widgets because their initialisers take its address as parent. As their
  // parent it also deletes them, which is why the pointers below are plain ones.
  QWidget FWindow;
  QPlainTextEdit *FQt = new QPlainTextEdit(&FWindow);
  TTextView *FOurs = new TTextView(&FWindow);
  QLineEdit *FOther = new QLineEdit(&FWindow);
};

// The states of both, field by field.
void CompareStates(const TState &qt, const TState &ours, bool undo = true) {
  // QCOMPARE returns from the function it stands in when it fails, so a failure here ends only
  // this helper. COMPARE_BOTH exists for that reason: it looks at currentTestFailed and leaves the
  // test function too.
  QCOMPARE(ours.FText, qt.FText);
  QCOMPARE(ours.FPreedit, qt.FPreedit);
  QCOMPARE(ours.FAnchor, qt.FAnchor);
  QCOMPARE(ours.FCaret, qt.FCaret);
  QCOMPARE(ours.FModified, qt.FModified);
  if (undo)
    QCOMPARE(ours.FUndo, qt.FUndo);
}

// After an undo the view's undo stays available: its one level puts the change back.
#define COMPARE_BOTH(both, ...)                                                                                        \
  do {                                                                                                                 \
    CompareStates((both).QtState(), (both).OursState() __VA_OPT__(, ) __VA_ARGS__);                                    \
    if (QTest::currentTestFailed())                                                                                    \
      return;                                                                                                          \
  } while (false)

// Builds clipboard or drag data offering just the formats that the kind names. The caller takes
// ownership: the paste test hands it to the clipboard, which keeps it, and the drop test holds it
// in a unique_ptr. The payload is ignored for URLs and images, and a kind not listed gives data
// without formats.
QMimeData *MakeMime(const QString &kind, const QString &payload) {
  auto *mime = new QMimeData;
  if (kind == QLatin1String("plain"))
    mime->setText(payload);
  else if (kind == QLatin1String("html"))
    mime->setHtml(QStringLiteral("<p><b>") + payload + QStringLiteral("</b></p>"));
  else if (kind == QLatin1String("urls"))
    mime->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")), QUrl::fromLocalFile(QStringLiteral("/tmp/c.txt"))});
  else if (kind == QLatin1String("one url"))
    mime->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt"))});
  else if (kind == QLatin1String("text and urls")) {
    // Both formats at once, with text that differs from the URL, so the result shows which of the
    // two a control used.
    mime->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt"))});
    mime->setText(payload);
  } else if (kind == QLatin1String("utf-8 charset"))
    mime->setData(QStringLiteral("text/plain;charset=utf-8"), payload.toUtf8());
  else if (kind == QLatin1String("latin-1 charset"))
    mime->setData(QStringLiteral("text/plain;charset=iso-8859-1"), payload.toLatin1());
  else if (kind == QLatin1String("image")) {
    // A real but tiny image: enough for the data to have an image format and no text form.
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    mime->setImageData(image);
  } else if (kind == QLatin1String("octets"))
    mime->setData(QStringLiteral("application/octet-stream"), payload.toUtf8());
  return mime; // "nothing": no format at all
}

// For rows with characters outside ASCII, including those written as UTF-8 byte escapes.
QString Text(const char *utf8) { return QString::fromUtf8(utf8); }

} // namespace

// Lets QList<TIm> be a test column, since QFETCH passes values through QVariant. It has to stand
// outside the unnamed namespace, at global scope.
Q_DECLARE_METATYPE(TIm)

class TestInputClipboard : public QObject {
  Q_OBJECT

private slots:
  // Qt Test runs a slot ending in _data first and then calls the slot of the same name once for
  // each row it made. The names must therefore match exactly, or the test runs without its rows.
  void imEditsAsQtsControl_data();
  void imEditsAsQtsControl();
  void imQueriesAsQtsControl_data();
  void imQueriesAsQtsControl();
  void imCursorRectangleFollowsCaretAndPreedit();
  void preeditFormatIsPainted();
  void preeditCaretHiddenWhenAsked();
  void preeditMeetsClickKeyOrFocus_data();
  void preeditMeetsClickKeyOrFocus();
  void keysWithTextOnly_data();
  void keysWithTextOnly();
  void copyOffers_data();
  void copyOffers();
  void pasteAsQtsControl_data();
  void pasteAsQtsControl();
  void copyAndCutThatDoNothing_data();
  void copyAndCutThatDoNothing();
  void dropsAsQtsControl_data();
  void dropsAsQtsControl();
  void middleClickPastesTheSelection();
};

// ---- input method edits

void TestInputClipboard::imEditsAsQtsControl_data() {
  // The steps start from the given selection. "expected" is the text after the last step, without
  // any preedit, and "afterUndo" is the text once the preedit is ended and a single undo is done.
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("anchor");
  QTest::addColumn<int>("caret");
  QTest::addColumn<bool>("overwrite");
  QTest::addColumn<bool>("readOnly");
  QTest::addColumn<QList<TIm>>("steps");
  QTest::addColumn<QString>("expected");
  QTest::addColumn<QString>("afterUndo");
  // The view's own rule: a read-only text takes nothing from an input method (the
  // toolkit's control shows the preedit and lets a replacing commit change the text).
  QTest::addColumn<bool>("oursOnly");
  const QString abc = QStringLiteral("abc");
  // Neither preedit nor commit: the event an input method sends when the user gives up a
  // composition.
  const TIm cancel;
  QTest::newRow("preedit shows, not in the text") << abc << 3 << 3 << false << false << QList<TIm>{Preedit("ni")} << abc << abc << false;
  QTest::newRow("preedit replaced") << abc << 1 << 1 << false << false << QList<TIm>{Preedit("n"), Preedit("ni"), Preedit("nih")} << abc << abc << false;
  QTest::newRow("preedit cancelled") << abc << 1 << 1 << false << false << QList<TIm>{Preedit("ni"), cancel} << abc << abc << false;
  QTest::newRow("commit") << abc << 3 << 3 << false << false << QList<TIm>{Preedit("ni"), Commit(Text("你"))} << Text("abc你") << abc << false;
  QTest::newRow("commit in the middle") << abc << 1 << 1 << false << false << QList<TIm>{Preedit("nihao"), Commit(Text("你好"))} << Text("a你好bc") << abc << false;
  // Each commit must be an undo step of its own. One undo takes back only the second character, so
  // the first is still there.
  QTest::newRow("two commits, an undo each") << abc << 3 << 3 << false << false << QList<TIm>{Commit(Text("你")), Commit(Text("好"))} << Text("abc你好") << Text("abc你") << false;
  // Showing and cancelling a preedit must not use up the view's one undo level: the undo at the
  // end still has to take back the "x" committed before it.
  QTest::newRow("earlier change kept under a preedit") << abc << 3 << 3 << false << false << QList<TIm>{Commit("x"), Preedit("ni"), cancel} << "abcx" << abc << false;
  // With the caret at 3, an offset of -3 and a length of 3 cover units 0 to 3, "teh", which
  // becomes "the". Replacement and insertion are one step, so one undo restores the old word.
  QTest::newRow("commit corrects before the caret") << "teh cat" << 3 << 3 << false << false << QList<TIm>{Commit("the", -3, 3)} << "the cat" << "teh cat" << false;
  // From caret 5, two units back covers 3 to 5, the "cd". Nothing goes in its place, which leaves
  // "ab " with the trailing space.
  QTest::newRow("replacement only, nothing committed") << "ab cd" << 5 << 5 << false << false << QList<TIm>{Commit("", -2, 2)} << "ab " << "ab cd" << false;
  QTest::newRow("commit replaces the selection") << "hello world" << 0 << 5 << false << false << QList<TIm>{Commit("bye")} << "bye world" << "hello world" << false;
  // Starting to compose already removes the selected "hello", before anything is committed. The
  // removal is a change to the text, so it can be undone after the preedit has ended. The
  // selection runs backwards here, from 5 to 0.
  QTest::newRow("preedit starts over the selection") << "hello world" << 5 << 0 << false << false << QList<TIm>{Preedit("ni")} << " world" << "hello world" << false;
  // Overwrite mode applies to typed keys: the commit goes in before the "b" and does not take its
  // place.
  QTest::newRow("commit in overwrite mode inserts") << "abcdef" << 1 << 1 << true << false << QList<TIm>{Commit("X")} << "aXbcdef" << "abcdef" << false;
  QTest::newRow("read-only: nothing changes") << abc << 1 << 1 << false << true << QList<TIm>{Preedit("ni"), Commit("x")} << abc << abc << true;
  // With the caret at 2, this commit would replace the "b". The text has to stay, and so does the
  // selection from 0 to 2.
  QTest::newRow("read-only selection stays") << abc << 0 << 2 << false << true << QList<TIm>{Commit("x", -1, 1)} << abc << abc << true;
  QTest::newRow("emoji") << abc << 3 << 3 << false << false << QList<TIm>{Preedit(":)"), Commit(Text("😀👍🏽"))} << Text("abc😀👍🏽") << abc << false;
  // Every syllable is composed in place and then committed, and the next composition starts right
  // after it. The undo takes back the second commit only.
  QTest::newRow("hangul composed") << "" << 0 << 0 << false << false << QList<TIm>{Preedit(Text("ㅎ")), Preedit(Text("하")), Preedit(Text("한")), Commit(Text("한")), Preedit(Text("ㄱ")), Commit(Text("ㄱ"))} << Text("한ㄱ") << Text("한") << false;
  QTest::newRow("commit with a line break") << abc << 3 << 3 << false << false << QList<TIm>{Commit("x\ny")} << "abcx\ny" << abc << false;
  // One event may carry both: the commit goes into the text, and the "h" is the preedit that
  // follows it. It is still showing when "expected" is compared, so it must not appear there.
  QTest::newRow("commit and preedit at once") << abc << 3 << 3 << false << false << QList<TIm>{[] { TIm s = Commit(Text("你")); s.FPreedit = "h"; return s; }()} << Text("abc你") << abc << false;
}

void TestInputClipboard::imEditsAsQtsControl() {
  QFETCH(QString, text);
  QFETCH(int, anchor);
  QFETCH(int, caret);
  QFETCH(bool, overwrite);
  QFETCH(bool, readOnly);
  QFETCH(QList<TIm>, steps);
  QFETCH(QString, expected);
  QFETCH(QString, afterUndo);
  QFETCH(bool, oursOnly);
  TBoth both(text);
  both.Select(anchor, caret);
  both.FQt->setOverwriteMode(overwrite);
  both.FOurs->setOverwriteMode(overwrite);
  both.SetReadOnly(readOnly);
  // The state is checked after every step, not only at the end, so a failure shows at the step
  // where the two first differ.
  for (const TIm &s : steps) {
    if (oursOnly)
      both.Send(both.Ours(), *ImEvent(s));
    else
      both.Im(s);
    if (oursOnly) {
      // The view's own rule, checked step by step: no preedit is taken, no undo arises, and the
      // selection is where the row put it.
      QCOMPARE(both.FOurs->preeditText(), QString());
      QVERIFY(!both.FOurs->isUndoAvailable());
      // The row's ints are converted to the view's position type so that both pairs have the same
      // type for QCOMPARE.
      QCOMPARE(std::make_pair(both.FOurs->anchor(), both.FOurs->position()), std::make_pair(TTextPos(anchor), TTextPos(caret)));
    } else {
      COMPARE_BOTH(both);
    }
  }
  QCOMPARE(both.FOurs->toPlainText(), expected);
  // The preedit goes before undo, as an input method ends it when the user undoes.
  both.Im(TIm{});
  // For the read-only rows there is nothing to undo, and the call must leave the text as it was.
  both.FOurs->undo();
  QCOMPARE(both.FOurs->toPlainText(), afterUndo);
  if (oursOnly)
    return;
  both.FQt->undo();
  // Checking the toolkit's text against the row as well keeps the table honest: afterUndo is what
  // both controls give, not just the view.
  QCOMPARE(both.FQt->toPlainText(), afterUndo);
  COMPARE_BOTH(both, false);
}

// ---- input method queries

namespace {
// FName has two uses: it is the key under which a row's "ours" map overrides the expected answer,
// and it names the query in a failure message.
struct TQuery {
  Qt::InputMethodQuery FQuery;
  const char *FName;
};
// The cursor rectangle is left out: the two widgets stand at different places in the window, so
// its moves are compared in imCursorRectangleFollowsCaretAndPreedit instead.
const TQuery GQueries[] = {
    {Qt::ImEnabled, "enabled"},
    {Qt::ImSurroundingText, "surrounding"},
    {Qt::ImCursorPosition, "cursor"},
    {Qt::ImAnchorPosition, "anchor"},
    {Qt::ImCurrentSelection, "selection"},
    {Qt::ImTextBeforeCursor, "before"},
    {Qt::ImTextAfterCursor, "after"},
    {Qt::ImHints, "hints"},
    {Qt::ImMaximumTextLength, "maximum"},
    {Qt::ImAbsolutePosition, "absolute"},
    {Qt::ImReadOnly, "readonly"},
};
} // namespace

void TestInputClipboard::imQueriesAsQtsControl_data() {
  // What the toolkit's control answers is the expected value of each query, except for the names a
  // row puts in "ours".
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("anchor");
  QTest::addColumn<int>("caret");
  QTest::addColumn<bool>("readOnly");
  QTest::addColumn<int>("hints"); // set on both when not -1
  // Queries the view answers by its own rule, with its answer.
  QTest::addColumn<QVariantMap>("ours");
  // Its lines start at 0, 6 and 13 and the text ends at 18. A caret at 9 is therefore 3 units into
  // "second", and that 3 is what the cursor query gives, as it counts from the start of the
  // surrounding text.
  const QString three = QStringLiteral("first\nsecond\nthird");
  QTest::newRow("empty") << "" << 0 << 0 << false << -1 << QVariantMap();
  QTest::newRow("one line") << "hello world" << 5 << 5 << false << -1 << QVariantMap();
  QTest::newRow("caret in the second line") << three << 9 << 9 << false << -1 << QVariantMap();
  QTest::newRow("at the end") << three << 18 << 18 << false << -1 << QVariantMap();
  QTest::newRow("selection in the line") << three << 6 << 9 << false << -1 << QVariantMap();
  QTest::newRow("selection backwards") << three << 9 << 6 << false << -1 << QVariantMap();
  // The toolkit's control gives an anchor outside the text it gives (-4 here) and a
  // selection beyond it; an input method that is told the surrounding text takes
  // the anchor as an offset into it, so the view keeps both inside that text.
  QTest::newRow("selection across lines") << three << 2 << 9 << false << -1
                                          << QVariantMap{{"anchor", 0}, {"selection", QStringLiteral("sec")}};
  // A view that cannot be edited says that it wants no input method at all. The other queries are
  // still answered like the toolkit's.
  QTest::newRow("read-only") << three << 6 << 9 << true << -1 << QVariantMap{{"enabled", false}};
  QTest::newRow("hints set") << three << 9 << 9 << false << int(Qt::ImhNoPredictiveText | Qt::ImhMultiLine) << QVariantMap();
  // The emoji takes two UTF-16 units, so position 3 is just after it and before the "b". Answers
  // count units, not visible characters.
  QTest::newRow("emoji") << Text("a😀b\nc") << 3 << 3 << false << -1 << QVariantMap();
  QString lines;
  for (int i = 0; i < 3000; ++i)
    lines += QStringLiteral("line %1\n").arg(i);
  const int mid = int(lines.indexOf(QStringLiteral("line 1500\n"))) + 3;
  QTest::newRow("long document: its line and neighbours") << lines << mid << mid << false << -1 << QVariantMap();
  // From one to seven units into the line, so the selection "ine 15" stays within it and the
  // toolkit's answers apply unchanged.
  QTest::newRow("long document, selection") << lines << mid - 2 << mid + 4 << false << -1 << QVariantMap();
  // A line of millions of characters would go to the input method on every key:
  // the view gives a window around the caret of a very long line.
  const QString longLine = QString(30000, QLatin1Char('x')) + QStringLiteral("\nnext");
  // 8192 units are 4096 on each side of the caret. With the caret at 15000 the window covers 10904
  // to 19096, well inside the 30000 characters, so neither side is cut short and the cursor offset
  // is 4096.
  const QString window(8192, QLatin1Char('x'));
  QTest::newRow("very long line") << longLine << 15000 << 15000 << false << -1
                                  << QVariantMap{{"surrounding", window}, {"cursor", 4096}, {"anchor", 4096},
                                                 {"before", QString(4096, QLatin1Char('x'))},
                                                 {"after", QString(4096, QLatin1Char('x'))}};
}

void TestInputClipboard::imQueriesAsQtsControl() {
  QFETCH(QString, text);
  QFETCH(int, anchor);
  QFETCH(int, caret);
  QFETCH(bool, readOnly);
  QFETCH(int, hints);
  QFETCH(QVariantMap, ours);
  TBoth both(text);
  both.Select(anchor, caret);
  both.SetReadOnly(readOnly);
  // At -1 both controls keep their default hints, and those are then compared as they are.
  if (hints != -1) {
    both.FQt->setInputMethodHints(Qt::InputMethodHints(hints));
    both.FOurs->setInputMethodHints(Qt::InputMethodHints(hints));
  }
  for (const TQuery &q : GQueries) {
    const QVariant mine = both.OursQuery(q.FQuery);
    // The row's own answer wins where it has one; everything else is asked of the toolkit's
    // control at this moment, in the same state.
    const QVariant theirs = ours.contains(q.FName) ? ours.value(q.FName) : both.QtQuery(q.FQuery);
    // The message cuts both values to 80 characters, since the answers for the very long line run
    // to thousands.
    QVERIFY2(mine == theirs, qPrintable(QStringLiteral("%1: ours %2, expected %3")
                                            .arg(q.FName, mine.toString().left(80), theirs.toString().left(80))));
  }
  // The window the view gives of a long line is consistent in itself.
  const QString surrounding = both.OursQuery(Qt::ImSurroundingText).toString();
  // The caret less its offset in the surrounding text is where that text starts in the document:
  // 15000 - 4096 = 10904 for the long line, 9 - 3 = 6 for a caret in "second". The document must
  // read the same from there, whichever row is run.
  const int at = both.OursQuery(Qt::ImCursorPosition).toInt();
  QVERIFY(text.mid(caret - at).startsWith(surrounding));
}

// The input method places its candidate window at the caret: the rectangle
// follows what is committed and the caret inside the preedit.
void TestInputClipboard::imCursorRectangleFollowsCaretAndPreedit() {
  TBoth both(QStringLiteral("abc\ndef"));
  both.Select(1, 1);
  // The pair is the toolkit's rectangle first, then the view's; the comparisons below rely on that
  // order.
  const auto xs = [&both] {
    const QRect q = both.QtQuery(Qt::ImCursorRectangle).toRect();
    const QRect o = both.OursQuery(Qt::ImCursorRectangle).toRect();
    return std::make_pair(q, o);
  };
  const auto before = xs();
  QVERIFY(before.second.height() > 0);
  // The query answers in the coordinates of the whole widget, while cursorRect is relative to the
  // viewport. The viewport's position is the difference; without it the candidate window would be
  // off by the frame.
  QCOMPARE(before.second, both.FOurs->cursorRect().translated(both.FOurs->viewport()->pos()));
  both.Im(Commit(QStringLiteral("xy")));
  const auto committed = xs();
  // A caret at 0 in the preedit stands where the committed text ended, so no move is the right
  // result here, and a sign of 0 is compared like any other.
  both.Im(Preedit(QStringLiteral("nihao"), 0));
  const auto preeditStart = xs();
  both.Im(Preedit(QStringLiteral("nihao"), 3));
  const auto preeditMiddle = xs();
  // No Cursor attribute this time, which puts the caret after the last character of the preedit.
  both.Im(Preedit(QStringLiteral("nihao")));
  const auto preeditEnd = xs();
  // The composition is ended before the selection changes, so that the last rectangle belongs to a
  // caret in plain text.
  both.Im(TIm{});
  both.Select(5, 5);
  const auto nextLine = xs();
  // Each move goes the same way in both controls.
  const auto sign = [](int d) { return (d > 0) - (d < 0); };
  // Each entry holds a state and the one after it. Only the sign of a move is compared, because
  // the two controls need not lay text out to the same pixel.
  const std::pair<QRect, QRect> steps[][2] = {{before, committed}, {committed, preeditStart}, {preeditStart, preeditMiddle},
                                              {preeditMiddle, preeditEnd}, {preeditEnd, nextLine}};
  for (const auto &s : steps) {
    QCOMPARE(sign(s[1].second.x() - s[0].second.x()), sign(s[1].first.x() - s[0].first.x()));
    QCOMPARE(sign(s[1].second.y() - s[0].second.y()), sign(s[1].first.y() - s[0].first.y()));
  }
  // Equal signs alone would also hold if neither control moved. This makes sure that the view's
  // caret really goes along inside the preedit.
  QVERIFY(preeditMiddle.second.x() > committed.second.x());
}

// An input method marks its preedit (underlined, here in red): that shows.
void TestInputClipboard::preeditFormatIsPainted() {
  TBoth both(QStringLiteral("abc"));
  both.Select(3, 3);
  // Sends the step to both controls and takes a picture of each, the toolkit's first. Only the
  // viewports are grabbed, so frames and scroll bars stay out of the count.
  const auto grab = [&both](const TIm &s) {
    both.Im(s);
    const QImage q = both.FQt->viewport()->grab().toImage();
    const QImage o = both.FOurs->viewport()->grab().toImage();
    return std::make_pair(q, o);
  };
  // Same text and same caret as the marked one below, so the underline is the only thing that
  // differs between the two.
  const auto plain = grab(Preedit(QStringLiteral("nihao"), 5));
  const auto marked = grab(Preedit(QStringLiteral("nihao"), 5, true));
  const auto redIn = [](const QImage &image) {
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // The limits leave room for blended edges while still leaving out black text and a white
        // background. The condition counts as 1 or 0.
        red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
      }
    return red;
  };
  // No red without the mark, in either control: only then does red in the marked pictures prove
  // that the underline was painted.
  QCOMPARE(redIn(plain.first), 0);
  QVERIFY(redIn(marked.first) > 0);
  QCOMPARE(redIn(plain.second), 0);
  QVERIFY(redIn(marked.second) > 0);
  // Ended, the mark goes with it.
  const auto ended = grab(TIm{});
  // The format must not outlive the preedit, for instance as a stale patch that was not repainted.
  QCOMPARE(redIn(ended.second), 0);
}

// A Cursor attribute of no length tells the control that the method draws its own caret.
void TestInputClipboard::preeditCaretHiddenWhenAsked() {
  TBoth both(QStringLiteral("abc"));
  both.Select(3, 3);
  // First index: the control, with the toolkit's at 0. Second index: the length of the Cursor
  // attribute, so 0 is the hidden caret and 1 the visible one.
  QImage shots[2][2];
  for (int i = 0; i < 2; ++i) {
    QWidget *w = i == 0 ? static_cast<QWidget *>(both.FQt) : both.Ours();
    QWidget *port = i == 0 ? both.FQt->viewport() : both.FOurs->viewport();
    w->setFocus();
    // A control without focus need not draw a caret, and the two pictures would then be equal for
    // the wrong reason.
    QVERIFY(QTest::qWaitFor([w] { return w->hasFocus(); }));
    for (int length = 0; length < 2; ++length) {
      // Text and caret position are the same both times and only the length changes, so a
      // difference between the pictures comes from the caret.
      QInputMethodEvent e(QStringLiteral("nihao"), {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, 5, length, QVariant())});
      QApplication::sendEvent(w, &e);
      shots[i][length] = port->grab().toImage();
    }
  }
  QVERIFY(shots[0][0] != shots[0][1]);
  QVERIFY(shots[1][0] != shots[1][1]);
}

// ---- a preedit meets the mouse, a key or a focus change

void TestInputClipboard::preeditMeetsClickKeyOrFocus_data() {
  // The rows name just the action. There is no expected text, because the toolkit's control
  // decides what becomes of the preedit.
  QTest::addColumn<QString>("action");
  QTest::newRow("click elsewhere") << "click";
  QTest::newRow("click in the preedit's line end") << "click end";
  QTest::newRow("typed key") << "key";
  QTest::newRow("Backspace") << "backspace";
  QTest::newRow("arrow") << "arrow";
  QTest::newRow("focus out") << "focus";
  QTest::newRow("select all") << "select all";
  QTest::newRow("paste") << "paste";
  QTest::newRow("undo") << "undo";
}

void TestInputClipboard::preeditMeetsClickKeyOrFocus() {
  QFETCH(QString, action);
  TBoth both(QStringLiteral("abc def"));
  both.Select(3, 3);
  // One control after the other, since only one widget can hold the focus that keys and input
  // methods go to. The states are compared once both have been through the same steps.
  for (QWidget *w : {static_cast<QWidget *>(both.FQt), both.Ours()}) {
    w->setFocus();
    QVERIFY(QTest::qWaitFor([w] { return w->hasFocus(); }));
    // The caret stands inside the preedit, after "ni", so an action that used the preedit's caret
    // as a position in the text would show up in the comparison.
    both.Send(w, *ImEvent(Preedit(QStringLiteral("nihao"), 2)));
    const bool qt = w == both.FQt;
    if (action.startsWith(QLatin1String("click"))) {
      // Position 1 is in the text before the preedit, and 7 is the end of "abc def", behind it.
      // Positions count the document's text only, without the preedit.
      const int pos = action == QLatin1String("click") ? 1 : 7;
      QTest::mouseClick(qt ? both.FQt->viewport() : both.FOurs->viewport(), Qt::LeftButton, {},
                        qt ? both.QtAt(pos) : both.OursAt(pos));
    } else if (action == QLatin1String("key")) {
      QTest::keyClick(w, Qt::Key_X);
    } else if (action == QLatin1String("backspace")) {
      QTest::keyClick(w, Qt::Key_Backspace);
    } else if (action == QLatin1String("arrow")) {
      QTest::keyClick(w, Qt::Key_Left);
    } else if (action == QLatin1String("select all")) {
      QTest::keySequence(w, QKeySequence::SelectAll);
    } else if (action == QLatin1String("paste")) {
      // Set again for each control, so that both paste from the same clipboard whatever the first
      // one did.
      QApplication::clipboard()->setText(QStringLiteral("pasted"));
      QTest::keySequence(w, QKeySequence::Paste);
    } else if (action == QLatin1String("undo")) {
      QTest::keySequence(w, QKeySequence::Undo);
    } else {
      // Focus goes to the line edit, a neutral third widget, so that neither control gains it as
      // the other loses it. The wait is there because a focus change may come later than the call.
      both.FOther->setFocus();
      QVERIFY(QTest::qWaitFor([w] { return !w->hasFocus(); }));
    }
  }
  COMPARE_BOTH(both);
}

// ---- keys that carry only text

void TestInputClipboard::keysWithTextOnly_data() {
  // No row says what should come out: the toolkit's control is the measure, for the text as well
  // as for the accepted flags. Most rows have key code 0, so the decision has to rest on the
  // event's text and modifiers.
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("readOnly");
  QTest::newRow("accented letter") << 0 << 0 << Text("é") << false;
  QTest::newRow("ideograph") << 0 << 0 << Text("字") << false;
  // One key event brings both halves of a surrogate pair. They have to go in together, and the
  // caret ends two units further on.
  QTest::newRow("emoji, two units") << 0 << 0 << Text("😀") << false;
  QTest::newRow("several characters") << 0 << 0 << Text("ça") << false;
  QTest::newRow("tab") << 0 << 0 << "\t" << false;
  QTest::newRow("private use") << 0 << 0 << Text("\xee\x80\x80") << false;
  // The bytes are U+200D, the zero width joiner. It is a format character and not a printable one,
  // and it comes with Ctrl held, so a simple test for either would drop it.
  QTest::newRow("joiner with Ctrl+Shift") << 0 << int(Qt::ControlModifier | Qt::ShiftModifier) << Text("\xe2\x80\x8d") << false;
  // AltGr can arrive as Ctrl and Alt together, which must not be taken for a shortcut, unlike Ctrl
  // alone in the next row.
  QTest::newRow("AltGr") << 0 << int(Qt::ControlModifier | Qt::AltModifier) << "@" << false;
  QTest::newRow("Ctrl is no text") << 0 << int(Qt::ControlModifier) << "a" << false;
  QTest::newRow("control character") << 0 << 0 << "\x01" << false;
  QTest::newRow("delete character") << 0 << 0 << "\x7f" << false;
  QTest::newRow("carriage return text") << 0 << 0 << "\r" << false;
  QTest::newRow("unknown key code") << int(Qt::Key_unknown) << 0 << Text("ñ") << false;
  QTest::newRow("read-only") << 0 << 0 << Text("é") << true;
}

void TestInputClipboard::keysWithTextOnly() {
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(QString, text);
  QFETCH(bool, readOnly);
  TBoth both(QStringLiteral("ab"));
  both.Select(1, 1);
  both.SetReadOnly(readOnly);
  const Qt::KeyboardModifiers mods(modifiers);
  // As a key comes from the window system: first offered to shortcuts.
  QKeyEvent override(QEvent::ShortcutOverride, key, mods, text);
  // Accepting the override tells Qt that the control wants the key for itself and that no shortcut
  // should get it. A wrong answer would either swallow shortcuts or lose typed characters to them.
  const auto overridden = both.SendBoth(override);
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  const auto taken = both.SendBoth(press);
  both.SendBoth(QKeyEvent(QEvent::KeyRelease, key, mods, text));
  COMPARE_BOTH(both);
  // Equal text is not enough: a key that is ignored goes on to the parent widget, so the view has
  // to accept and ignore the same keys.
  QCOMPARE(taken.second, taken.first);
  QCOMPARE(overridden.second, overridden.first);
}

// ---- the clipboard

void TestInputClipboard::copyOffers_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("from");
  QTest::addColumn<int>("to");
  // The text the view copies where it differs on purpose, else empty.
  QTest::addColumn<QString>("oursText");
  QTest::newRow("in a line") << "hello world" << 0 << 5 << QString();
  // Units 2 to 9 are "e", the whole second line and the "t" of the third, so both line breaks must
  // be in the copy.
  QTest::newRow("across lines") << "one\ntwo\nthree" << 2 << 9 << QString();
  QTest::newRow("whole lines") << "one\ntwo\n" << 0 << 8 << QString();
  QTest::newRow("empty lines between") << "one\n\n\ntwo" << 0 << 9 << QString();
  // The emoji is units 1 and 2 and the ideograph is unit 3, so 1 to 4 takes both whole.
  QTest::newRow("emoji and ideographs") << Text("a😀字b") << 1 << 4 << QString();
  // The text looks like markup itself. The HTML form has to escape it, or it would come back as a
  // bold "&" when read as HTML.
  QTest::newRow("markup characters") << "<b>&amp;</b>" << 0 << 12 << QString();
  QTest::newRow("tabs and spaces") << "a\t  b" << 0 << 5 << QString();
  // The toolkit's control copies a no-break space as a space and a line separator as a
  // line break; the view copies the characters that are in the text.
  QTest::newRow("no-break space, line separator") << Text("a\u00a0b\u2028c") << 0 << 5 << Text("a\u00a0b\u2028c");
}

void TestInputClipboard::copyOffers() {
  QFETCH(QString, text);
  QFETCH(int, from);
  QFETCH(int, to);
  QFETCH(QString, oursText);
  TBoth both(text);
  both.Select(from, to);
  QClipboard *clipboard = QApplication::clipboard();
  both.FQt->copy();
  // Formats, text and markup are copied out at once, because the next change of the clipboard
  // replaces the data they come from.
  const QStringList qtFormats = clipboard->mimeData()->formats();
  const QString qtText = clipboard->text();
  const QString qtHtml = clipboard->mimeData()->html();
  // Emptied in between, so that nothing of the toolkit's copy can pass for the view's.
  clipboard->clear();
  both.FOurs->copy();
  const QMimeData *ours = clipboard->mimeData();
  // Of the toolkit's forms the view offers the plain text and its markup.
  QCOMPARE(ours->formats(), QStringList({QStringLiteral("text/plain"), QStringLiteral("text/html")}));
  // The formats must be ones the toolkit's control offers too; it may offer more.
  for (const QString &format : ours->formats())
    QVERIFY(qtFormats.contains(format));
  QCOMPARE(clipboard->text(), oursText.isEmpty() ? qtText : oursText);
  QCOMPARE(ours->hasHtml(), !qtHtml.isEmpty());
  // The copy's markup shows the same text, whatever style each wraps it in.
  QTextDocument qtDoc, oursDoc;
  // The two markups are not compared as strings. Each is read into a document, and the plain text
  // it shows is what counts.
  qtDoc.setHtml(qtHtml);
  oursDoc.setHtml(ours->html());
  if (!oursText.isEmpty())
    return; // the toolkit's control shows those characters as a space and a break
  QCOMPARE(oursDoc.toPlainText(), qtDoc.toPlainText());
  // Pasted back into either control it is the text copied.
  both.Select(0, 0);
  // The clipboard still holds the view's copy, so this checks that the toolkit's control can read
  // it as well as the view itself.
  both.FQt->paste();
  both.FOurs->paste();
  COMPARE_BOTH(both);
}

void TestInputClipboard::pasteAsQtsControl_data() {
  // The rows give input only; what the toolkit's control makes of it is the expected result.
  // "cleared" is not a kind of MakeMime: the test empties the clipboard for it.
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("payload");
  QTest::addColumn<bool>("selection");
  QTest::newRow("plain") << "plain" << "new" << false;
  QTest::newRow("plain over a selection") << "plain" << "new" << true;
  QTest::newRow("html only") << "html" << "bold" << false;
  QTest::newRow("urls only") << "urls" << "" << false;
  QTest::newRow("one url only") << "one url" << "" << false;
  QTest::newRow("text and urls") << "text and urls" << "named" << false;
  QTest::newRow("utf-8 charset only") << "utf-8 charset" << Text("zwölf") << false;
  QTest::newRow("latin-1 charset only") << "latin-1 charset" << Text("zwölf") << false;
  QTest::newRow("CR LF") << "plain" << "a\r\nb\r\n" << false;
  QTest::newRow("lone CR") << "plain" << "a\rb\r" << false;
  // The literal is split because a hex escape takes every hex digit that follows: "\xa9b" would be
  // read as one number. The bytes are U+2029.
  QTest::newRow("paragraph separator") << "plain" << Text("a\xe2\x80\xa9" "b") << false;
  QTest::newRow("mixed breaks") << "plain" << Text("1\r\n2\n3\r4\xe2\x80\xa9" "5") << false;
  QTest::newRow("empty text") << "plain" << "" << false;
  // Shows whether an empty paste removes the selected text or leaves it. The image row with a
  // selection asks the same for data without text.
  QTest::newRow("empty text over a selection") << "plain" << "" << true;
  QTest::newRow("no format at all") << "nothing" << "" << false;
  QTest::newRow("image only") << "image" << "" << false;
  QTest::newRow("image only over a selection") << "image" << "" << true;
  QTest::newRow("octets only") << "octets" << "abc" << false;
  QTest::newRow("cleared clipboard") << "cleared" << "" << false;
}

void TestInputClipboard::pasteAsQtsControl() {
  QFETCH(QString, kind);
  QFETCH(QString, payload);
  QFETCH(bool, selection);
  TBoth both(QStringLiteral("0123456789"));
  // With a selection this covers "23", from 2 to 4; without one the caret is at 4. The caret is at
  // the same place either way.
  both.Select(selection ? 2 : 4, 4);
  QClipboard *clipboard = QApplication::clipboard();
  if (kind == QLatin1String("cleared"))
    clipboard->clear();
  else
    clipboard->setMimeData(MakeMime(kind, payload));
  // The toolkit's control crashes on data with no format at all: there it does nothing.
  if (!clipboard->mimeData() || !clipboard->mimeData()->formats().isEmpty())
    both.FQt->paste();
  both.FOurs->paste();
  COMPARE_BOTH(both);
  // Undo is tried only when the paste changed something. The comparison above has already shown
  // that both controls agree on that.
  if (both.FQt->document()->isUndoAvailable()) {
    both.FQt->undo();
    both.FOurs->undo();
    COMPARE_BOTH(both, false);
  }
}

void TestInputClipboard::copyAndCutThatDoNothing_data() {
  // Each row runs one command on both controls and compares the clipboard afterwards as well as
  // the text. The read-only copy is the row where the clipboard does change.
  QTest::addColumn<QString>("command");
  QTest::addColumn<bool>("selection");
  QTest::addColumn<bool>("readOnly");
  QTest::newRow("copy, no selection") << "copy" << false << false;
  QTest::newRow("cut, no selection") << "cut" << false << false;
  QTest::newRow("cut, read-only") << "cut" << true << true;
  QTest::newRow("copy, read-only") << "copy" << true << true; // copies
  QTest::newRow("paste, read-only") << "paste" << true << true;
  QTest::newRow("Ctrl+X, read-only") << "ctrl+x" << true << true;
  QTest::newRow("Ctrl+V, read-only") << "ctrl+v" << false << true;
}

void TestInputClipboard::copyAndCutThatDoNothing() {
  QFETCH(QString, command);
  QFETCH(bool, selection);
  QFETCH(bool, readOnly);
  TBoth both(QStringLiteral("hello world"));
  // Either "hel" is selected or the caret stands at 3 with no selection.
  both.Select(selection ? 0 : 3, 3);
  both.SetReadOnly(readOnly);
  QClipboard *clipboard = QApplication::clipboard();
  QString seen[2];
  for (int i = 0; i < 2; ++i) {
    // A known text before each turn: if the command leaves the clipboard alone, "before" is read
    // back, and the second control does not find what the first one copied.
    clipboard->setText(QStringLiteral("before"));
    QWidget *w = i == 0 ? static_cast<QWidget *>(both.FQt) : both.Ours();
    // The view's copy and cut return a value and the toolkit's do not. The cast to void gives both
    // branches of the conditional the same type; paste needs none.
    if (command == QLatin1String("copy"))
      i == 0 ? both.FQt->copy() : void(both.FOurs->copy());
    else if (command == QLatin1String("cut"))
      i == 0 ? both.FQt->cut() : void(both.FOurs->cut());
    else if (command == QLatin1String("paste"))
      i == 0 ? both.FQt->paste() : both.FOurs->paste();
    else
      QTest::keySequence(w, command == QLatin1String("ctrl+x") ? QKeySequence::Cut : QKeySequence::Paste);
    seen[i] = clipboard->text();
  }
  QCOMPARE(seen[1], seen[0]);
  COMPARE_BOTH(both);
}

// ---- drops

void TestInputClipboard::dropsAsQtsControl_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<bool>("readOnly");
  QTest::addColumn<bool>("oursRefuses"); // where the view refuses what the toolkit's control takes
  QTest::newRow("plain text") << "plain" << false << false;
  QTest::newRow("plain text, read-only") << "plain" << true << false;
  QTest::newRow("html only") << "html" << false << false;
  QTest::newRow("image only") << "image" << false << false;
  QTest::newRow("octets only") << "octets" << false << false;
  QTest::newRow("nothing") << "nothing" << false << false;
  QTest::newRow("utf-8 charset only") << "utf-8 charset" << false << false;
  // Files dropped on the editor open: a drop that carries links is left to the window.
  QTest::newRow("text and urls") << "text and urls" << false << true;
  QTest::newRow("urls only") << "urls" << false << true;
}

void TestInputClipboard::dropsAsQtsControl() {
  QFETCH(QString, kind);
  QFETCH(bool, readOnly);
  QFETCH(bool, oursRefuses);
  TBoth both(QStringLiteral("0123456789"));
  // The caret is at 0 and the drop comes at 5, so the place counts: "01234dropped56789" is a drop
  // at the pointer, "dropped0123456789" one at the caret.
  both.Select(0, 0);
  both.SetReadOnly(readOnly);
  // The drag events hold a bare pointer to the data, so it is kept here until both controls have
  // had their events.
  std::unique_ptr<QMimeData> mime(MakeMime(kind, QStringLiteral("dropped")));
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
  bool accepted[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    QWidget *port = i == 0 ? both.FQt->viewport() : both.FOurs->viewport();
    const QPoint at = i == 0 ? both.QtAt(5) : both.OursAt(5);
    QDragEnterEvent enter(at, actions, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(port, &enter);
    QDragMoveEvent move(at, actions, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(port, &move);
    QDropEvent drop(at, actions, mime.get(), Qt::LeftButton, {});
    // As in a real drag, no drop follows when the control refused the drag on entering.
    if (enter.isAccepted())
      QApplication::sendEvent(port, &drop);
    // Counts as taken only when all three stages were accepted. After a refused entry the later
    // terms are not looked at, so the unsent drop has no say.
    accepted[i] = enter.isAccepted() && move.isAccepted() && drop.isAccepted();
  }
  if (oursRefuses) {
    // Checks the toolkit's side too: the row stands for a real difference only as long as that
    // control accepts the drop.
    QVERIFY(accepted[0]);
    QVERIFY(!accepted[1]);
    QCOMPARE(both.FOurs->toPlainText(), QStringLiteral("0123456789"));
    QVERIFY(!both.FOurs->isUndoAvailable());
    return;
  }
  QCOMPARE(accepted[1], accepted[0]);
  // Text and undo are compared but not the selection, so where the caret ends up after a drop is
  // not covered here.
  QCOMPARE(both.FOurs->toPlainText(), both.FQt->toPlainText());
  QCOMPARE(both.FOurs->isUndoAvailable(), both.FQt->document()->isUndoAvailable());
}

// ---- the X11 selection

// Selecting text offers it as the window system's selection; a middle click pastes
// that at the click. Only where the platform has such a selection: under X11 the
// check script runs this test again.
void TestInputClipboard::middleClickPastesTheSelection() {
  QClipboard *clipboard = QApplication::clipboard();
  if (!clipboard->supportsSelection())
    QSKIP("this platform has no selection clipboard; .ci/checks.d/50-inputclipboard-x11.sh runs this under X11");
  TBoth both(QStringLiteral("alpha beta gamma"));
  // Each control does the whole sequence in turn, because there is one selection for the window
  // system and each of them takes it over as its text is selected.
  for (int i = 0; i < 2; ++i) {
    QWidget *w = i == 0 ? static_cast<QWidget *>(both.FQt) : both.Ours();
    QWidget *port = i == 0 ? both.FQt->viewport() : both.FOurs->viewport();
    w->setFocus();
    i == 0 ? both.FQt->moveCursor(QTextCursor::Start) : both.FOurs->setCaret(0);
    // Shift+Right five times selects "alpha" by keys; a drag selects " beta" by mouse.
    for (int k = 0; k < 5; ++k)
      QTest::keyClick(w, Qt::Key_Right, Qt::ShiftModifier);
    // Retried for a while, since the window system's selection may be updated only after events
    // have been processed.
    QTRY_COMPARE(clipboard->text(QClipboard::Selection), QStringLiteral("alpha"));
    QTest::keyClick(w, Qt::Key_End); // a press in the selection would drag it
    // Positions 5 to 10 are the space and "beta". The keys selected a different text before, so a
    // selection left over from them cannot pass for this one.
    const QPoint from = i == 0 ? both.QtAt(5) : both.OursAt(5);
    const QPoint to = i == 0 ? both.QtAt(10) : both.OursAt(10);
    QTest::mousePress(port, Qt::LeftButton, {}, from);
    QTest::mouseMove(port, to);
    QTest::mouseRelease(port, Qt::LeftButton, {}, to);
    QTRY_COMPARE(clipboard->text(QClipboard::Selection), QStringLiteral(" beta"));
    // The middle click pastes at the click, not where the caret was.
    const QPoint end = i == 0 ? both.QtAt(16) : both.OursAt(16);
    // 16 is the end of the text, and two pixels further right is past its last character. The
    // paste therefore goes after "gamma", which gives the text compared below.
    QTest::mouseClick(port, Qt::MiddleButton, {}, end + QPoint(2, 0));
  }
  COMPARE_BOTH(both);
  QCOMPARE(both.FOurs->toPlainText(), QStringLiteral("alpha beta gamma beta"));
  // Read-only: no paste.
  both.SetReadOnly(true);
  // The selection still holds " beta" at this point, so a paste would show as a change near the
  // start of the text.
  for (QWidget *port : {both.FQt->viewport(), both.FOurs->viewport()})
    QTest::mouseClick(port, Qt::MiddleButton, {}, QPoint(5, 5));
  COMPARE_BOTH(both);
}

// Makes a main with a QApplication, which the widgets need, and runs the slots. The .moc include
// after it is needed because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestInputClipboard)
#include "tst_inputclipboard.moc"
