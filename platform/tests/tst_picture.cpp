/*
 * Drives a TPicture through assignment, loading, drawing and change notification, and judges the
 * result by size, pixel colour and callback count. The images are small and mostly of one colour,
 * so a single pixel tells which image was copied or drawn. The picture reports changes through one
 * callback, which must also run when the transparent flag of its graphic changes. A test that
 * counts calls therefore installs the callback after its preparation, or the preparation would be
 * counted too.
 */
#include "Picture.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

namespace {
// RGB888 has no alpha channel, so pixels left out when drawing come from the graphic's transparent
// flag and not from the image.
QImage Filled(int w, int h, const QColor &c) {
  QImage image(w, h, QImage::Format_RGB888);
  image.fill(c);
  return image;
}
} // namespace

class TstPicture : public QObject {
  Q_OBJECT
private slots:
  void startsEmpty() {
    TPicture picture;
    QVERIFY(picture.Empty());
    QVERIFY(!picture.Graphic());
    QCOMPARE(picture.Width(), 0);
    QCOMPARE(picture.Height(), 0);
  }

  void assignDuplicatesTheGraphic() {
    TPicture source, target;
    source.SetImage(Filled(4, 3, Qt::red));
    target.Assign(source);
    QVERIFY(target.Graphic());
    // The copy must own a graphic of its own. Sharing one would let the later changes to source
    // show up in target, which the checks below rule out for flag, size and pixels.
    QVERIFY(target.Graphic() != source.Graphic());
    QCOMPARE(target.Width(), 4);
    QCOMPARE(target.Height(), 3);
    source.Graphic()->SetTransparent(true);
    source.SetImage(Filled(2, 2, Qt::blue));
    QCOMPARE(target.Width(), 4);
    QCOMPARE(target.Graphic()->Image().pixelColor(0, 0), QColor(Qt::red));
    QVERIFY(!target.Graphic()->Transparent());
  }

  void assignKeepsTransparentFlag() {
    TPicture source, target;
    source.SetImage(Filled(2, 2, Qt::red));
    source.Graphic()->SetTransparent(true);
    target.Assign(source);
    QVERIFY(target.Graphic()->Transparent());
  }

  void oneNotificationPerChange_data() {
    QTest::addColumn<int>("change");
    QTest::addColumn<bool>("startFull");
    QTest::addColumn<int>("notifications");
    // 0 assign full, 1 assign empty, 2 set image, 3 clear, 4 transparent on, 5 transparent unchanged,
    // 6 assign itself
    QTest::newRow("assign a picture") << 0 << false << 1;
    QTest::newRow("assign a picture over one") << 0 << true << 1;
    QTest::newRow("assign an empty picture") << 1 << true << 1;
    // Assigning notifies even when nothing visible changes: empty to empty still counts one call,
    // as does assigning the picture to itself.
    QTest::newRow("assign empty to empty") << 1 << false << 1;
    QTest::newRow("set image") << 2 << false << 1;
    QTest::newRow("clear") << 3 << true << 1;
    QTest::newRow("transparent flag changed") << 4 << true << 1;
    // The flag starts out false, so setting it to false is no change and must stay silent.
    QTest::newRow("transparent flag unchanged") << 5 << true << 0;
    QTest::newRow("assign itself") << 6 << true << 1;
  }
  void oneNotificationPerChange() {
    QFETCH(int, change);
    QFETCH(bool, startFull);
    QFETCH(int, notifications);
    TPicture picture, full, empty;
    full.SetImage(Filled(3, 3, Qt::green));
    if (startFull)
      picture.Assign(full);
    int count = 0;
    // Installed after the optional Assign above, so count covers just the change under test.
    picture.SetOnChange([&count] { ++count; });
    switch (change) {
    case 0: picture.Assign(full); break;
    case 1: picture.Assign(empty); break;
    case 2: picture.SetImage(Filled(1, 1, Qt::white)); break;
    case 3: picture.Clear(); break;
    case 4: picture.Graphic()->SetTransparent(true); break;
    case 5: picture.Graphic()->SetTransparent(false); break;
    case 6: picture.Assign(picture); break;
    }
    QCOMPARE(count, notifications);
  }

  void assignEmptyEmpties() {
    TPicture picture, empty;
    picture.SetImage(Filled(3, 3, Qt::green));
    picture.Assign(empty);
    QVERIFY(picture.Empty());
  }

  // A transparent graphic leaves out the colour of its bottom-left pixel.
  void transparentDrawing() {
    QImage image = Filled(4, 4, Qt::magenta);
    // The bottom-left pixel, (0, 3), stays magenta and so becomes the colour left out; the blue
    // pixel is the one that must survive.
    image.setPixelColor(1, 1, Qt::blue);
    TPicture picture;
    picture.SetImage(image);
    QImage canvas = Filled(4, 4, Qt::white).convertToFormat(QImage::Format_RGB32);
    {
      // The inner block ends the painter before the canvas pixels are read.
      QPainter p(&canvas);
      picture.Graphic()->SetTransparent(true);
      picture.Graphic()->Draw(p, QRect(0, 0, 4, 4));
    }
    QCOMPARE(canvas.pixelColor(0, 0), QColor(Qt::white));
    QCOMPARE(canvas.pixelColor(3, 3), QColor(Qt::white));
    QCOMPARE(canvas.pixelColor(1, 1), QColor(Qt::blue));
    {
      QPainter p(&canvas);
      // With the flag off the same graphic covers the canvas fully, so (0, 0) turns from white to
      // magenta.
      picture.Graphic()->SetTransparent(false);
      picture.Graphic()->Draw(p, QRect(0, 0, 4, 4));
    }
    QCOMPARE(canvas.pixelColor(0, 0), QColor(Qt::magenta));
  }

  void stretchDrawing() {
    TPicture picture;
    picture.SetImage(Filled(2, 2, Qt::red));
    QImage canvas = Filled(10, 10, Qt::white).convertToFormat(QImage::Format_RGB32);
    {
      QPainter p(&canvas);
      picture.Graphic()->Draw(p, QRect(0, 0, 10, 10));
    }
    QCOMPARE(canvas.pixelColor(0, 0), QColor(Qt::red));
    // An unscaled 2 by 2 image would leave (9, 9) white.
    QCOMPARE(canvas.pixelColor(9, 9), QColor(Qt::red));
  }

  void loadFromFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString good = dir.filePath(QStringLiteral("a.png"));
    QVERIFY(Filled(5, 6, Qt::cyan).save(good));
    TPicture picture;
    int count = 0;
    picture.SetOnChange([&count] { ++count; });
    picture.LoadFromFile(good);
    QCOMPARE(picture.Width(), 5);
    QCOMPARE(picture.Height(), 6);
    QCOMPARE(count, 1);

    const QString missing = dir.filePath(QStringLiteral("missing.png"));
    try {
      picture.LoadFromFile(missing);
      QFAIL("no exception");
    } catch (const EPictureError &e) {
      QVERIFY(QString::fromStdString(e.what()).contains(missing));
    }
    // A failed load must leave the earlier 5 by 6 picture in place and send no notification, so
    // count stays 1.
    QCOMPARE(picture.Width(), 5);
    QCOMPARE(count, 1);
  }
};

QTEST_MAIN(TstPicture)
#include "tst_picture.moc"
