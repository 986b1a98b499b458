#pragma once
// A panel that shows one picture stretched over its client area (or its colour when it has
// none) with its caption in a one-line band, centred vertically and aligned as set.
#include "Panel.h"

#include <memory>

class TPicture;

class TImagePanel : public TCustomPanel {
  Q_OBJECT
public:
  explicit TImagePanel(QWidget *AOwner = nullptr);
  ~TImagePanel() override;

  TPicture *Picture() const { return FPicture.get(); }
  void SetPicture(const TPicture &Value);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  QFont Font() const { return font(); }
  void SetFont(const QFont &Value);
  void SetCaption(const QString &Value);
  void SetAlignment(TAlignment Value);

  // The caption's text-format flags for an alignment, before the right-to-left adjustment.
  static unsigned CaptionFlags(TAlignment Value);

protected:
  void Paint(QPainter &Canvas) override;

private:
  void PictureChanged();

  std::unique_ptr<TPicture> FPicture;
  bool FTransparent = false;
  bool FAutoSize = false;
};
