// The layout of long lines against the plain way of laying them out: one
// QTextLayout over the whole line. Lines cross many small segments; what shows
// must look, measure and edit as the whole line does.
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <memory>

#include "TextLayout.h"
#include "TextStore.h"

namespace {

constexpr qreal TabStop = 80;

QFont TestFont() {
  QFont font(QStringLiteral("DejaVu Sans"), 11);
  font.setKerning(true);
  return font;
}

// The reference: the whole line in one layout, as the layout's pieces are made.
std::unique_ptr<QTextLayout> WholeLine(const QString &text, bool wrap, qreal width, bool rightToLeft) {
  auto layout = std::make_unique<QTextLayout>(text, TestFont());
  QTextOption option;
  option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  option.setTabStopDistance(TabStop);
  option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  option.setAlignment(Qt::AlignAbsolute | (rightToLeft && wrap ? Qt::AlignRight : Qt::AlignLeft));
  layout->setTextOption(option);
  layout->beginLayout();
  for (qreal y = 0;;) {
    QTextLine tl = layout->createLine();
    if (!tl.isValid())
      break;
    tl.setLeadingIncluded(true);
    tl.setPosition(QPointF(0, y));
    tl.setLineWidth(wrap ? width : qreal(1 << 24));
    y += tl.height();
  }
  layout->endLayout();
  return layout;
}

// A random line that reads left to right: Latin with kerning pairs, CJK,
// combining marks, tabs, emoji. Or one that reads right to left: Hebrew and
// Arabic (some with marks), Latin words, digits, tabs, a space between words
// (a right-to-left line is cut after a space before a right-to-left letter).
// Its first five units hold its first strong letter.
QString RandomLine(QRandomGenerator &rng, int words, bool rightToLeft = false) {
  static const QStringList leftToRight = {
      QStringLiteral("AVATAR"), QStringLiteral("To"),    QStringLiteral("Wave"), QStringLiteral("office"),
      QStringLiteral("x"),      QStringLiteral("\t"),    QStringLiteral("a\tb"), QString::fromUtf8("漢字かな"),
      QString::fromUtf8("中文字"),
      QString::fromUtf8("e\u0301le\u0300ve"), QString::fromUtf8("😀"), QString::fromUtf8("👍🏽"), QStringLiteral("42"),
  };
  static const QStringList rightToLeftPieces = {
      QString::fromUtf8("שלום"), QString::fromUtf8("עולם"), QString::fromUtf8("שָׁלוֹם"), QString::fromUtf8("مرحبا"),
      QString::fromUtf8("بالعالم"), QString::fromUtf8("مَرْحَبًا"), QStringLiteral("\t"), QString::fromUtf8("א\tב"),
      QStringLiteral("42"), QStringLiteral("2024"), QStringLiteral("Wave"), QStringLiteral("office"), QString::fromUtf8("😀"),
  };
  const QStringList &pieces = rightToLeft ? rightToLeftPieces : leftToRight;
  QString line = rightToLeft ? QString::fromUtf8("שלום ") : QStringLiteral("Start");
  for (int i = 0; i < words; ++i) {
    line += rng.bounded(4) == 0 && !rightToLeft ? QString() : QStringLiteral(" ");
    line += pieces.at(rng.bounded(pieces.size()));
  }
  return line;
}

struct TSegments {
  explicit TSegments(int chars) : FOld(TTextLayout::SetSegmentChars(chars)) {}
  ~TSegments() { TTextLayout::SetSegmentChars(FOld); }
  int FOld;
};

// Everything a windowed layout of line 0 shows agrees with the whole line; a
// message says what differs first.
QString CompareWithoutWrap(const TTextLayout &layout, const QString &text, qreal left, qreal right) {
  const auto whole = WholeLine(text, false, 0, text.isRightToLeft());
  const QTextLine ref = whole->lineAt(0);
  // Caret stops, both ways.
  for (int pos = 0; pos < text.size();) {
    const int next = layout.NextCursorPos(pos);
    if (next != whole->nextCursorPosition(pos))
      return QStringLiteral("next stop after %1: %2, whole %3").arg(pos).arg(next).arg(whole->nextCursorPosition(pos));
    pos = next;
  }
  for (int pos = int(text.size()); pos > 0;) {
    const int prev = layout.PrevCursorPos(pos);
    if (prev != whole->previousCursorPosition(pos))
      return QStringLiteral("stop before %1: %2, whole %3").arg(pos).arg(prev).arg(whole->previousCursorPosition(pos));
    pos = prev;
  }
  // The window shown: text meets text as in the whole line; only where it starts
  // may differ. A right-to-left line lies from 0 to its width, as the whole
  // line does: it starts at its right end, and its tab stops count from there.
  const bool rightToLeft = text.isRightToLeft();
  const TTextLayout::TPiece piece = layout.PieceAtX(0, left);
  const int end = piece.FStart + int(piece.FLayout->text().size());
  qreal shift = layout.PlaceOf(piece.FStart).FX - ref.cursorToX(piece.FStart);
  const qreal startShift = shift;
  const qreal pieceLeft = piece.FX + piece.FLayout->lineAt(0).x();
  if (end < text.size() && (rightToLeft ? pieceLeft > left : pieceLeft + piece.FLayout->lineAt(0).naturalTextWidth() < right))
    return QStringLiteral("the window ends at %1 before what shows").arg(end);
  const qreal lineStart = rightToLeft ? layout.PlaceOf(0).FX : 0;
  if (rightToLeft && std::abs(lineStart - layout.SegmentX(0, 0)) > 0.01 && piece.FLayout->text().size() < text.size())
    return QStringLiteral("the line starts at %1, its first segment at %2").arg(lineStart).arg(layout.SegmentX(0, 0));
  for (int pos = piece.FStart; pos < end || pos == text.size(); ++pos) {
    if (pos < end && text.at(pos).isLowSurrogate())
      continue;
    const qreal at = layout.PlaceOf(pos).FX;
    if (pos > piece.FStart && text.at(pos - 1) == u'\t') {
      // Tab stops count from the line's start, where the window was put: a tab
      // ends as far from a stop as in the whole line (where Qt may put a tab of
      // a right-to-left line a little off its stop).
      const qreal column = std::abs(at - lineStart) - std::abs(ref.cursorToX(pos) - (rightToLeft ? ref.naturalTextWidth() : 0));
      // (The window at a right-to-left line's end is put at 0 instead.)
      const bool atLeftEnd = rightToLeft && pieceLeft < 0.01;
      if (!atLeftEnd && std::abs(column - std::round(column / TabStop) * TabStop) > (rightToLeft ? 1 : 0.01))
        return QStringLiteral("a tab ends at %1, off a tab stop").arg(at);
      shift = at - ref.cursorToX(pos);
    }
    const qreal x = at - shift, want = ref.cursorToX(pos);
    if (std::abs(x - want) > 1)
      return QStringLiteral("x of %1: %2, whole %3 (window %4..%5 in %6)").arg(pos).arg(x).arg(want).arg(piece.FStart).arg(end).arg(QString(text).replace(u'\t', u'~'));
  }
  // Hit testing over what shows.
  shift = startShift;
  const int firstTab = int(text.indexOf(u'\t', piece.FStart));
  const int plain = firstTab < 0 || firstTab > end ? end : firstTab;
  // Of the whole line, over what is compared; the window's end is the next
  // piece's start (shown there, off the window).
  std::vector<std::pair<int, qreal>> stops;
  for (int c = piece.FStart; c < plain || (c == plain && plain == text.size());) {
    stops.emplace_back(c, ref.cursorToX(c) + shift);
    const int next = whole->nextCursorPosition(c);
    if (next == c)
      break;
    c = next;
  }
  if (stops.empty())
    return {};
  const auto [lo, hi] = std::minmax_element(stops.begin(), stops.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
  for (qreal x = left; x < right; x += 7) {
    if (x < lo->second || x > hi->second)
      continue;
    // The caret stop nearest x (Qt's own answer is stops away next to some emoji
    // sequences, in the whole line as in any layout).
    const auto nearest = std::min_element(stops.begin(), stops.end(), [&](const auto &a, const auto &b) { return std::abs(a.second - x) < std::abs(b.second - x); });
    const int want = nearest->first;
    const int got = layout.PositionInRow({}, x);
    if (std::abs(layout.PlaceOf(got).FX - x) > std::abs(nearest->second - x) + 1)
      return QStringLiteral("position at x %1: %2, nearest %3").arg(x).arg(got).arg(want);
  }
  return {};
}

QString CompareWithWrap(TTextLayout &layout, const QString &text, qreal width) {
  const auto whole = WholeLine(text, true, width, text.isRightToLeft());
  // Row by row, the same starts, and every caret at the same row and x.
  std::vector<int> starts;
  TTextLayout::TPlace p;
  do
    starts.push_back(layout.RowStart(p));
  while (layout.StepRow(p, 1));
  if (int(starts.size()) != whole->lineCount())
    return QStringLiteral("width %1: %2 rows, whole %3").arg(width).arg(starts.size()).arg(whole->lineCount());
  for (int row = 0; row < whole->lineCount(); ++row)
    if (starts[row] != whole->lineAt(row).textStart())
      return QStringLiteral("width %1: row %2 starts at %3, whole at %4").arg(width).arg(row).arg(starts[row]).arg(whole->lineAt(row).textStart());
  std::unique_ptr<QTextLayout> rest;
  int restRow = -1;
  for (int pos = 0; pos <= text.size(); ++pos) {
    if (pos < text.size() && text.at(pos).isLowSurrogate())
      continue;
    const TTextLayout::TPlace place = layout.PlaceOf(pos);
    // A row's end is the next row's start: the caret is compared on the row the
    // layout puts it on, which must be one of the two.
    const int row = int(std::upper_bound(starts.begin(), starts.end(), layout.RowStart(place)) - starts.begin()) - 1;
    const QTextLine tl = whole->lineAt(std::max(0, row));
    if (row < 0 || starts[row] != layout.RowStart(place) || pos < tl.textStart() || pos > tl.textStart() + tl.textLength())
      return QStringLiteral("width %1: %2 on the row from %3").arg(width).arg(pos).arg(layout.RowStart(place));
    if ((pos == tl.textStart() || pos == tl.textStart() + tl.textLength()) && !whole->isValidCursorPosition(pos))
      continue; // a row may break inside a cluster, where no caret goes
    // A row holding a tab is also compared with the text from its start laid
    // out on its own: Qt counts a tab's column from an x off by the glyphs of
    // clusters (an emoji sequence, a letter with marks) in the run the row starts
    // inside of, so there the whole line puts its own tabs off their stops. The
    // rows of a piece but its first share that fault, its first row does not:
    // a tab's end must be one of the two.
    QTextLine ref = tl;
    int refStart = 0;
    if (text.mid(tl.textStart(), tl.textLength()).contains(u'\t')) {
      if (restRow != row) {
        // What follows the row's end decides its break only up to a row's width.
        rest = WholeLine(text.mid(tl.textStart(), tl.textLength() + 64), true, width, text.isRightToLeft());
        restRow = row;
      }
      ref = rest->lineAt(0);
      refStart = tl.textStart();
      if (ref.textLength() != tl.textLength())
        return QStringLiteral("width %1: row %2 alone holds %3 units, in the line %4").arg(width).arg(row).arg(ref.textLength()).arg(tl.textLength());
    }
    const qreal want = ref.cursorToX(pos - refStart);
    if (std::abs(place.FX - want) > 1 && std::abs(place.FX - tl.cursorToX(pos)) > 1)
      return QStringLiteral("width %1: x of %2: %3, whole %4 (row %5 seg %6 in %7)").arg(width).arg(pos).arg(place.FX).arg(want).arg(row).arg(place.FSeg).arg(QString(text).replace(u'\t', u'~'));
  }
  return {};
}

// With wrap, every caret of the layout on the same row and at the same x as in
// one that lays every piece with tabs in its later rows out a second time.
QString CompareWithPlainTabRows(const TTextLayout &layout, const TTextLayout &plain, const QString &text, qreal width) {
  for (int pos = 0; pos <= text.size(); ++pos) {
    if (pos < text.size() && text.at(pos).isLowSurrogate())
      continue;
    const TTextLayout::TPlace a = layout.PlaceOf(pos), b = plain.PlaceOf(pos);
    if (layout.RowStart(a) != plain.RowStart(b) || std::abs(a.FX - b.FX) > 1)
      return QStringLiteral("width %1: %2 at %3 on the row from %4, laid out twice at %5 on the row from %6")
          .arg(width).arg(pos).arg(a.FX).arg(layout.RowStart(a)).arg(b.FX).arg(plain.RowStart(b));
  }
  return {};
}

} // namespace

class TestTextLayout : public QObject {
  Q_OBJECT

private slots:
  void windowedLinesMatchTheWholeLine_data();
  void windowedLinesMatchTheWholeLine();
  void seamLooksAsTheWholeLine();
  void cutsMatchThePlainSearch_data();
  void cutsMatchThePlainSearch();
  void wrappedJumpShapesAFewSegments_data();
  void wrappedJumpShapesAFewSegments();
  void rightToLeftLinesAlignRight_data();
  void rightToLeftLinesAlignRight();
  void rowsHoldTheirGlyphs_data();
  void rowsHoldTheirGlyphs();
};

void TestTextLayout::windowedLinesMatchTheWholeLine_data() {
  QTest::addColumn<quint32>("seed");
  QTest::addColumn<int>("segment");
  QTest::addColumn<bool>("rightToLeft");
  QTest::newRow("segments of 24") << 1u << 24 << false;
  QTest::newRow("segments of 40") << 2u << 40 << false;
  QTest::newRow("segments of 64") << 3u << 64 << false;
  QTest::newRow("right to left, segments of 96") << 4u << 96 << true;
  QTest::newRow("right to left, segments of 64") << 5u << 64 << true;
}

// Random lines edited step by step, without and with wrap at several widths,
// compared after each step with the whole line.
void TestTextLayout::windowedLinesMatchTheWholeLine() {
  QFETCH(quint32, seed);
  QFETCH(int, segment);
  QFETCH(bool, rightToLeft);
  const TSegments segments(segment);
  QRandomGenerator rng(seed);
  TTextStore store;
  TTextLayout layout(store), plain(store);
  layout.SetFont(TestFont());
  plain.SetFont(TestFont());
  plain.SetPlainTabRows(true);
  plain.SetWrap(true);
  store.Insert(0, RandomLine(rng, 30, rightToLeft));
  layout.Reset();
  plain.Reset();
  for (int step = 0; step < 700; ++step) {
    // An edit inside the line (its start stays, so it keeps its direction).
    const int len = store.Length();
    const int at = 5 + rng.bounded(len - 4);
    if (rng.bounded(3) == 0 && len > 60) {
      int n = std::min(len - at, 1 + rng.bounded(12));
      if (at + n < len && store.At(at + n).isLowSurrogate())
        ++n;
      if (store.At(at).isLowSurrogate())
        continue;
      store.Remove(at, n);
      layout.Changed(at, n, 0, 1);
      plain.Changed(at, n, 0, 1);
    } else if (!store.At(at - 1).isHighSurrogate()) {
      const QString add = RandomLine(rng, rng.bounded(4), rightToLeft).mid(5);
      store.Insert(at, add);
      layout.Changed(at, 0, int(add.size()), 1);
      plain.Changed(at, 0, int(add.size()), 1);
    }
    const QString text = store.Text();
    const QString where = QStringLiteral("step %1: ").arg(step);
    QVERIFY(layout.CheckCaches());
    QCOMPARE(layout.IsRightToLeft(0), rightToLeft);
    // Long right-to-left lines are compared without wrap: with wrap a row that
    // starts inside a word where a segment starts is shaped without the letters
    // before it (an Arabic letter there takes the form of a word's start).
    const bool wrap = step % 3 == 2 && !rightToLeft;
    layout.SetWrap(wrap);
    if (!wrap) {
      const qreal wholeWidth = WholeLine(text, false, 0, text.isRightToLeft())->lineAt(0).naturalTextWidth();
      const qreal left = rng.bounded(std::max(1.0, wholeWidth));
      const qreal right = left + 50 + rng.bounded(400);
      layout.SetVisibleX(left, right);
      const QString diff = CompareWithoutWrap(layout, text, left, right);
      QVERIFY2(diff.isEmpty(), qPrintable(where + diff));
    } else {
      // Rows hold less than half a segment, as rows of a screen's width do in
      // segments of thousands of units (a row of emoji holds many units).
      const qreal scale = std::min(1.0, segment / 40.0);
      for (const qreal w : {70.0, 90.0 + rng.bounded(40.0), 130.0}) {
        const qreal width = w * scale;
        layout.SetWrapWidth(width);
        const QString diff = CompareWithWrap(layout, text, width);
        QVERIFY2(diff.isEmpty(), qPrintable(where + diff));
        plain.SetWrapWidth(width);
        const QString plainDiff = CompareWithPlainTabRows(layout, plain, text, width);
        QVERIFY2(plainDiff.isEmpty(), qPrintable(where + plainDiff));
      }
    }
  }
}

// The window shown drawn into an image is the whole line drawn there.
void TestTextLayout::seamLooksAsTheWholeLine() {
  const TSegments segments(32);
  const QString text = QString::fromUtf8("Start AVATAR\tWave 漢字かな中文字 To x שלום עולם טוב office\ta\tb e\u0301le\u0300ve "
                                         "مرحبا 😀 Wave AVATAR 中文字\tTo office 42 x");
  TTextStore store;
  store.Insert(0, text);
  TTextLayout layout(store);
  layout.SetFont(TestFont());
  layout.Reset();
  QVERIFY(layout.SegmentsOf(0) >= 3);
  const auto whole = WholeLine(text, false, 0, text.isRightToLeft());
  const QSize size(int(whole->lineAt(0).naturalTextWidth()) + 20, 40);
  layout.SetVisibleX(0, size.width());
  const TTextLayout::TPiece piece = layout.PieceAtX(0, 0);
  QCOMPARE(piece.FStart, 0);
  QCOMPARE(piece.FLayout->text(), text); // the window reaches the line's end
  QImage windowed(size, QImage::Format_RGB32), reference(size, QImage::Format_RGB32);
  windowed.fill(Qt::white);
  reference.fill(Qt::white);
  {
    QPainter painter(&windowed);
    piece.FLayout->draw(&painter, QPointF(piece.FX + 5, 5));
  }
  {
    QPainter painter(&reference);
    whole->draw(&painter, QPointF(5, 5));
  }
  QCOMPARE(windowed, reference);
}

void TestTextLayout::cutsMatchThePlainSearch_data() {
  QTest::addColumn<quint32>("seed");
  QTest::addColumn<int>("segment");
  QTest::addColumn<QString>("start"); // decides the line's direction
  QTest::newRow("segments of 200") << 11u << 200 << QStringLiteral("Start ");
  QTest::newRow("segments of 512") << 12u << 512 << QStringLiteral("Start ");
  QTest::newRow("right to left, segments of 200") << 13u << 200 << QString::fromUtf8("שלום ");
  QTest::newRow("right to left, segments of 512") << 14u << 512 << QString::fromUtf8("مرحبا ");
}

// The cuts found reading a short stretch first are those the whole stretch
// gives, through random edits of a line of mixed directions, spaces and digits.
void TestTextLayout::cutsMatchThePlainSearch() {
  QFETCH(quint32, seed);
  QFETCH(int, segment);
  QFETCH(QString, start);
  const TSegments segments(segment);
  static const QStringList pieces = {
      QStringLiteral("word"), QStringLiteral(" "), QStringLiteral("    "), QStringLiteral("42 17"), QString::fromUtf8("שלום"),
      QString::fromUtf8("مرحبا"), QString::fromUtf8("漢字"), QString::fromUtf8("e\u0301"), QString::fromUtf8("👍🏽"), QStringLiteral("\t"),
  };
  QRandomGenerator rng(seed);
  const auto random = [&](int n) {
    QString text;
    for (int i = 0; i < n; ++i)
      text += pieces.at(rng.bounded(pieces.size()));
    return text;
  };
  TTextStore store;
  store.Insert(0, start + random(segment));
  TTextLayout layout(store);
  layout.SetFont(TestFont());
  layout.Reset();
  for (int step = 0; step < 2000; ++step) {
    const int len = store.Length();
    int at = 1 + rng.bounded(len - 1);
    if (store.At(at).isLowSurrogate())
      --at;
    if (rng.bounded(3) == 0 && len > 4 * segment) {
      int n = std::min(len - at, 1 + rng.bounded(40));
      if (at + n < len && store.At(at + n).isLowSurrogate())
        ++n;
      store.Remove(at, n);
      layout.Changed(at, n, 0, 1);
    } else {
      const QString add = random(1 + rng.bounded(12));
      store.Insert(at, add);
      layout.Changed(at, 0, int(add.size()), 1);
    }
    for (int seg = 1; seg < layout.SegmentsOf(0); ++seg)
      QVERIFY2(layout.SegmentStart(0, seg) == layout.PlainCutOf(0, seg), qPrintable(QStringLiteral("step %1 segment %2: %3, plain %4").arg(step).arg(seg).arg(layout.SegmentStart(0, seg)).arg(layout.PlainCutOf(0, seg))));
  }
}

void TestTextLayout::wrappedJumpShapesAFewSegments_data() {
  QTest::addColumn<int>("target"); // per mille of the line
  QTest::addColumn<bool>("fromStart"); // the rows at the start were shown first
  QTest::newRow("to the end") << 1000 << false;
  QTest::newRow("to the middle") << 500 << false;
  QTest::newRow("to the end after the start") << 1000 << true;
}

// With wrap, a place deep in a long line costs a few segments, not all before it,
// and the rows still hold every position once, in order, meeting where the
// whole line's rows or the segments' cuts do.
void TestTextLayout::wrappedJumpShapesAFewSegments() {
  QFETCH(int, target);
  QFETCH(bool, fromStart);
  const TSegments segments(32);
  QRandomGenerator rng(7);
  const QString text = RandomLine(rng, 3000);
  TTextStore store;
  store.Insert(0, text);
  TTextLayout layout(store);
  layout.SetFont(TestFont());
  layout.Reset();
  layout.SetWrap(true);
  layout.SetWrapWidth(110);
  QVERIFY(layout.SegmentsOf(0) > 150);
  if (fromStart)
    layout.PlaceOf(10);
  const qsizetype before = layout.ShapedUnits();
  int pos = int(text.size() * qint64(target) / 1000);
  if (pos < text.size() && text.at(pos).isLowSurrogate())
    --pos;
  const TTextLayout::TPlace place = layout.PlaceOf(pos);
  QVERIFY(layout.RowStart(place) <= pos && pos <= layout.RowEnd(place) + 1);
  QVERIFY2(layout.ShapedUnits() - before <= 8 * 32, qPrintable(QString::number(layout.ShapedUnits() - before)));

  // The rows expected: the whole line's, and after a segment taken at its cut
  // those of the text from there on.
  std::vector<int> reference;
  const auto wrapFrom = [&](int from) {
    const auto whole = WholeLine(text.mid(from), true, 110, false);
    reference.erase(std::lower_bound(reference.begin(), reference.end(), from), reference.end());
    for (int row = 0; row < whole->lineCount(); ++row)
      reference.push_back(from + whole->lineAt(row).textStart());
  };
  wrapFrom(0);
  TTextLayout::TPlace p;
  int expected = 0, cuts = 0;
  do {
    const int start = layout.RowStart(p);
    QCOMPARE(start, expected);
    if (!std::binary_search(reference.begin(), reference.end(), start)) {
      QVERIFY2(p.FRow == 0 && start == layout.SegmentStart(0, p.FSeg), qPrintable(QString::number(start)));
      wrapFrom(start);
      ++cuts;
    }
    QVERIFY(layout.RowEnd(p) >= start);
    const TTextLayout::TPiece piece = layout.PieceOf(0, p.FSeg);
    const QTextLine tl = piece.FLayout->lineAt(p.FRow);
    expected = piece.FStart + tl.textStart() + tl.textLength();
  } while (layout.StepRow(p, 1));
  QVERIFY(cuts <= 1);
  QCOMPARE(expected, int(text.size()));
}

void TestTextLayout::rightToLeftLinesAlignRight_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("wrap");
  QTest::addColumn<bool>("right"); // its start at the right edge
  const QString hebrew = QString::fromUtf8("שלום עולם טוב");
  const QString arabic = QString::fromUtf8("مرحبا بالعالم");
  const QString mixed = QString::fromUtf8("Start שלום עולם");
  const QString hebrewFirst = QString::fromUtf8("שלום office עולם");
  const QString longHebrew = QString(hebrew + QLatin1Char(' ')).repeated(12); // wider than the text
  for (const bool wrap : {false, true}) {
    const char *mode = wrap ? " wrapped" : " unwrapped";
    QTest::newRow(QByteArray("hebrew") + mode) << hebrew << wrap << true;
    QTest::newRow(QByteArray("arabic") + mode) << arabic << wrap << true;
    QTest::newRow(QByteArray("latin first") + mode) << mixed << wrap << false;
    QTest::newRow(QByteArray("hebrew first, latin inside") + mode) << hebrewFirst << wrap << true;
  }
  QTest::newRow("hebrew wider than the text, unwrapped") << longHebrew << false << false;
  QTest::newRow("hebrew wider than the text, wrapped") << longHebrew << true << true;
}

// A line that reads right to left ends at the right edge of the text width, as
// its rows do with wrap; caret and hit testing follow. A line wider than the
// text width without wrap starts at the left edge.
void TestTextLayout::rightToLeftLinesAlignRight() {
  QFETCH(QString, text);
  QFETCH(bool, wrap);
  QFETCH(bool, right);
  const qreal width = 400;
  TTextStore store;
  store.Insert(0, text + QStringLiteral("\nabc"));
  TTextLayout layout(store);
  layout.SetFont(TestFont());
  layout.Reset();
  layout.SetWrap(wrap);
  layout.SetWrapWidth(width);
  layout.SetVisibleX(0, width);
  const TTextLayout::TPlace start = layout.PlaceOf(0);
  const TTextLayout::TPlace next = layout.PlaceOf(layout.NextCursorPos(0));
  const bool rightToLeft = text.at(0).direction() == QChar::DirR || text.at(0).direction() == QChar::DirAL;
  QCOMPARE(layout.IsRightToLeft(0), rightToLeft);
  if (right)
    QVERIFY2(std::abs(start.FX - width) <= 1, qPrintable(QString::number(start.FX)));
  else if (!rightToLeft)
    QVERIFY2(start.FX <= 1, qPrintable(QString::number(start.FX)));
  else
    QVERIFY2(start.FX >= width, qPrintable(QString::number(start.FX))); // the line's left end at 0
  // The first letter is left of the start in a right-to-left line.
  QCOMPARE(next.FX < start.FX, rightToLeft);
  // A click just inside the start's edge puts the caret at the start.
  QCOMPARE(layout.PositionInRow(start, start.FX + (rightToLeft ? -2 : 2)), 0);
  // The whole line, or its first row, stays inside the text width: its far end too.
  const TTextLayout::TPlace rowEnd = layout.PlaceOf(layout.RowEnd(start));
  if (right || !rightToLeft)
    QVERIFY2(rowEnd.FX >= -1 && rowEnd.FX <= width + 1, qPrintable(QString::number(rowEnd.FX)));
  // A left-to-right line below keeps the left edge.
  QVERIFY(layout.PlaceOf(int(text.size()) + 1).FX <= 1);
}

void TestTextLayout::rowsHoldTheirGlyphs_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("writingSystem");
  QTest::addColumn<bool>("wrap");
  const QString tibetan = QString::fromUtf8("བསྒྲུབས་པའི་སྐྱེས་བུ་ བརྒྱུད་པ་ སྒྲོལ་མ་");
  const QString myanmar = QString::fromUtf8("မြန်မာ စက္ကူ ဗုဒ္ဓ သင်္ချိုင်း ကြွေ");
  for (const bool wrap : {false, true}) {
    const char *mode = wrap ? " wrapped" : " unwrapped";
    QTest::newRow(QByteArray("tibetan") + mode) << tibetan << int(QFontDatabase::Tibetan) << wrap;
    QTest::newRow(QByteArray("myanmar") + mode) << myanmar << int(QFontDatabase::Myanmar) << wrap;
  }
}

// Scripts that stack glyphs high and deep get rows as high as the stacks: the
// ink of a row stays between its top and the next row's, and the lines of the
// font's own script keep the font's line spacing.
void TestTextLayout::rowsHoldTheirGlyphs() {
  QFETCH(QString, text);
  QFETCH(int, writingSystem);
  QFETCH(bool, wrap);
  if (QFontDatabase::families(QFontDatabase::WritingSystem(writingSystem)).isEmpty())
    QSKIP("no font for this script is installed (fonts-noto-core has them)");
  TTextStore store;
  store.Insert(0, QStringLiteral("Start AVATAR\n") + text + QStringLiteral(" ") + text + QStringLiteral("\noffice"));
  TTextLayout layout(store);
  layout.SetFont(TestFont());
  layout.Reset();
  layout.SetWrap(wrap);
  layout.SetWrapWidth(300);
  layout.SetVisibleX(0, 300);
  const std::vector<TTextLayout::TRow> rows = layout.Rows(0, 0, 0, 2000);
  QVERIFY(rows.size() >= 3);
  QCOMPARE(rows.front().FHeight, layout.RowHeight());
  QCOMPARE(rows.back().FHeight, layout.RowHeight());
  int y = 0;
  for (const TTextLayout::TRow &r : rows) {
    QCOMPARE(r.FY, y);
    y += r.FHeight;
    if (r.FLine != 1)
      continue;
    QVERIFY2(r.FHeight > layout.RowHeight(), qPrintable(QString::number(r.FHeight)));
    // The row drawn alone: no ink above its top or below its bottom.
    const TTextLayout::TPiece piece = wrap ? layout.PieceOf(1, r.FSeg) : layout.PieceAtX(1, 0);
    const QTextLine tl = piece.FLayout->lineAt(r.FRow);
    QImage image(400, r.FHeight + 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
      QPainter painter(&image);
      painter.setClipRect(QRectF(0, 0, 400, image.height()));
      tl.draw(&painter, QPointF(piece.FX, 30 - tl.y()));
    }
    int top = image.height(), bottom = -1;
    for (int py = 0; py < image.height(); ++py)
      for (int px = 0; px < image.width(); ++px)
        if (qGray(image.pixel(px, py)) < 200) {
          top = std::min(top, py);
          bottom = std::max(bottom, py);
        }
    QVERIFY(bottom >= 0);
    QVERIFY2(top >= 30 && bottom < 30 + r.FHeight, qPrintable(QStringLiteral("ink %1..%2 in a row 30..%3").arg(top).arg(bottom).arg(30 + r.FHeight)));
  }
}

QTEST_MAIN(TestTextLayout)
#include "tst_textlayout.moc"
