#include <QtTest>

#include "CodePage.h"
#include "Unit1.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QAbstractTextDocumentLayout>
#include <cstdint>
#include <limits>
#include <memory>

namespace {
const QStringList CLabels{
    QStringLiteral("对象大小："),          QStringLiteral("对象所在地址    ："), QStringLiteral("FMember1所在地址："),
    QStringLiteral("FMember2所在地址："), QStringLiteral("FMember3所在地址："), QStringLiteral("FMember4所在地址："),
};

// The lines a block takes in the memo; the memo lays out blocks out of view only on demand.
int LineCount(const QPlainTextEdit *memo, const QTextBlock &block) {
  memo->document()->documentLayout()->blockBoundingRect(block);
  return block.layout()->lineCount();
}

// Where a block's first line stands in the memo's viewport.
QRect FirstLineRect(const QPlainTextEdit *memo, const QTextBlock &block) {
  return memo->cursorRect(QTextCursor(block));
}

// Where a block's last line stands in the memo's viewport.
QRect LastLineRect(const QPlainTextEdit *memo, const QTextBlock &block) {
  QTextCursor cursor(block);
  cursor.movePosition(QTextCursor::EndOfBlock);
  return memo->cursorRect(cursor);
}

// The memo's lines exactly as held, block by block.
QStringList MemoLines(const QPlainTextEdit *memo) {
  QStringList lines;
  for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next())
    lines << b.text();
  return lines;
}

// Checks one group of six lines and gives the object's address it shows.
qint64 CheckGroup(const QStringList &group) {
  if (group.size() != 6)
    return 0;
  qint64 object = 0;
  for (int i = 0; i < 6; ++i) {
    if (!group[i].startsWith(CLabels[i]))
      return 0;
    const QString number = group[i].mid(CLabels[i].size());
    bool ok = false;
    const qint64 value = number.toLongLong(&ok);
    if (!ok || number != QString::number(value)) // plain decimal, no grouping or padding
      return 0;
    if (i == 0 && value != qint64(sizeof(TMyClass)))
      return 0;
    if (i == 1)
      object = value;
    // The fields lie right after the class reference, 4 bytes apart.
    if (i >= 2 && value != object + qint64(sizeof(void *)) + 4 * (i - 2))
      return 0;
  }
  return object;
}
} // namespace

class TestUnit1 : public QObject {
  Q_OBJECT
private slots:
  void layout();
  void addressText_data();
  void addressText();
  void window();
  void controls_data();
  void controls();
  void onePress();
  void pressesAfterUserText_data();
  void pressesAfterUserText();
  void entryLinesDoNotWrap();
  void widestAddressesDoNotWrap();
  void newestEntryFromFirstLine_data();
  void newestEntryFromFirstLine();
};

void TestUnit1::layout() {
  // Here the class reference is 8 bytes wide: size 24, fields at +8, +12, +16, +20.
  TMyClass object;
  const auto base = reinterpret_cast<std::uintptr_t>(&object);
  QCOMPARE(sizeof(TMyClass), sizeof(void *) + 16);
  QCOMPARE(reinterpret_cast<std::uintptr_t>(&object.FMember1) - base, sizeof(void *));
  QCOMPARE(reinterpret_cast<std::uintptr_t>(&object.FMember2) - base, sizeof(void *) + 4);
  QCOMPARE(reinterpret_cast<std::uintptr_t>(&object.FMember3) - base, sizeof(void *) + 8);
  QCOMPARE(reinterpret_cast<std::uintptr_t>(&object.FMember4) - base, sizeof(void *) + 12);
  if (sizeof(void *) == 8)
    QCOMPARE(sizeof(TMyClass), std::size_t(24));
}

void TestUnit1::addressText_data() {
  QTest::addColumn<quint64>("address");
  QTest::addColumn<QString>("text");
  QTest::newRow("small") << quint64(4096) << "4096";
  QTest::newRow("above 32 bits") << quint64(0x7FFF12345678) << "140733498807928";
  QTest::newRow("top bit set") << quint64(0xFFFFFFFFFFFFFFF0) << "-16";
  QTest::newRow("most negative") << quint64(0x8000000000000000) << "-9223372036854775808";
}

void TestUnit1::addressText() {
  QFETCH(quint64, address);
  QFETCH(QString, text);
  QCOMPARE(AddressText(reinterpret_cast<const void *>(std::uintptr_t(address))), text);
}

void TestUnit1::window() {
  TForm1 form;
  QCOMPARE(form.windowTitle(), QStringLiteral("对象所占空间大小示例"));
  // The window is fixed in size and keeps the design's margins around the memo, which it
  // sizes to one entry (at least the design's 213 wide).
  QCOMPARE(form.minimumSize(), form.maximumSize());
  QCOMPARE(form.size(), form.minimumSize());
  QVERIFY(form.width() >= 213);
  QCOMPARE(form.width(), form.Memo1->geometry().right() + 1 + 12);
  QCOMPARE(form.height(), form.Memo1->geometry().bottom() + 1 + 21);
  QCOMPARE(form.pos(), QPoint(442, 248));
  QVERIFY(!(form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
  QCOMPARE(form.font().pixelSize(), 11);
  QVERIFY(form.Memo1->toPlainText().isEmpty());
  QVERIFY(!form.Memo1->isReadOnly());
  QCOMPARE(form.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  QCOMPARE(form.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  QCOMPARE(form.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  QCOMPARE(form.Button1->nextInFocusChain(), form.Memo1);
}

void TestUnit1::controls_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<QString>("caption");
  QTest::newRow("Label1") << "Label1" << QRect(8, 16, 108, 24) << QStringLiteral("《Korvane》示例代码");
  QTest::newRow("Button1") << "Button1" << QRect(128, 16, 75, 25) << QStringLiteral("开始");
  // The memo keeps its place; its size follows one entry of this platform (below).
  QTest::newRow("Memo1") << "Memo1" << QRect(8, 64, 193, 97) << QString();
}

void TestUnit1::controls() {
  QFETCH(QString, name);
  QFETCH(QRect, geometry);
  QFETCH(QString, caption);
  TForm1 form;
  auto *widget = form.findChild<QWidget *>(name);
  QVERIFY(widget);
  if (qobject_cast<QLabel *>(widget)) {
    // The word-wrapped label keeps its place and width and grows to show every line.
    QCOMPARE(widget->pos(), geometry.topLeft());
    QCOMPARE(widget->width(), geometry.width());
    QVERIFY(widget->height() >= geometry.height());
    QVERIFY(widget->height() >= widget->heightForWidth(geometry.width()));
  } else if (qobject_cast<QPlainTextEdit *>(widget)) {
    QCOMPARE(widget->pos(), geometry.topLeft());
    QVERIFY(widget->width() >= geometry.width());
  } else {
    QCOMPARE(widget->geometry(), geometry);
  }
  QCOMPARE(widget->font().pixelSize(), 12);
  QCOMPARE(widget->font().family(), QStringLiteral("宋体"));
  if (auto *label = qobject_cast<QLabel *>(widget))
    QCOMPARE(label->text(), caption);
  if (auto *button = qobject_cast<QPushButton *>(widget))
    QCOMPARE(button->text(), caption);
}

void TestUnit1::onePress() {
  TForm1 form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  const QStringList lines = MemoLines(form.Memo1);
  QCOMPARE(lines.size(), 6);
  QCOMPARE(lines[0], QStringLiteral("对象大小：") + QString::number(sizeof(TMyClass)));
  QVERIFY2(CheckGroup(lines) != 0, qPrintable(lines.join('\n')));
  // The object's address label is as long as the field labels in GBK: 16 bytes and the colon.
  for (int i = 1; i < 6; ++i)
    QCOMPARE(QStringToAnsi(CLabels[i], TCodePage::Gbk).size(), std::size_t(16 + 2));
}

void TestUnit1::pressesAfterUserText_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QStringList>("typedLines");
  QTest::addColumn<int>("presses");
  QTest::newRow("empty, 1") << QString() << QStringList() << 1;
  QTest::newRow("empty, 3") << QString() << QStringList() << 3;
  QTest::newRow("one line, 2") << QStringLiteral("你好 abc") << QStringList{QStringLiteral("你好 abc")} << 2;
  QTest::newRow("line break at end, 1") << QStringLiteral("x\n") << QStringList{"x"} << 1;
  QTest::newRow("blank line kept, 2") << QStringLiteral("x\n\n") << QStringList{"x", ""} << 2;
  QTest::newRow("two lines, 4") << QStringLiteral("a\nb") << QStringList{"a", "b"} << 4;
}

void TestUnit1::pressesAfterUserText() {
  QFETCH(QString, typed);
  QFETCH(QStringList, typedLines);
  QFETCH(int, presses);
  TForm1 form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  form.Memo1->setFocus();
  for (QChar c : typed) {
    if (c == '\n')
      QTest::keyClick(form.Memo1, Qt::Key_Return);
    else
      QTest::sendKeyEvent(QTest::Click, form.Memo1, Qt::Key_unknown, QString(c), Qt::NoModifier);
  }
  QCOMPARE(form.Memo1->toPlainText(), typed);
  for (int i = 0; i < presses; ++i)
    QTest::mouseClick(form.Button1, Qt::LeftButton);
  const QStringList lines = MemoLines(form.Memo1);
  QCOMPARE(lines.size(), typedLines.size() + 6 * presses);
  QCOMPARE(lines.mid(0, typedLines.size()), typedLines);
  QVERIFY(form.Memo1->textCursor().atEnd());
  for (int i = 0; i < presses; ++i) {
    const QStringList group = lines.mid(typedLines.size() + 6 * i, 6);
    QVERIFY2(CheckGroup(group) != 0, qPrintable(group.join('\n')));
  }
}

void TestUnit1::entryLinesDoNotWrap() {
  TForm1 form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  QCOMPARE(form.Memo1->document()->blockCount(), 12);
  const QFontMetricsF metrics(form.Memo1->font());
  const qreal room = form.Memo1->viewport()->width() - 2 * form.Memo1->document()->documentMargin();
  for (QTextBlock b = form.Memo1->document()->begin(); b.isValid(); b = b.next()) {
    QVERIFY2(metrics.horizontalAdvance(b.text()) <= room, qPrintable(b.text()));
    QVERIFY2(LineCount(form.Memo1, b) == 1, qPrintable(b.text()));
  }
}

void TestUnit1::widestAddressesDoNotWrap() {
  // Every label with the longest address text this platform can print, in every digit.
  TForm1 form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  const QString longest =
      AddressText(reinterpret_cast<const void *>(std::numeric_limits<std::intptr_t>::min()));
  QCOMPARE(longest.size(), sizeof(void *) == 8 ? 20 : 11);
  QStringList lines;
  for (const QString &label : CLabels)
    for (char digit = '0'; digit <= '9'; ++digit)
      lines << label + '-' + QString(longest.size() - 1, QLatin1Char(digit));
  form.Memo1->setPlainText(lines.join('\n'));
  QCOMPARE(form.Memo1->document()->blockCount(), lines.size());
  for (QTextBlock b = form.Memo1->document()->begin(); b.isValid(); b = b.next())
    QVERIFY2(LineCount(form.Memo1, b) == 1, qPrintable(b.text()));
}

void TestUnit1::newestEntryFromFirstLine_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<int>("presses");
  QTest::newRow("1 press") << QString() << 1;
  QTest::newRow("2 presses") << QString() << 2;
  QTest::newRow("5 presses") << QString() << 5;
  QTest::newRow("typed lines, 1") << QStringLiteral("a\nb\nc") << 1;
  // A typed line long enough to wrap counts as several lines when scrolling.
  QTest::newRow("typed long line, 2") << QString(400, QLatin1Char('x')) + QStringLiteral("\ny") << 2;
}

void TestUnit1::newestEntryFromFirstLine() {
  QFETCH(QString, typed);
  QFETCH(int, presses);
  TForm1 form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  form.Memo1->setPlainText(typed);
  for (int i = 0; i < presses; ++i)
    QTest::mouseClick(form.Button1, Qt::LeftButton);
  QCoreApplication::processEvents(); // whatever the memo still does on its own happens first
  QTextDocument *document = form.Memo1->document();
  const QTextBlock first = document->findBlockByNumber(document->blockCount() - TForm1::EntryLines);
  QVERIFY(first.text().startsWith(CLabels[0]));
  const int height = form.Memo1->viewport()->height();
  const QRect top = FirstLineRect(form.Memo1, first);
  // The entry's first line is the first one in view, whole ...
  QVERIFY2(top.top() >= 0 && top.top() < top.height(), qPrintable(QString::number(top.top())));
  if (first.previous().isValid())
    QVERIFY(LastLineRect(form.Memo1, first.previous()).bottom() < 0);
  // ... and the whole entry is in view below it.
  for (QTextBlock b = first; b.isValid(); b = b.next()) {
    const QRect line = LastLineRect(form.Memo1, b);
    QVERIFY2(line.top() >= 0 && line.bottom() < height, qPrintable(b.text()));
  }
  QVERIFY(form.Memo1->textCursor().atEnd());
}

QTEST_MAIN(TestUnit1)
#include "tst_unit1.moc"
