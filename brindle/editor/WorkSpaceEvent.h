/*
 * Keeps one handler for each of two notifications and calls it with the given sender; setting a
 * handler replaces the last, and an unset one is skipped.
 */
#pragma once
#include "EditorEvent.h"

class TynxWorkSpaceEvent {
public:
  void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }
  void SetOnActiveChange(TNotifyEvent handler) { FOnActiveChange = std::move(handler); }
  void DoChange(QObject *sender) const {
    if (FOnChange)
      FOnChange(sender);
  }
  void DoActiveChange(QObject *sender) const {
    if (FOnActiveChange)
      FOnActiveChange(sender);
  }

private:
  TNotifyEvent FOnChange;
  TNotifyEvent FOnActiveChange;
};
