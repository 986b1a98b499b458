#pragma once
#include <memory>
#include <optional>

#include "CodePage.h"

class QWidget;
class TynxEditor;

// Makes the editor of each workspace; NewEditor adds what every new editor gets.
class TynxEditorCtor {
public:
  virtual ~TynxEditorCtor() = default;
  virtual bool CreateEditor(std::unique_ptr<TynxEditor> &editor, QWidget *parent) = 0;
  bool NewEditor(std::unique_ptr<TynxEditor> &editor, QWidget *parent);
  // The code page new editors open their file with; empty: told from each file.
  void SetOpenCodePage(const std::optional<TCodePage> &cp) { FOpenCodePage = cp; }
  std::optional<TCodePage> GetOpenCodePage() const { return FOpenCodePage; }

private:
  std::optional<TCodePage> FOpenCodePage;
};

class TynxRichEditorCtor : public TynxEditorCtor {
public:
  bool CreateEditor(std::unique_ptr<TynxEditor> &editor, QWidget *parent) override;
};
