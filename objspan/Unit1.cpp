#include "Unit1.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QFontMetricsF>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>

// TMyClass is not standard-layout (it has a class reference), but without virtual bases
// offsetof is well defined here and lets the compiler check the layout the demo shows.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(TMyClass, FMember1) == sizeof(void *));
static_assert(offsetof(TMyClass, FMember2) == sizeof(void *) + 4);
static_assert(offsetof(TMyClass, FMember3) == sizeof(void *) + 8);
static_assert(offsetof(TMyClass, FMember4) == sizeof(void *) + 12);
#pragma GCC diagnostic pop

QString AddressText(const void *address) {
  static_assert(sizeof(std::intptr_t) == sizeof(void *));
  return QString::number(qint64(reinterpret_cast<std::intptr_t>(address)));
}

QStringList EntryLabels() {
  // The object's label has four spaces before its colon: in GBK it is then exactly as long as
  // the field labels, 16 bytes before the colon.
  return {
      QStringLiteral("对象大小："),          QStringLiteral("对象所在地址    ："),
      QStringLiteral("FMember1所在地址："), QStringLiteral("FMember2所在地址："),
      QStringLiteral("FMember3所在地址："), QStringLiteral("FMember4所在地址："),
  };
}

QString WidestAddressText(const QFontMetricsF &metrics) {
  // The longest text an address can give is the most negative one; the widest digit of the
  // face in each of its places covers every other address of that length or shorter.
  QChar widest = u'0';
  for (char16_t digit = u'1'; digit <= u'9'; ++digit)
    if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widest))
      widest = QChar(digit);
  QString text = AddressText(reinterpret_cast<const void *>(std::numeric_limits<std::intptr_t>::min()));
  for (QChar &c : text)
    if (c.isDigit())
      c = widest;
  return text;
}

int EntryTextWidth(const QFontMetricsF &metrics) {
  const QString number = WidestAddressText(metrics);
  qreal width = 0;
  for (const QString &label : EntryLabels())
    width = std::max(width, metrics.horizontalAdvance(label + number));
  return int(std::ceil(width));
}

namespace {
// A word-wrapped label grows downwards to show all its lines: 24 pixels hold two lines of the
// named face, but the face that stands in for it here may need more.
void FitLabelHeight(QLabel *label, int left, int top, int width, int height) {
  label->setGeometry(left, top, width, std::max(height, label->heightForWidth(width)));
}

QFont SongTi12() {
  QFont font;
  // The face the window names is rarely installed here; the CJK face installed with the
  // programs stands in for it rather than a Latin-only substitute.
  font.setFamilies({QStringLiteral("宋体"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
  font.setPixelSize(12);
  return font;
}
} // namespace

TForm1::TForm1(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Form1"));
  // Dialog-style frame: fixed size, no minimise or maximise box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(QStringLiteral("对象所占空间大小示例"));
  move(442, 248);
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(11);
  setFont(font);

  Label1 = new QLabel(QStringLiteral("《Korvane》示例代码"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Label1->setWordWrap(true);
  Label1->setFont(SongTi12());
  FitLabelHeight(Label1, 8, 16, 108, 24);

  Button1 = new QPushButton(QStringLiteral("开始"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(128, 16, 75, 25);
  Button1->setFont(SongTi12());

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  // A text area has no caption of its own to be read out.
  Memo1->setAccessibleName(QStringLiteral("输出"));
  Memo1->setFont(SongTi12());
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FitMemo();
  setTabOrder(Button1, Memo1);

  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
}

void TForm1::FitMemo() {
  // The design's 193 x 97 pixels held an entry of 32-bit addresses in the designed face. Wider
  // addresses, or another face, would wrap every field line and push the entry's first lines
  // out of view, and without scroll bars the user could not bring them back. So the memo is
  // as wide as the longest line an entry can have, and exactly six lines high: the newest
  // entry can then stand whole in view, from its first line, which a taller memo would not
  // allow once the text reaches its end. The window keeps the design's margins around it.
  Memo1->ensurePolished();
  const QFontMetricsF metrics(Memo1->font());
  const int frame = 2 * Memo1->frameWidth();
  const int margin = int(std::ceil(2 * Memo1->document()->documentMargin()));
  // The caret is drawn after a line's last character and takes room of its own.
  const int width = EntryTextWidth(metrics) + Memo1->cursorWidth() + margin + frame;
  // The memo scrolls no further than to show its last line whole at the bottom, less the
  // margin and one pixel; with that pixel six lines fill it and a seventh does not fit.
  const int height = EntryLines * LineHeight() + margin + 1 + frame;
  Memo1->setGeometry(8, 64, std::max(193, width), height);
  setFixedSize(Memo1->geometry().right() + 1 + 12, Memo1->geometry().bottom() + 1 + 21);
}

int TForm1::LineHeight() const {
  // The height the memo's own layout gives one line of its font, measured on its empty line
  // (the block's own height would also hold the document's bottom margin).
  const QTextBlock block = Memo1->document()->firstBlock();
  Memo1->document()->documentLayout()->blockBoundingRect(block); // lays the block out
  return int(std::ceil(block.layout()->lineAt(0).height()));
}

void TForm1::AddLine(const QString &line) {
  QTextCursor cursor(Memo1->document());
  cursor.movePosition(QTextCursor::End);
  // An empty last line (an empty memo, or text ending in a line break) takes the line itself;
  // otherwise the line starts below the last one.
  if (!cursor.block().text().isEmpty())
    cursor.insertBlock();
  cursor.insertText(line);
}

void TForm1::Button1Click(QObject *) {
  const auto object = std::make_unique<TMyClass>();
  const QStringList labels = EntryLabels();
  AddLine(labels[0] + QString::number(sizeof(TMyClass)));
  const int first = Memo1->document()->lastBlock().blockNumber();
  AddLine(labels[1] + AddressText(object.get()));
  AddLine(labels[2] + AddressText(&object->FMember1));
  AddLine(labels[3] + AddressText(&object->FMember2));
  AddLine(labels[4] + AddressText(&object->FMember3));
  AddLine(labels[5] + AddressText(&object->FMember4));
  // Like typing, adding leaves the caret after the new text. Without scroll bars the view
  // must bring the new entry into sight itself, and it shows it from its first line.
  Memo1->moveCursor(QTextCursor::End);
  ShowFromLine(first);
}

void TForm1::ShowFromLine(int block) {
  // The memo's scroll position counts laid-out lines, so a wrapped line the user typed
  // above counts as many lines as it shows.
  Memo1->verticalScrollBar()->setValue(Memo1->document()->findBlockByNumber(block).firstLineNumber());
}
