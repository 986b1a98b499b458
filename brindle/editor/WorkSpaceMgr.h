#pragma once
#include <array>
#include <memory>

#include "CodePage.h"

class TynxWorkSpace;

// Up to 128 open workspaces in numbered slots 1..128; 0 means no slot.
class TynxWorkSpaceMgr {
public:
  static constexpr int MaxWorkSpaces = 128;

  TynxWorkSpaceMgr();
  virtual ~TynxWorkSpaceMgr();

  int NewWorkSpace(const AnsiString &fileName);
  bool CloseWorkSpace(int index);
  bool CloseAll();
  bool SaveAll();
  int NextWorkSpace();
  TynxWorkSpace *GetActiveWorkSpace();
  int GetCount() const { return FCount; }
  void Activate(int index);

  virtual int GetActiveIndex() = 0;

protected:
  virtual bool CreateWorkSpace(std::unique_ptr<TynxWorkSpace> &workSpace, const AnsiString &fileName, int index) = 0;
  virtual void DoActivate(int index) = 0;
  // Frees every workspace without a question; subclasses call it first in their destructor.
  void DestroyAll();

  TynxWorkSpace *WorkSpaceAt(int index) const { return FWorkSpaces[std::size_t(index)].get(); }

private:
  // A slot being filled is marked used before its workspace exists; it is not in use yet.
  bool InUse(int index) const {
    return index >= 1 && index <= MaxWorkSpaces && FUsed[std::size_t(index)] && FWorkSpaces[std::size_t(index)];
  }

  int FCount = 0;
  // Index 0 is unused so that slots keep their numbers.
  std::array<std::unique_ptr<TynxWorkSpace>, MaxWorkSpaces + 1> FWorkSpaces;
  std::array<bool, MaxWorkSpaces + 1> FUsed{};
};
