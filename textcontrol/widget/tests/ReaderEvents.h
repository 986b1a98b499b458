#pragma once
// What a screen reader is told of a text, one line an event: "insert 3 ab", "remove 3 ab",
// "update 3 ab>c", "caret 4", "select 1-2"; the texts left out unless asked for. Empty for
// other events.
#include <QAccessible>
#include <QString>

inline QString ReaderEventLine(QAccessibleEvent *e, bool withText) {
  const auto shown = [withText](const QString &text) {
    QString s = text;
    return withText ? QLatin1Char(' ') + s.replace(QLatin1Char('\n'), QLatin1String("\\n")) : QString();
  };
  switch (e->type()) {
  case QAccessible::TextInserted: {
    const auto *t = static_cast<QAccessibleTextInsertEvent *>(e);
    return QStringLiteral("insert %1").arg(t->changePosition()) + shown(t->textInserted());
  }
  case QAccessible::TextRemoved: {
    const auto *t = static_cast<QAccessibleTextRemoveEvent *>(e);
    return QStringLiteral("remove %1").arg(t->changePosition()) + shown(t->textRemoved());
  }
  case QAccessible::TextUpdated: {
    const auto *t = static_cast<QAccessibleTextUpdateEvent *>(e);
    return QStringLiteral("update %1").arg(t->changePosition()) +
           (withText ? shown(t->textRemoved()) + QLatin1Char('>') + shown(t->textInserted()).mid(1) : QString());
  }
  case QAccessible::TextCaretMoved:
    return QStringLiteral("caret %1").arg(static_cast<QAccessibleTextCursorEvent *>(e)->cursorPosition());
  case QAccessible::TextSelectionChanged: {
    const auto *t = static_cast<QAccessibleTextSelectionEvent *>(e);
    return QStringLiteral("select %1-%2").arg(t->selectionStart()).arg(t->selectionEnd());
  }
  default:
    return {};
  }
}
