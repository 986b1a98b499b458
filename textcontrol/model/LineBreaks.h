#pragma once
// What a line break is, said once for the whole control: the store keeps every
// line break as one '\n'. Text from outside (a file, typing, the clipboard, a
// drop) may break lines with CR LF, a lone CR, or a character that other text
// controls take for a paragraph break; all of them become '\n'.
#include <QString>

// The characters besides CR and LF that end a line.
inline bool IsParagraphBreak(char16_t u) { return u == 0x2029 || u == 0xFDD0 || u == 0xFDD1; }

// text with every kind of line break made one '\n'.
QString NormalizeBreaks(const QString &text);
