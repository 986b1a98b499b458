/*
 * NewEditor has the subclass's CreateEditor build the editor, then applies the shared settings.
 */
#include "EditorCtor.h"

#include "GlobalObject.h"
#include "RichEditor.h"
#include "SettingMgr.h"

bool TynxEditorCtor::NewEditor(std::unique_ptr<TynxEditor> &editor, QWidget *parent) {
  const bool made = CreateEditor(editor, parent);
  if (made) {
    editor->SetFont(GSettingMgr->GetFont());
    // Copied once: a later SetOpenCodePage on this object doesn't reach editors already made.
    editor->SetOpenCodePage(FOpenCodePage);
  }
  return made;
}

bool TynxRichEditorCtor::CreateEditor(std::unique_ptr<TynxEditor> &editor, QWidget *parent) {
  editor = std::make_unique<TynxRichEditor>(parent);
  return true;
}
