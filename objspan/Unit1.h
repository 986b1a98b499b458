#pragma once
// The object size demo: each press of the button makes one TMyClass, writes its instance size
// and the addresses of the object and its four fields into the memo, and frees it again.
#include "RootObject.h"

#include <QString>
#include <QWidget>
#include <cstdint>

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

class TForm1 : public QWidget {
  Q_OBJECT
public:
  explicit TForm1(QWidget *parent = nullptr);

  QLabel *Label1;
  QPushButton *Button1;
  QPlainTextEdit *Memo1;

  void Button1Click(QObject *Sender);

private:
  // Adds one line after what the memo holds, as a new line of its own.
  void AddLine(const QString &line);
};
