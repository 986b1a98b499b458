/*
 * Splits the flag word into a button list and an icon, runs a modal QMessageBox, and translates
 * the pressed button back into the result code paired with it. The order of the button list
 * carries meaning: the default-button flags index into it, and without a cancel entry its last
 * element answers Esc.
 */
#include "MsgBox.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <utility>
#include <vector>

namespace {

struct TButtonSpec {
  QMessageBox::StandardButton FButton;
  int FResult;
};

// The list is never empty, which ShowMessageBox relies on when it takes the last element; an
// unlisted low nibble such as 0x7 gives a lone OK.
std::vector<TButtonSpec> ButtonsOf(int flags) {
  switch (flags & 0xF) {
  case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
  case MB_ABORTRETRYIGNORE:
    return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
  case MB_YESNOCANCEL:
    return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
  case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
  case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
  default: return {{QMessageBox::Ok, IDOK}};
  }
}

QMessageBox::Icon IconOf(int flags) {
  switch (flags & 0xF0) {
  case MB_ICONERROR: return QMessageBox::Critical;
  case MB_ICONQUESTION: return QMessageBox::Question;
  case MB_ICONWARNING: return QMessageBox::Warning;
  case MB_ICONINFORMATION: return QMessageBox::Information;
  default: return QMessageBox::NoIcon;
  }
}

} // namespace

int ShowMessageBox(QWidget *owner, const QString &text, const QString &caption, int flags) {
  QMessageBox box(owner);
  box.setTextFormat(Qt::PlainText); // file names and find texts are data, not markup
  box.setText(text);
  box.setWindowTitle(caption);
  box.setIcon(IconOf(flags));

  const std::vector<TButtonSpec> wanted = ButtonsOf(flags);
  std::vector<std::pair<QAbstractButton *, int>> buttons;
  QAbstractButton *escape = nullptr;
  for (const TButtonSpec &s : wanted) {
    QAbstractButton *b = box.addButton(s.FButton);
    buttons.emplace_back(b, s.FResult);
    if (s.FResult == IDCANCEL)
      escape = b;
  }
  if (!escape)
    escape = buttons.back().first;
  box.setEscapeButton(escape);
  // The index counts in list order, not in the order the desktop style lays the buttons out.
  // MB_YESNO with MB_DEFBUTTON3 gives 2, past the end of two buttons, so Yes becomes the default.
  std::size_t def = (flags & MB_DEFBUTTON3) ? 2 : (flags & MB_DEFBUTTON2) ? 1 : 0;
  if (def >= buttons.size())
    def = 0;
  box.setDefaultButton(qobject_cast<QPushButton *>(buttons[def].first));

  box.exec();
  const QAbstractButton *clicked = box.clickedButton();
  for (const auto &[b, result] : buttons)
    if (b == clicked)
      return result;
  // A clicked button that matches no entry, null included, is answered as Esc would be.
  for (const auto &[b, result] : buttons)
    if (b == escape)
      return result;
  return IDCANCEL;
}
