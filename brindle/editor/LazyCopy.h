#pragma once
// Copy of a selection to the clipboard whose text is made only when another program pastes it.
class QPlainTextEdit;

// Puts the control's selection on the clipboard as text/plain, exactly as the control's own
// copy() gives it; does nothing without a selection, like copy(). Costs one snapshot of the
// selected characters, never a document fragment of the whole selection.
void CopySelection(QPlainTextEdit *control);
