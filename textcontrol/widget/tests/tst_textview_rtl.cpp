// Lines that read right to left in the view: they end at the right edge of the
// text, the caret at their start shows there without scrolling, and a click
// there puts the caret at their start. A line too long for the view lies from
// the left edge to its width, its start at its right end, as one laid out whole.
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>

#include "TextView.h"

class TestTextViewRightToLeft : public QObject {
  Q_OBJECT

private slots:
  void startShowsAtTheRightEdge_data();
  void startShowsAtTheRightEdge();
  void longLineStartsAtItsRightEnd_data();
  void longLineStartsAtItsRightEnd();
};

void TestTextViewRightToLeft::startShowsAtTheRightEdge_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("wrap");
  QTest::addColumn<bool>("right");
  for (const bool wrap : {false, true}) {
    const char *mode = wrap ? " wrapped" : " unwrapped";
    QTest::newRow(QByteArray("hebrew") + mode) << QString::fromUtf8("שלום עולם") << wrap << true;
    QTest::newRow(QByteArray("arabic") + mode) << QString::fromUtf8("مرحبا بالعالم") << wrap << true;
    QTest::newRow(QByteArray("latin first") + mode) << QString::fromUtf8("Start שלום") << wrap << false;
  }
}

void TestTextViewRightToLeft::startShowsAtTheRightEdge() {
  QFETCH(QString, text);
  QFETCH(bool, wrap);
  QFETCH(bool, right);
  TTextView view;
  view.resize(400, 300);
  view.show();
  view.setFocus();
  view.setWordWrap(wrap);
  view.setPlainText(text + QStringLiteral("\nabc"));
  view.setCaret(0);
  view.ensureCursorVisible();
  QCOMPARE(view.horizontalScrollBar()->value(), 0);
  const QRect caret = view.cursorRect();
  const int viewportWidth = view.viewport()->width();
  if (right)
    QVERIFY2(caret.x() > viewportWidth - 10 && caret.x() < viewportWidth, qPrintable(QString::number(caret.x())));
  else
    QVERIFY2(caret.x() < 10, qPrintable(QString::number(caret.x())));
  // The line below, left to right, starts at the left edge.
  QVERIFY(view.positionRect(int(text.size()) + 1).x() < 10);
  // A click just inside the line's start.
  view.setCaret(3);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(caret.x() + (right ? -2 : 2), caret.center().y()));
  QCOMPARE(view.position(), 0);
}

void TestTextViewRightToLeft::longLineStartsAtItsRightEnd_data() {
  QTest::addColumn<QString>("words");
  QTest::addColumn<int>("segment"); // units a segment holds
  const QString hebrew = QString::fromUtf8("שלום עולם טוב ");
  const QString arabic = QString::fromUtf8("مرحبا بالعالم الجميل ");
  const QString mixed = QString::fromUtf8("שָׁלוֹם office 42 עולם\tטוב 2024 مرحبا ");
  QTest::newRow("hebrew") << hebrew << 4096;
  QTest::newRow("arabic") << arabic << 4096;
  QTest::newRow("hebrew, latin, digits, marks, tabs") << mixed << 4096;
  QTest::newRow("hebrew, small segments") << hebrew << 200;
  QTest::newRow("mixed, small segments") << mixed << 200;
}

// Without wrap, a line that reads right to left and is longer than a segment:
// its start is at the right end of the horizontal scroll range, its end at the
// left edge; Home and End, a click and the scroll bar agree.
void TestTextViewRightToLeft::longLineStartsAtItsRightEnd() {
  QFETCH(QString, words);
  QFETCH(int, segment);
  const int oldSegment = TTextView::SetSegmentChars(segment);
  const auto restore = qScopeGuard([&] { TTextView::SetSegmentChars(oldSegment); });
  const QString line = words.repeated(3 * 4096 / int(words.size()) + 1);
  TTextView view;
  view.resize(400, 300);
  view.show();
  view.setFocus();
  view.setPlainText(line + QStringLiteral("\nabc"));
  QCoreApplication::processEvents();
  QScrollBar *h = view.horizontalScrollBar();
  const int width = view.viewport()->width();
  const auto inView = [&](int x) { return x >= 0 && x <= width; };
  // The caret at the start: scrolled to the right end of the range.
  view.setCaret(0);
  view.ensureCursorVisible();
  QCoreApplication::processEvents();
  QVERIFY(h->maximum() > 10 * width);
  QCOMPARE(h->value(), h->maximum());
  QVERIFY2(view.cursorRect().x() > width - 20 && inView(view.cursorRect().x()), qPrintable(QString::number(view.cursorRect().x())));
  // End: the line's end at the left edge.
  QTest::keyClick(&view, Qt::Key_End);
  QCOMPARE(view.position(), int(line.size()));
  QCOMPARE(h->value(), 0);
  QVERIFY2(view.cursorRect().x() < 20 && inView(view.cursorRect().x()), qPrintable(QString::number(view.cursorRect().x())));
  // Further into the line is further left: a third of it is right of two thirds.
  const int third = int(line.size()) / 3;
  const int x1 = view.positionRect(third).x() + h->value(), x2 = view.positionRect(2 * third).x() + h->value();
  QVERIFY2(x1 > x2 + width, qPrintable(QStringLiteral("%1 %2").arg(x1).arg(x2)));
  // Home: back to the start, at the right end.
  QTest::keyClick(&view, Qt::Key_Home);
  QCOMPARE(view.position(), 0);
  QCOMPARE(h->value(), h->maximum());
  const QRect start = view.cursorRect();
  // A click just inside the start, and one in the middle of what shows.
  view.setCaret(40);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(start.x() - 2, start.center().y()));
  QCOMPARE(view.position(), 0);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(width / 2, start.center().y()));
  QVERIFY(view.position() > 0);
  QVERIFY2(std::abs(view.cursorRect().x() - width / 2) <= 12, qPrintable(QString::number(view.cursorRect().x())));
  // Scrolled from the end's left edge to the start by the scroll bar: the text
  // shows to the right end of the range, where the line starts.
  h->setValue(0);
  QCoreApplication::processEvents();
  h->setValue(h->maximum());
  QCoreApplication::processEvents();
  QVERIFY2(inView(view.positionRect(0).x()) && view.positionRect(0).x() > width - 20, qPrintable(QString::number(view.positionRect(0).x())));
  QVERIFY(view.positionAt(QPoint(width - 12, start.center().y())) < 20);
  QVERIFY(view.CheckCaches());
}

QTEST_MAIN(TestTextViewRightToLeft)
#include "tst_textview_rtl.moc"
