/*
 * Checks text drawing that follows Windows DrawText flags, first in its parts and then as pixels.
 * The parts are the mirroring of flags for right-to-left use, the QTextOption made from the flags,
 * and the clean-up of line breaks and tabs. The pixel tests paint black text on a white image and
 * measure where the ink lies. They compare positions with wide bands or with a second drawing,
 * because the system font, and with it the exact glyph shapes, differs between machines.
 */
#include "TextDraw.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QTest>

namespace {
// The horizontal extent of the black pixels, or (-1, -1) when there are none.
QPair<int, int> InkColumns(const QImage &image) {
  // One dark pixel is enough for a column, so the inner loop stops there. The limit of 128 ignores
  // the pale edges of smoothed glyphs.
  int first = -1, last = -1;
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height(); ++y)
      if (qGray(image.pixel(x, y)) < 128) {
        if (first < 0)
          first = x;
        last = x;
        break;
      }
  return {first, last};
}

QPair<int, int> InkRows(const QImage &image) {
  int first = -1, last = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128) {
        if (first < 0)
          first = y;
        last = y;
        break;
      }
  return {first, last};
}

QImage Draw(const QString &text, const TRect &r, unsigned flags, int w = 200, int h = 60) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  // The pixel size is fixed because the tests rely on a line of about this height, whatever the
  // screen resolution.
  font.setPixelSize(12);
  p.setFont(font);
  p.setPen(Qt::black);
  DrawText(p, text, r, flags);
  return image;
}
} // namespace

class TstTextDraw : public QObject {
  Q_OBJECT
private slots:
  void biDiFlags_data() {
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<bool>("rtlAlign");
    QTest::addColumn<bool>("rtlReading");
    QTest::addColumn<unsigned>("expected");
    QTest::newRow("ltr left") << 0x44u << false << false << 0x44u;
    QTest::newRow("ltr right") << 0x46u << false << false << 0x46u;
    QTest::newRow("ltr centre") << 0x45u << false << false << 0x45u;
    // Right-to-left alignment swaps left and right in the low bits, 0x44 to 0x46 and back, and
    // leaves centred text alone.
    QTest::newRow("rtl left goes right") << 0x44u << true << false << 0x46u;
    QTest::newRow("rtl right goes left") << 0x46u << true << false << 0x44u;
    QTest::newRow("rtl centre stays") << 0x45u << true << false << 0x45u;
    QTest::newRow("rtl reading") << 0x45u << false << true << 0x20045u;
    // The two switches work independently: alignment turns 0x44 into 0x46, and reading order adds
    // 0x20000, which gives 0x20046.
    QTest::newRow("both") << 0x44u << true << true << 0x20046u;
  }
  void biDiFlags() {
    QFETCH(unsigned, flags);
    QFETCH(bool, rtlAlign);
    QFETCH(bool, rtlReading);
    QFETCH(unsigned, expected);
    QCOMPARE(BiDiTextFlags(flags, rtlAlign, rtlReading), expected);
  }

  void option_data() {
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<int>("horizontal");
    QTest::addColumn<int>("vertical");
    QTest::addColumn<bool>("tabs");
    QTest::addColumn<bool>("rtl");
    QTest::newRow("0x25 single line centred") << 0x25u << int(Qt::AlignHCenter) << int(Qt::AlignVCenter) << false << false;
    // Vertical centring needs the single-line flag 0x20 as well. 0x25 has it, while 0x44 has just
    // the centring bit 4 and stays at the top.
    QTest::newRow("0x44 left, vcentre ignored") << 0x44u << int(Qt::AlignLeft) << int(Qt::AlignTop) << true << false;
    QTest::newRow("0x45 centre") << 0x45u << int(Qt::AlignHCenter) << int(Qt::AlignTop) << true << false;
    QTest::newRow("0x46 right") << 0x46u << int(Qt::AlignRight) << int(Qt::AlignTop) << true << false;
    QTest::newRow("rtl reading keeps alignment") << 0x20044u << int(Qt::AlignLeft) << int(Qt::AlignTop) << true << true;
  }
  void option() {
    QFETCH(unsigned, flags);
    QFETCH(int, horizontal);
    QFETCH(int, vertical);
    QFETCH(bool, tabs);
    QFETCH(bool, rtl);
    const QFontMetrics metrics(QGuiApplication::font());
    const QTextOption option = TextDrawOption(flags, metrics);
    // Qt's horizontal mask includes AlignAbsolute, so that bit is removed here and checked by
    // itself below.
    QCOMPARE(int(option.alignment() & Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute), horizontal);
    // Without AlignAbsolute, Qt would swap left and right for right-to-left text, and flags
    // already mirrored by BiDiTextFlags would be turned back.
    QVERIFY(option.alignment() & Qt::AlignAbsolute);
    QCOMPARE(int(option.alignment() & Qt::AlignVertical_Mask), vertical);
    QCOMPARE(option.tabStopDistance() > 0, tabs);
    if (tabs)
      QCOMPARE(option.tabStopDistance(), 8.0 * metrics.averageCharWidth());
    QCOMPARE(option.textDirection(), rtl ? Qt::RightToLeft : Qt::LeftToRight);
    QCOMPARE(option.wrapMode(), QTextOption::NoWrap);
  }

  void text_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<QString>("expected");
    // CR LF counts as one break and gives one blank, not two; a lone CR or LF gives one as well.
    QTest::newRow("single line joins lines") << "a\r\nb\nc\rd" << 0x25u << "a b c d";
    QTest::newRow("multi line keeps breaks") << "a\r\nb\rc" << 0x44u << "a\nb\nc";
    QTest::newRow("tab kept when expanded") << "a\tb" << 0x44u << "a\tb";
    QTest::newRow("tab not expanded") << "a\tb" << 0x25u << "a b";
  }
  void text() {
    QFETCH(QString, text);
    QFETCH(unsigned, flags);
    QFETCH(QString, expected);
    QCOMPARE(TextDrawText(text, flags), expected);
  }

  void horizontalPlacement_data() {
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<int>("region"); // 0 left third, 1 middle, 2 right third
    QTest::newRow("left") << 0x44u << 0;
    QTest::newRow("centre") << 0x45u << 1;
    QTest::newRow("right") << 0x46u << 2;
    QTest::newRow("single line centre") << 0x25u << 1;
  }
  void horizontalPlacement() {
    QFETCH(unsigned, flags);
    QFETCH(int, region);
    const QImage image = Draw(QStringLiteral("WW"), TRect{20, 10, 170, 40}, flags);
    const auto [first, last] = InkColumns(image);
    // The right edge is exclusive: 170 is the first column outside the rectangle.
    QVERIFY(first >= 20 && last < 170);
    const int middle = (first + last) / 2;
    // The rectangle is 150 wide from 20, so its thirds end at 70 and 120. Text centred in it has
    // its middle near 95, which is region 1.
    QCOMPARE(middle < 70 ? 0 : middle < 120 ? 1 : 2, region);
  }

  void verticalCentringOnlyOnSingleLine() {
    const TRect r{0, 0, 200, 60};
    const auto centred = InkRows(Draw(QStringLiteral("W"), r, 0x25u));
    const auto top = InkRows(Draw(QStringLiteral("W"), r, 0x45u));
    QVERIFY(top.first < 15);
    // Centred text lies around row 30 of 60, so its ink must stay between 15 and 45. The same
    // letter without the single-line flag starts above row 15.
    QVERIFY(centred.first > 15);
    QVERIFY(centred.second < 45);
  }

  // Without DT_SINGLELINE the second line lies below a one-line band and is cut off.
  void clippedToTheRectangle() {
    // The band is 16 rows high, enough for one line of the 12-pixel font but not for a second.
    const QImage oneLine = Draw(QStringLiteral("W"), TRect{0, 10, 200, 26}, 0x44u);
    const QImage twoLines = Draw(QStringLiteral("W\nW"), TRect{0, 10, 200, 26}, 0x44u);
    // Equal images prove that no pixel of the second line was drawn, even below the rectangle.
    QCOMPARE(twoLines, oneLine);
    const auto rows = InkRows(twoLines);
    QVERIFY(rows.first >= 10 && rows.second < 26);
  }

  void tabIsExpanded() {
    const auto spaced = InkColumns(Draw(QStringLiteral("a b"), TRect{0, 0, 200, 30}, 0x44u));
    const auto tabbed = InkColumns(Draw(QStringLiteral("a\tb"), TRect{0, 0, 200, 30}, 0x44u));
    // Both strings have the same letters, so the difference comes from the gap: a tab reaches to a
    // stop eight average character widths from the left, a blank takes one narrow step.
    QVERIFY(tabbed.second > spaced.second + 10);
  }
};

QTEST_MAIN(TstTextDraw)
#include "tst_textdraw.moc"
