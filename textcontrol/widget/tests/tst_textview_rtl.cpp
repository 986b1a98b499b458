// Lines that read right to left in the view: they end at the right edge of the
// text, the caret at their start shows there without scrolling, and a click
// there puts the caret at their start.
#include <QScrollBar>
#include <QTest>

#include "TextView.h"

class TestTextViewRightToLeft : public QObject {
  Q_OBJECT

private slots:
  void startShowsAtTheRightEdge_data();
  void startShowsAtTheRightEdge();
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

QTEST_MAIN(TestTextViewRightToLeft)
#include "tst_textview_rtl.moc"
