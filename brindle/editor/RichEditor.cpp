#include "RichEditor.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <vector>

#include "FileIO.h"
#include "Font.h"

namespace {

// Reports released keys and mouse buttons; mouse events arrive at the viewport.
class TReleaseFilter : public QObject {
public:
  TReleaseFilter(QObject *parent, TynxRichEditor *editor) : QObject(parent), FEditor(editor) {}

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::KeyRelease)
      FEditor->RichEditKeyUp(parent());
    else if (event->type() == QEvent::MouseButtonRelease)
      FEditor->RichEditMouseUp(parent());
    return QObject::eventFilter(watched, event);
  }

private:
  TynxRichEditor *FEditor;
};

bool IsBreakLike(char16_t u) { return u == 0x2029 || u == 0xFDD0 || u == 0xFDD1; }

// Text given to the control: a CR LF or lone CR would otherwise make two breaks or one.
QString ToControlText(const AnsiString &text) {
  QString s = AnsiToQString(text);
  s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}

} // namespace

QString DecodeDocument(std::string bytes, TCodePage cp) {
  // CR never occurs inside a multibyte character in either code page, so line breaks
  // can be unified on the bytes, in place, before decoding.
  std::size_t w = 0;
  const std::size_t n = bytes.size();
  for (std::size_t r = 0; r < n; ++r) {
    char c = bytes[r];
    if (c == '\r') {
      c = '\n';
      if (r + 1 < n && bytes[r + 1] == '\n')
        ++r;
    }
    bytes[w++] = c;
  }
  bytes.resize(w);
  QString text = AnsiToQString(bytes, cp);
  qsizetype i = 0;
  const qsizetype len = text.size();
  const char16_t *u = reinterpret_cast<const char16_t *>(text.constData());
  while (i < len && !IsBreakLike(u[i]))
    ++i;
  if (i == len)
    return text;
  QString out;
  out.reserve(len + 16);
  for (qsizetype k = 0; k < len; ++k) {
    const QChar ch = text.at(k);
    if (IsBreakLike(ch.unicode())) {
      for (char b : QStringToAnsi(QStringView(&ch, 1), cp))
        out.append(QChar(char16_t(0xDC00 + static_cast<unsigned char>(b))));
    } else {
      out.append(ch);
    }
  }
  return out;
}

TynxRichEditor::TynxRichEditor(QWidget *parent) {
  FRichEdit = new QPlainTextEdit();
  FRichEdit->setParent(parent);
  if (parent) {
    auto *layout = parent->layout();
    if (!layout) {
      layout = new QVBoxLayout(parent);
      layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(FRichEdit);
  }
  FRichEdit->setVisible(true);
  FRichEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
  FRichEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FRichEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FEventFilter = new TReleaseFilter(FRichEdit, this);
  FRichEdit->installEventFilter(FEventFilter);
  FRichEdit->viewport()->installEventFilter(FEventFilter);
  if (FRichEdit->isVisible() && FRichEdit->isEnabled())
    FRichEdit->setFocus();
}

TynxRichEditor::~TynxRichEditor() {
  delete FRichEdit.data();
  FRichEdit = nullptr;
}

QPlainTextEdit *TynxRichEditor::Control() const { return FRichEdit.data(); }

bool TynxRichEditor::IsSaved() { return !FRichEdit->document()->isModified(); }

AnsiString TynxRichEditor::GetSelText() {
  QString sel = FRichEdit->textCursor().selectedText();
  sel.replace(QChar::ParagraphSeparator, QLatin1String("\r\n"));
  return QStringToAnsiLossy(sel, ProcessCodePage());
}

void TynxRichEditor::SetFont(const TFont &font) {
  FRichEdit->setFont(font.ToQFont());
  QPalette pal = FRichEdit->palette();
  pal.setColor(QPalette::Text, font.ToQColor());
  FRichEdit->setPalette(pal);
}

// The control keeps a history, but the editor offers one level of undo: an undo right
// after an undo takes the first one back, so Undo and Redo both toggle the last change.
void TynxRichEditor::Undo() {
  QTextDocument *doc = FRichEdit->document();
  if (doc->isRedoAvailable())
    doc->redo();
  else
    doc->undo();
  FRichEdit->ensureCursorVisible();
}

bool TynxRichEditor::CanUndo() {
  const QTextDocument *doc = FRichEdit->document();
  return doc->isUndoAvailable() || doc->isRedoAvailable();
}

void TynxRichEditor::Redo() { Undo(); }

bool TynxRichEditor::CanRedo() { return CanUndo(); }

void TynxRichEditor::Cut() { FRichEdit->cut(); }

bool TynxRichEditor::CanCut() { return FRichEdit->textCursor().hasSelection(); }

void TynxRichEditor::Copy() { FRichEdit->copy(); }

bool TynxRichEditor::CanCopy() { return FRichEdit->textCursor().hasSelection(); }

void TynxRichEditor::Paste() { FRichEdit->paste(); }

bool TynxRichEditor::CanPaste() { return true; }

void TynxRichEditor::DeleteSelection() {
  QTextCursor c = FRichEdit->textCursor();
  c.removeSelectedText();
  FRichEdit->setTextCursor(c);
}

bool TynxRichEditor::CanDeleteSelection() { return FRichEdit->textCursor().hasSelection(); }

void TynxRichEditor::DeleteLine() {
  QTextCursor c = FRichEdit->textCursor();
  const QTextBlock block = FRichEdit->document()->findBlock(c.selectionEnd());
  const int start = block.position();
  const int lastPos = FRichEdit->document()->characterCount() - 1;
  c.setPosition(start);
  // The line and its break; the last line has none, so the selection stops at the end.
  c.setPosition(std::min(start + block.length(), lastPos), QTextCursor::KeepAnchor);
  c.removeSelectedText();
  FRichEdit->setTextCursor(c);
}

void TynxRichEditor::SelectAll() { FRichEdit->selectAll(); }

bool TynxRichEditor::Find(const AnsiString &findText, uint16_t options) {
  if (findText.empty())
    return false;
  const QString needle = AnsiToQString(findText);
  QTextDocument::FindFlags flags;
  if (options & frMatchCase)
    flags |= QTextDocument::FindCaseSensitively;
  const QTextCursor found = FRichEdit->document()->find(needle, FRichEdit->textCursor().selectionEnd(), flags);
  if (found.isNull())
    return false;
  FRichEdit->setFocus();
  QTextCursor c = FRichEdit->textCursor();
  c.setPosition(found.selectionStart());
  c.setPosition(found.selectionStart() + int(needle.size()), QTextCursor::KeepAnchor);
  FRichEdit->setTextCursor(c);
  return true;
}

int TynxRichEditor::Replace(const AnsiString &findText, const AnsiString &replaceText, uint16_t options) {
  const bool matchCase = options & frMatchCase;
  const AnsiString sel = GetSelText();
  const bool selIsFind = matchCase ? sel == findText : AsciiUpper(sel) == AsciiUpper(findText);
  const bool all = options & frReplaceAll;
  if (!selIsFind && !all)
    return 0;
  const QString replacement = ToControlText(replaceText);
  QTextCursor c = FRichEdit->textCursor();
  int count = 0;
  // Where the searches of replace-all begin, as if the selection had been replaced first.
  int from = selIsFind ? c.selectionStart() + int(replacement.size()) : c.selectionEnd();
  std::vector<int> hits;
  const QString needle = AnsiToQString(findText);
  if (all && !needle.isEmpty()) {
    // One pass over the text after the selection, block by block as the control's own
    // search goes (an occurrence never spans a line break); occurrences do not overlap.
    const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const int searchStart = c.selectionEnd();
    for (QTextBlock b = FRichEdit->document()->findBlock(searchStart); b.isValid(); b = b.next()) {
      const QString text = b.text();
      qsizetype i = std::max<qsizetype>(0, searchStart - b.position());
      while ((i = text.indexOf(needle, i, cs)) >= 0) {
        hits.push_back(b.position() + int(i));
        i += needle.size();
      }
    }
  }
  if (!selIsFind && hits.empty())
    return 0;
  c.beginEditBlock();
  // From the last occurrence back, so that earlier positions stay valid.
  const int shift = int(replacement.size()) - int(needle.size());
  for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
    c.setPosition(*it);
    c.setPosition(*it + int(needle.size()), QTextCursor::KeepAnchor);
    c.insertText(replacement);
  }
  int selStart = 0, selEnd = 0;
  if (selIsFind) {
    const QTextCursor cur = FRichEdit->textCursor();
    selStart = cur.selectionStart();
    selEnd = cur.selectionEnd();
    c.setPosition(selStart);
    c.setPosition(selEnd, QTextCursor::KeepAnchor);
    c.insertText(replacement);
    count = 1;
  }
  c.endEditBlock();
  count += int(hits.size());
  if (!hits.empty()) {
    // The caret ends after the last inserted text, where the loop's last Find left it.
    const int selShift = selIsFind ? int(replacement.size()) - (selEnd - selStart) : 0;
    const int last = hits.back() + selShift + int(hits.size() - 1) * shift + int(replacement.size());
    c.setPosition(last);
    FRichEdit->setFocus();
  } else {
    c.setPosition(from);
  }
  FRichEdit->setTextCursor(c);
  FRichEdit->ensureCursorVisible();
  return count;
}

bool TynxRichEditor::GetWordWrap() { return FRichEdit->lineWrapMode() != QPlainTextEdit::NoWrap; }

void TynxRichEditor::SetWordWrap(bool wrap) {
  FRichEdit->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TynxRichEditor::RichEditKeyUp(QObject *sender) { NotifyChange(sender); }

void TynxRichEditor::RichEditMouseUp(QObject *sender) { NotifyChange(sender); }

void TynxRichEditor::LoadFromFile(const AnsiString &fileName) {
  const QString text = DecodeDocument(ReadWholeFile(fileName), ProcessCodePage());
  FRichEdit->setPlainText(text); // also clears the modified state and the undo history
}

AnsiString TynxRichEditor::EncodeText(bool lossy) {
  const TCodePage cp = ProcessCodePage();
  AnsiString out;
  const QTextDocument *doc = FRichEdit->document();
  out.reserve(std::size_t(doc->characterCount()) + std::size_t(doc->blockCount()));
  // Block by block: the control's plain-text export would alter some characters.
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    if (b != doc->begin())
      out.append("\r\n");
    const QString text = b.text();
    if (lossy)
      out.append(QStringToAnsiLossy(text, cp));
    else
      AppendQStringToAnsi(out, text, cp);
  }
  return out;
}

AnsiString TynxRichEditor::GetText() { return EncodeText(true); }

void TynxRichEditor::SaveToFile(const AnsiString &fileName) {
  AnsiString data;
  try {
    data = EncodeText(false); // before the file is touched
  } catch (const ECodePageError &e) {
    throw EFileError(fileName, e.what());
  }
  WriteWholeFile(fileName, data);
  FRichEdit->document()->setModified(false);
}
