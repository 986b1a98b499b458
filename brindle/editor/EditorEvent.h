#pragma once
#include <functional>

class QObject;

// A bound handler that takes the sender (which may be null); empty means unset.
using TNotifyEvent = std::function<void(QObject *sender)>;

class TynxEditorEvent {
public:
  void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }
  void DoChange(QObject *sender) const {
    if (FOnChange)
      FOnChange(sender);
  }

private:
  TNotifyEvent FOnChange;
};
