#pragma once
#include <memory>

class QWidget;
class TynxEditor;

// Makes the editor of each workspace; NewEditor adds what every new editor gets.
class TynxEditorCtor {
public:
  virtual ~TynxEditorCtor() = default;
  virtual bool CreateEditor(std::unique_ptr<TynxEditor> &editor, QWidget *parent) = 0;
  bool NewEditor(std::unique_ptr<TynxEditor> &editor, QWidget *parent);
};

class TynxRichEditorCtor : public TynxEditorCtor {
public:
  bool CreateEditor(std::unique_ptr<TynxEditor> &editor, QWidget *parent) override;
};
