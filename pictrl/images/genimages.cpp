// Draws the pictures of the log-in demo window into 24-bit PNG files. Not part of the build;
// the generated files are committed beside it. To draw them again:
//   g++ -std=c++20 -fPIC genimages.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/genimages
//   QT_QPA_PLATFORM=offscreen /tmp/genimages pictrl/images
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {
// Equal to the window colour of the form that shows the pictures. The files carry no alpha
// channel, so the corners outside a rounded shape blend in only while the two colours agree.
const QColor WindowBlue(0, 51, 102);

// A failed write is reported on stderr and the run goes on with the next picture. The directory
// must exist already, because saving an image does not create it.
void Save(const QImage &image, const QString &dir, const char *name) {
  const QString path = QDir(dir).filePath(QLatin1String(name));
  if (!image.convertToFormat(QImage::Format_RGB888).save(path, "PNG"))
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// The surface is opaque from the start, so antialiased edges mix with the background while they
// are drawn and nothing is lost when Save reduces the image to three channels.
QImage Canvas(int w, int h, const QColor &background) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(background);
  return image;
}

// Shared by the button and the small boxes. Box treats Disabled like Normal, having no colours of
// its own for it.
enum class Face { Normal, Over, Down, Disabled };

QImage LoginButton(Face face) {
  QImage image = Canvas(95, 44, WindowBlue);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QPointF shift = face == Face::Down ? QPointF(1, 2) : QPointF(0, 0);
  // The half-pixel origin puts a one-pixel outline on whole pixels: a pen centred on 4.5 covers 4
  // to 5. The margin leaves room for the shadow and for the pressed shift of (1, 2), which moves
  // the bottom edge from 38.5 to 40.5 in an image 44 high.
  QRectF body(4.5, 4.5, 85, 34);
  body.translate(shift);

  QColor top, bottom, rim, text;
  switch (face) {
  case Face::Normal: top = QColor(92, 158, 232); bottom = QColor(28, 86, 168); rim = QColor(150, 196, 245); text = Qt::white; break;
  case Face::Over: top = QColor(128, 190, 255); bottom = QColor(44, 116, 214); rim = QColor(255, 214, 102); text = QColor(255, 250, 220); break;
  case Face::Down: top = QColor(24, 74, 150); bottom = QColor(58, 122, 204); rim = QColor(120, 170, 230); text = QColor(225, 235, 250); break;
  case Face::Disabled: top = QColor(150, 156, 164); bottom = QColor(104, 110, 120); rim = QColor(170, 176, 184); text = QColor(196, 200, 206); break;
  }

  // A soft shadow below the face, except when it is pressed into place.
  if (face != Face::Down) {
    // Drawn before the face, which then hides all but a strip at the right and below: the body
    // ends at (89.5, 38.5), the shadow at (91, 41).
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 24, 56));
    p.drawRoundedRect(body.translated(1.5, 2.5), 11, 11);
  }
  // Built from the body after its shift, so the shading moves with the pressed face.
  QLinearGradient fill(body.topLeft(), body.bottomLeft());
  fill.setColorAt(0, top);
  fill.setColorAt(1, bottom);
  p.setBrush(fill);
  p.setPen(QPen(rim, face == Face::Over ? 2.0 : 1.0));
  p.drawRoundedRect(body, 11, 11);

  // Gloss on the upper half.
  if (face != Face::Disabled) {
    // Ends exactly at the middle of the face: with the top at 4.5 the gloss runs from 6.5 for 34 /
    // 2 - 2 = 15 pixels to 21.5, and 4.5 + 17 is 21.5 as well.
    QRectF gloss(body.left() + 3, body.top() + 2, body.width() - 6, body.height() / 2 - 2);
    QLinearGradient g(gloss.topLeft(), gloss.bottomLeft());
    g.setColorAt(0, QColor(255, 255, 255, face == Face::Down ? 40 : 110));
    g.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(gloss, 8, 8);
  }

  // This font has to be installed where the tool runs; otherwise Qt substitutes another and the
  // lettering changes.
  QFont font(QStringLiteral("WenQuanYi Micro Hei"));
  font.setPixelSize(17);
  font.setBold(true);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 4);
  p.setFont(font);
  if (face != Face::Disabled) {
    // A dark translucent copy one pixel down and right must come before the text proper, which
    // covers most of it and leaves an edge of shade.
    p.setPen(QColor(0, 30, 70, 160));
    p.drawText(body.translated(1, 1), Qt::AlignCenter, QStringLiteral("登录"));
  }
  p.setPen(text);
  p.drawText(body, Qt::AlignCenter, QStringLiteral("登录"));
  return image;
}

// Paints from back to front, so the order of the steps decides what hides what. The layers overlap
// on purpose: the sky ends at 72 and the far range at 74, the near range reaches 78 and the lake
// starts at 76, so no strip of background shows between them.
QImage Illustration() {
  QImage image = Canvas(110, 109, WindowBlue);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // With the 3-pixel pen used at the end, this rectangle fills the image exactly: 1.5 - 1.5 = 0 at
  // the left, 108.5 + 1.5 = 110 at the right and 107.5 + 1.5 = 109 at the bottom.
  const QRectF frame(1.5, 1.5, 107, 106);
  QPainterPath clip;
  clip.addRoundedRect(frame, 12, 12);

  p.save();
  p.setClipPath(clip);
  // Evening sky.
  QLinearGradient sky(0, 0, 0, 70);
  sky.setColorAt(0, QColor(28, 52, 120));
  sky.setColorAt(0.55, QColor(196, 110, 130));
  sky.setColorAt(1, QColor(255, 196, 120));
  p.fillRect(QRectF(0, 0, 110, 72), sky);
  // Stars.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 230));
  for (const QPointF &s : {QPointF(14, 12), QPointF(33, 7), QPointF(52, 17), QPointF(79, 9), QPointF(96, 20), QPointF(22, 27)})
    p.drawEllipse(s, 0.9, 0.9);
  // The setting sun with its glow.
  QRadialGradient glow(QPointF(70, 62), 26);
  glow.setColorAt(0, QColor(255, 236, 170, 230));
  glow.setColorAt(1, QColor(255, 200, 140, 0));
  p.setBrush(glow);
  // Same radius as the gradient, whose alpha reaches 0 there, so the glow has no visible rim.
  p.drawEllipse(QPointF(70, 62), 26, 26);
  p.setBrush(QColor(255, 232, 160));
  p.drawEllipse(QPointF(70, 62), 11, 11);
  // Far and near mountains.
  QPainterPath far;
  far.moveTo(0, 70);
  far.lineTo(18, 46); far.lineTo(30, 56); far.lineTo(46, 38); far.lineTo(62, 58);
  far.lineTo(78, 48); far.lineTo(94, 60); far.lineTo(110, 44); far.lineTo(110, 74); far.lineTo(0, 74);
  p.setBrush(QColor(92, 84, 140));
  p.drawPath(far);
  QPainterPath snow;
  // The tip repeats the far range's peak at (46, 38); if that peak moves, the cap has to move with
  // it.
  snow.moveTo(41.5, 43.5); snow.lineTo(46, 38); snow.lineTo(50.5, 44); snow.lineTo(47, 42); snow.lineTo(44.5, 45);
  p.setBrush(QColor(236, 232, 250));
  p.drawPath(snow);
  QPainterPath near;
  near.moveTo(0, 74);
  near.lineTo(12, 62); near.lineTo(26, 68); near.lineTo(40, 56); near.lineTo(58, 70);
  near.lineTo(74, 64); near.lineTo(90, 72); near.lineTo(110, 60); near.lineTo(110, 78); near.lineTo(0, 78);
  p.setBrush(QColor(44, 60, 96));
  p.drawPath(near);
  // The lake with the sun's reflection.
  QLinearGradient lake(0, 74, 0, 109);
  lake.setColorAt(0, QColor(70, 96, 160));
  lake.setColorAt(1, QColor(16, 36, 80));
  p.fillRect(QRectF(0, 76, 110, 33), lake);
  p.setBrush(QColor(255, 222, 150, 200));
  for (int i = 0; i < 5; ++i) {
    // The streaks shrink towards the viewer, 18, 14.8, 11.6, 8.4 and 5.2 wide, and stay centred on
    // x = 70, below the sun.
    const double w = 18 - i * 3.2;
    p.drawRoundedRect(QRectF(70 - w / 2, 79 + i * 4.5, w, 1.6), 0.8, 0.8);
  }
  // Pines on the left shore.
  p.setBrush(QColor(14, 34, 46));
  for (const auto &[x, h] : {std::pair{10.0, 22.0}, std::pair{19.0, 28.0}, std::pair{27.0, 18.0}}) {
    QPolygonF tree;
    // Tip at 88 - h, half the base 0.28 of the height: x = 10 and h = 22 give a tip at (10, 66)
    // and a base from 3.84 to 16.16. The bases at 88 sink into the shore strip, which spans 86 to
    // 90.
    tree << QPointF(x, 88 - h) << QPointF(x + h * 0.28, 88) << QPointF(x - h * 0.28, 88);
    p.drawPolygon(tree);
  }
  p.fillRect(QRectF(0, 86, 40, 4), QColor(14, 34, 46));
  // Drops the clip before the frame is drawn; it follows the frame's centre line and would cut off
  // the outer half of the pen.
  p.restore();

  // The rounded frame.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(214, 228, 246), 3));
  p.drawRoundedRect(frame, 12, 12);
  p.setPen(QPen(QColor(120, 150, 196), 1));
  // Two pixels further in, the thin line covers 3 to 4 at the left, directly beside the thick one,
  // which covers 0 to 3.
  p.drawRoundedRect(frame.adjusted(2, 2, -2, -2), 10, 10);
  return image;
}

enum class Mark { None, Tick, Dot };

// The whole square is filled with the border colour and then covered from (1, 1) by 11 by 11
// pixels, which leaves a one-pixel border.
QImage Box(Face face, Mark mark) {
  QImage image = Canvas(13, 13, WindowBlue);
  QPainter p(&image);
  const QColor border = face == Face::Over ? QColor(255, 204, 64) : QColor(168, 196, 230);
  p.fillRect(0, 0, 13, 13, border);
  QLinearGradient inner(0, 1, 0, 12);
  if (face == Face::Down) {
    inner.setColorAt(0, QColor(176, 188, 206));
    inner.setColorAt(1, QColor(206, 216, 230));
  } else {
    inner.setColorAt(0, QColor(226, 234, 244));
    inner.setColorAt(1, QColor(255, 255, 255));
  }
  p.fillRect(1, 1, 11, 11, inner);
  if (face == Face::Over) {
    p.setPen(QColor(255, 236, 170));
    // A one-pixel pen draws one column and row beyond the given size, so 10 by 10 outlines the
    // full 11 by 11 interior.
    p.drawRect(1, 1, 10, 10);
  }
  const QColor ink(16, 56, 136);
  if (mark == Mark::Tick) {
    // Switched on this late because the rectangle above relies on whole pixels and would smear
    // over two columns with smoothing.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF() << QPointF(3.2, 6.5) << QPointF(5.5, 9.0) << QPointF(9.8, 3.6));
  } else if (mark == Mark::Dot) {
    // Five pixels from 4 to 8 leave four on either side of the 13.
    p.fillRect(4, 4, 5, 5, ink);
  }
  return image;
}
} // namespace

int main(int argc, char *argv[]) {
  QGuiApplication app(argc, argv);
  const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  // The names are the ones the form loads, so a renamed file has to be renamed there too. The
  // boxes without a mark serve the check box and the radio buttons alike.
  Save(LoginButton(Face::Normal), dir, "login_normal.png");
  Save(LoginButton(Face::Over), dir, "login_over.png");
  Save(LoginButton(Face::Down), dir, "login_down.png");
  Save(LoginButton(Face::Disabled), dir, "login_disabled.png");
  Save(Illustration(), dir, "illustration.png");
  Save(Box(Face::Normal, Mark::None), dir, "box_normal.png");
  Save(Box(Face::Over, Mark::None), dir, "box_over.png");
  Save(Box(Face::Down, Mark::None), dir, "box_down.png");
  Save(Box(Face::Normal, Mark::Tick), dir, "tick_normal.png");
  Save(Box(Face::Over, Mark::Tick), dir, "tick_over.png");
  Save(Box(Face::Down, Mark::Tick), dir, "tick_down.png");
  Save(Box(Face::Normal, Mark::Dot), dir, "dot_normal.png");
  Save(Box(Face::Over, Mark::Dot), dir, "dot_over.png");
  Save(Box(Face::Down, Mark::Dot), dir, "dot_down.png");
  return 0;
}
