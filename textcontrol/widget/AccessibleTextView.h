#pragma once
// What screen readers and automation tools see of the text control.
class QAccessibleInterface;
class QObject;
class QString;

// The factory Qt asks for the control's accessible interface.
QAccessibleInterface *AccessibleTextViewFactory(const QString &className, QObject *object);
