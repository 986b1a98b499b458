/*
 * Checks TImagePanel mostly by rendering it with grab and examining the pixels, and checks
 * defaults, caption flags and auto-size through its getters. The caption tests put black text on a
 * plain white picture or fill, so whatever InkOf finds against white must be text, and its bounds
 * tell where the caption was drawn. Auto-size is followed through the resize events that
 * TResizeLog collects. Most panels are never shown, since grab also renders hidden widgets.
 */
#include "ImagePanel.h"
#include "PictureHelpers.h"

#include <QResizeEvent>

namespace {
// Keeps the size from every resize event in order of arrival, so a test can see steps that the
// final size would hide.
class TResizeLog : public QObject {
public:
  QList<QSize> FSizes;

protected:
  bool eventFilter(QObject *, QEvent *Event) override {
    if (Event->type() == QEvent::Resize)
      FSizes << static_cast<QResizeEvent *>(Event)->size();
    // False lets the event travel on to the watched panel, which must still handle its own
    // resizing.
    return false;
  }
};

// Bounds are inclusive, and -1 means that no pixel was found. All four are set together, so
// testing Left is enough.
struct TInk {
  int Left = -1, Right = -1, Top = -1, Bottom = -1;
  bool Any() const { return Left >= 0; }
};

// Where pixels differ from the background colour.
TInk InkOf(const QImage &Image, const QColor &Background) {
  TInk ink;
  for (int y = 0; y < Image.height(); ++y)
    for (int x = 0; x < Image.width(); ++x)
      if (Image.pixelColor(x, y) != Background) {
        // Rows run downwards, so the first hit fixes Top and the latest hit is Bottom, while Left
        // and Right must be compared because x restarts in each row. Hits at (5, 2) and (3, 4)
        // give Left 3, Right 5, Top 2 and Bottom 4.
        if (ink.Left < 0 || x < ink.Left) ink.Left = x;
        ink.Right = std::max(ink.Right, x);
        if (ink.Top < 0) ink.Top = y;
        ink.Bottom = y;
      }
  return ink;
}

// Fixes the text colour, so that the result does not depend on the palette of the desktop theme.
void BlackText(QWidget &W) {
  QPalette pal = W.palette();
  pal.setColor(QPalette::WindowText, Qt::black);
  W.setPalette(pal);
}
} // namespace

class TstImagePanel : public QObject {
  Q_OBJECT
private slots:
  void construction() {
    TImagePanel panel;
    QCOMPARE(panel.Width(), 185);
    QCOMPARE(panel.Height(), 41);
    QCOMPARE(panel.Alignment(), taCenter);
    QCOMPARE(panel.Color(), clBtnFace);
    QCOMPARE(panel.BevelOuter(), bvRaised);
    QCOMPARE(panel.BevelWidth(), 1);
    QVERIFY(panel.Caption().isEmpty());
    QVERIFY(panel.Picture()->Empty());
    QVERIFY(!panel.AutoSize());
    QVERIFY(!panel.Transparent());
  }

  void captionFlags_data() {
    QTest::addColumn<int>("alignment");
    QTest::addColumn<unsigned>("flags");
    // The three values share 0x44 and differ only in the two lowest bits: 0 for left, 2 for right,
    // 1 for centre.
    QTest::newRow("left") << int(taLeftJustify) << 0x44u;
    QTest::newRow("right") << int(taRightJustify) << 0x46u;
    QTest::newRow("centre") << int(taCenter) << 0x45u;
  }
  void captionFlags() {
    QFETCH(int, alignment);
    QFETCH(unsigned, flags);
    QCOMPARE(TImagePanel::CaptionFlags(TAlignment(alignment)), flags);
  }

  // Without a picture the whole client area is the control colour; no bevel shows.
  void colourFill() {
    TImagePanel panel;
    // The colour value holds red in its lowest byte and blue in the third, so 0x00204080 is red
    // 0x80, green 0x40, blue 0x20, as in the QColor below.
    panel.SetColor(0x00204080);
    const QImage image = panel.grab().toImage();
    QVERIFY(!InkOf(image, QColor(0x80, 0x40, 0x20)).Any());
  }

  void pictureStretched() {
    TImagePanel panel;
    panel.SetPicture(*SolidPicture(Qt::green, 4, 4));
    const QImage image = panel.grab().toImage();
    // A 4 by 4 picture must cover all 185 by 41 pixels; the panel itself keeps its size because
    // auto-size is off.
    QVERIFY(!InkOf(image, Qt::green).Any());
    QCOMPARE(panel.size(), QSize(185, 41));
    // An empty picture brings the fill back at once.
    panel.SetPicture(TPicture());
    QVERIFY(panel.Picture()->Empty());
    QCOMPARE(panel.grab().toImage().pixelColor(3, 3), panel.palette().color(QPalette::Button));
  }

  void emptyCaptionDrawsNothing() {
    TImagePanel panel;
    panel.SetPicture(*SolidPicture(Qt::white));
    BlackText(panel);
    QVERIFY(!InkOf(panel.grab().toImage(), Qt::white).Any());
  }

  void alignment_data() {
    QTest::addColumn<int>("alignment");
    QTest::addColumn<int>("region");
    QTest::newRow("left") << int(taLeftJustify) << 0;
    QTest::newRow("centre") << int(taCenter) << 1;
    QTest::newRow("right") << int(taRightJustify) << 2;
  }
  void alignment() {
    QFETCH(int, alignment);
    QFETCH(int, region);
    TImagePanel panel;
    panel.SetBounds(0, 0, 180, 40);
    panel.SetPicture(*SolidPicture(Qt::white));
    BlackText(panel);
    panel.SetCaption(QStringLiteral("WW"));
    panel.SetAlignment(TAlignment(alignment));
    const TInk ink = InkOf(panel.grab().toImage(), Qt::white);
    QVERIFY(ink.Any());
    const int middle = (ink.Left + ink.Right) / 2;
    // The width of 180 is split into thirds. Ink from 80 to 99 has its middle at 89, which is
    // region 1, the centre.
    QCOMPARE(middle < 60 ? 0 : middle < 120 ? 1 : 2, region);
    // In the band one text line high, centred vertically.
    const TRect band = TCustomPanel::CaptionBand(panel.ClientRect(), QFontMetrics(panel.font()).height());
    // The band's Bottom lies just past its last row while ink.Bottom is the last inked row, hence
    // the strict comparison.
    QVERIFY(ink.Top >= band.Top && ink.Bottom < band.Bottom);
  }

  // Only the first line fits the band; the rest is clipped.
  void multiLineCaptionShowsFirstLine() {
    TImagePanel one, two;
    for (TImagePanel *p : {&one, &two}) {
      p->SetBounds(0, 0, 180, 60);
      p->SetPicture(*SolidPicture(Qt::white));
      BlackText(*p);
    }
    one.SetCaption(QStringLiteral("WW"));
    two.SetCaption(QStringLiteral("WW\nWW"));
    // Comparing whole images proves that the second line leaves no pixel behind and does not shift
    // the first.
    QCOMPARE(two.grab().toImage(), one.grab().toImage());
  }

  void tabIsExpanded() {
    TImagePanel spaced, tabbed;
    for (TImagePanel *p : {&spaced, &tabbed}) {
      p->SetBounds(0, 0, 180, 40);
      p->SetPicture(*SolidPicture(Qt::white));
      p->SetAlignment(taLeftJustify);
      BlackText(*p);
    }
    spaced.SetCaption(QStringLiteral("a b"));
    tabbed.SetCaption(QStringLiteral("a\tb"));
    // The margin of 10 pixels rules out a tab that is drawn merely as wide as a space.
    QVERIFY(InkOf(tabbed.grab().toImage(), Qt::white).Right > InkOf(spaced.grab().toImage(), Qt::white).Right + 10);
  }

  // Over the fill the caption sits on a solid background of the control colour.
  void captionOverFill() {
    TImagePanel panel;
    panel.SetColor(0x00FFFFFF);
    BlackText(panel);
    panel.SetCaption(QStringLiteral("W"));
    const TInk ink = InkOf(panel.grab().toImage(), Qt::white);
    QVERIFY(ink.Any());
  }

  void autoSizeWidthFirst() {
    QWidget top;
    auto *panel = new TImagePanel(&top);
    // Both sides differ from the 40 by 30 picture, so width and height each have to change and
    // each leaves an entry in the log.
    panel->SetBounds(10, 10, 110, 109);
    top.show();
    QVERIFY(QTest::qWaitForWindowExposed(&top));
    TResizeLog log;
    // Installed only after the window is up, so that the sizes set before are not logged.
    panel->installEventFilter(&log);
    panel->SetPicture(*SolidPicture(Qt::red, 40, 30));
    panel->SetAutoSize(true);
    QTRY_COMPARE(panel->size(), QSize(40, 30));
    // The width changes while the height is still 109, and the height follows in a second step.
    QCOMPARE(log.FSizes, (QList<QSize>{QSize(40, 109), QSize(40, 30)}));
    panel->removeEventFilter(&log);
    // Without a picture the size stays.
    panel->SetPicture(TPicture());
    (void)panel->grab();
    QCOMPARE(panel->size(), QSize(40, 30));
  }

  void transparentFlagReachesTheGraphic() {
    TImagePanel panel;
    panel.SetPicture(*SolidPicture(Qt::red));
    // The flag is read from the graphic only after a grab, so the test covers it once the panel
    // has been painted.
    panel.SetTransparent(true);
    (void)panel.grab();
    QVERIFY(panel.Picture()->Graphic()->Transparent());
  }
};

QTEST_MAIN(TstImagePanel)
#include "tst_imagepanel.moc"
