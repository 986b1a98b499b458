#pragma once
#include "WorkSpaceMgr.h"

class QTabWidget;
class QWidget;

// Shows each workspace as a tab of a page control that fills the host.
class TynxTabWorkSpaceMgr : public TynxWorkSpaceMgr {
public:
  explicit TynxTabWorkSpaceMgr(QWidget *host);
  ~TynxTabWorkSpaceMgr() override;

  int GetActiveIndex() override;
  QTabWidget *PageControl() const { return FPageControl; }

protected:
  bool CreateWorkSpace(std::unique_ptr<TynxWorkSpace> &workSpace, const AnsiString &fileName, int index) override;
  void DoActivate(int index) override;

private:
  QTabWidget *FPageControl;
  // Set while the program itself adds, shows or removes pages: only a tab the user
  // picks is reported as a change of the active workspace.
  bool FChangingPages = false;
};
