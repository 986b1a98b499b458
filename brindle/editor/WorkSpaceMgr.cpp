/*
 * Keeps open workspaces in numbered slots, with FUsed, FWorkSpaces and FCount changed together as
 * slots fill and empty. Subclasses make the workspaces and know which one is active. Opening and
 * closing report through GWorkSpaceEvent, also when no slot was free or the close was refused.
 */
#include "WorkSpaceMgr.h"

#include "GlobalObject.h"
#include "ProgressRunner.h"
#include "WorkSpace.h"
#include "WorkSpaceEvent.h"

TynxWorkSpaceMgr::TynxWorkSpaceMgr() = default;

TynxWorkSpaceMgr::~TynxWorkSpaceMgr() { DestroyAll(); }

void TynxWorkSpaceMgr::DestroyAll() {
  for (int i = 1; i <= MaxWorkSpaces; ++i) {
    // Makes a second run harmless, as when a subclass destructor has already called this before
    // the base one does.
    if (FUsed[std::size_t(i)]) {
      FWorkSpaces[std::size_t(i)].reset();
      FUsed[std::size_t(i)] = false;
      --FCount;
    }
  }
}

int TynxWorkSpaceMgr::NewWorkSpace(const AnsiString &fileName) {
  int result = 0;
  for (int i = 1; i <= MaxWorkSpaces; ++i) {
    if (!FUsed[std::size_t(i)]) {
      // Marked before creation, so that a nested call would pick another slot; if creation throws,
      // the slot is freed again.
      FUsed[std::size_t(i)] = true;
      try {
        CreateWorkSpace(FWorkSpaces[std::size_t(i)], fileName, i);
      } catch (...) {
        FWorkSpaces[std::size_t(i)].reset();
        FUsed[std::size_t(i)] = false;
        throw;
      }
      Activate(i);
      ++FCount;
      result = i;
      break;
    }
  }
  GWorkSpaceEvent->DoChange(nullptr);
  return result;
}

bool TynxWorkSpaceMgr::CloseWorkSpace(int index) {
  // A workspace is never freed while a long open, save or replace runs: it may be the
  // one being worked on.
  if (!InUse(index) || IsLongWorkRunning())
    return false;
  if (!FWorkSpaces[std::size_t(index)]->TryClose()) {
    GWorkSpaceEvent->DoChange(nullptr);
    return false;
  }
  FWorkSpaces[std::size_t(index)].reset();
  FUsed[std::size_t(index)] = false;
  --FCount;
  // The nearest lower slot wins, then the nearest higher: with 1, 3 and 5 open, closing 3
  // activates 1, and closing 1 activates 3.
  int neighbour = 0;
  for (int j = index - 1; j >= 1 && neighbour == 0; --j)
    if (InUse(j))
      neighbour = j;
  for (int j = index + 1; j <= MaxWorkSpaces && neighbour == 0; ++j)
    if (InUse(j))
      neighbour = j;
  if (neighbour != 0)
    Activate(neighbour);
  GWorkSpaceEvent->DoChange(nullptr);
  return true;
}

bool TynxWorkSpaceMgr::CloseAll() {
  // Stops at the first refusal; workspaces closed before it stay closed.
  for (int i = 1; i <= MaxWorkSpaces; ++i)
    if (InUse(i) && !CloseWorkSpace(i))
      return false;
  return true;
}

bool TynxWorkSpaceMgr::SaveAll() {
  for (int i = 1; i <= MaxWorkSpaces; ++i)
    if (InUse(i)) {
      try {
        if (!FWorkSpaces[std::size_t(i)]->Save())
          return false;
      } catch (const ESkipped &) {
        // This file keeps what another program wrote; the others are saved still.
      } catch (const ECancelled &) {
        return false;
      }
    }
  return true;
}

int TynxWorkSpaceMgr::NextWorkSpace() {
  const int cur = GetActiveIndex();
  if (FCount <= 1)
    return cur;
  // Searches upwards, then wraps round: with 2 and 5 open and 5 active, this loop finds nothing
  // and the next one finds 2.
  for (int j = cur + 1; j <= MaxWorkSpaces; ++j)
    if (InUse(j)) {
      Activate(j);
      return j;
    }
  for (int j = 1; j < cur; ++j)
    if (InUse(j)) {
      Activate(j);
      return j;
    }
  return cur;
}

TynxWorkSpace *TynxWorkSpaceMgr::GetActiveWorkSpace() {
  const int i = GetActiveIndex();
  return InUse(i) ? FWorkSpaces[std::size_t(i)].get() : nullptr;
}

void TynxWorkSpaceMgr::Activate(int index) {
  if (InUse(index))
    DoActivate(index);
}
