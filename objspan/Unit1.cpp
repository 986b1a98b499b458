#include "Unit1.h"

#include <QFont>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cstddef>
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
  setFixedSize(213, 182);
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
  Memo1->setGeometry(8, 64, 193, 97);
  Memo1->setFont(SongTi12());
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTabOrder(Button1, Memo1);

  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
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
  AddLine(QStringLiteral("对象大小：") + QString::number(sizeof(TMyClass)));
  AddLine(QStringLiteral("对象所在地址    ：") + AddressText(object.get()));
  AddLine(QStringLiteral("FMember1所在地址：") + AddressText(&object->FMember1));
  AddLine(QStringLiteral("FMember2所在地址：") + AddressText(&object->FMember2));
  AddLine(QStringLiteral("FMember3所在地址：") + AddressText(&object->FMember3));
  AddLine(QStringLiteral("FMember4所在地址：") + AddressText(&object->FMember4));
  // Like typing, adding leaves the caret after the new text and scrolls it into view; without
  // scroll bars that is the only way the latest lines come into sight.
  Memo1->moveCursor(QTextCursor::End);
}
