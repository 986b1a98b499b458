#pragma once
// The object size demo: each press of the button makes one TMyClass, writes its instance size
// and the addresses of the object and its four fields into the memo, and frees it again.
#include "RootObject.h"

#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>

class QFontMetricsF;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class TMyClass : public TRootObject {
public:
  // Only their addresses are shown; the values are never used.
  std::int32_t FMember1{};
  std::int32_t FMember2{};
  std::int32_t FMember3{};
  std::int32_t FMember4{};
};

// The class reference first, then the four fields, nothing between and nothing after.
static_assert(sizeof(TMyClass) == sizeof(void *) + 4 * sizeof(std::int32_t));

// An address as a signed decimal integer of the platform's full pointer width.
QString AddressText(const void *address);

// The labels of an entry's six lines, in order: size, object, the four fields.
QStringList EntryLabels();

// The widest text in this face that AddressText can give on this platform.
QString WidestAddressText(const QFontMetricsF &metrics);

// The width in this face of the longest line an entry can have.
int EntryTextWidth(const QFontMetricsF &metrics);

class TForm1 : public QWidget {
  Q_OBJECT
public:
  explicit TForm1(QWidget *parent = nullptr);

  QLabel *Label1;
  QPushButton *Button1;
  QPlainTextEdit *Memo1;

  void Button1Click(QObject *Sender);

  // The lines one press adds.
  static constexpr int EntryLines = 6;

private:
  // Sizes the memo to show one whole entry and the window around it.
  void FitMemo();
  int LineHeight() const;
  // Adds one line after what the memo holds, as a new line of its own.
  void AddLine(const QString &line);
  // Scrolls the memo so that the given block's first line is its first visible line.
  void ShowFromLine(int block);
};
