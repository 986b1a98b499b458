/*
 * Keeps each workspace on a page of a tab widget and reports a tab the user picks as a change of
 * the active workspace. Methods that add, show or remove pages hold a guard on FChangingPages,
 * which the currentChanged handler checks before it calls DoActiveChange. The active index comes
 * from the page's FTag, not from its place among the tabs.
 */
#include "TabWorkSpaceMgr.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include "GlobalObject.h"
#include "WorkSpace.h"
#include "WorkSpaceEvent.h"

namespace {
class TPageChangeGuard {
public:
  // Restores the value it found rather than false, so a guard that ends inside another leaves the
  // outer one in force.
  explicit TPageChangeGuard(bool &flag) : FFlag(flag), FOld(flag) { FFlag = true; }
  ~TPageChangeGuard() { FFlag = FOld; }
  TPageChangeGuard(const TPageChangeGuard &) = delete;
  TPageChangeGuard &operator=(const TPageChangeGuard &) = delete;

private:
  bool &FFlag;
  bool FOld;
};
} // namespace

TynxTabWorkSpaceMgr::TynxTabWorkSpaceMgr(QWidget *host) : FPageControl(new QTabWidget(host)) {
  FPageControl->setDocumentMode(true);
  if (host) {
    auto *layout = host->layout();
    if (!layout) {
      layout = new QVBoxLayout(host);
      layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(FPageControl);
  }
  FPageControl->setVisible(true);
  QObject::connect(FPageControl, &QTabWidget::currentChanged, FPageControl, [this](int) {
    if (!FChangingPages)
      GWorkSpaceEvent->DoActiveChange(FPageControl);
  });
}

TynxTabWorkSpaceMgr::~TynxTabWorkSpaceMgr() {
  // Held to the end, so neither closing the pages nor deleting the control is reported.
  TPageChangeGuard guard(FChangingPages);
  DestroyAll();
  delete FPageControl;
}

int TynxTabWorkSpaceMgr::GetActiveIndex() {
  const auto *page = qobject_cast<TynxTabSheet *>(FPageControl->currentWidget());
  return page ? page->FTag : 0;
}

bool TynxTabWorkSpaceMgr::CreateWorkSpace(std::unique_ptr<TynxWorkSpace> &workSpace, const AnsiString &fileName,
                                          int index) {
  TPageChangeGuard guard(FChangingPages);
  workSpace = std::make_unique<TynxTabWorkSpace>(FPageControl, index, fileName);
  return true;
}

void TynxTabWorkSpaceMgr::DoActivate(int index) {
  TPageChangeGuard guard(FChangingPages);
  auto *ws = static_cast<TynxTabWorkSpace *>(WorkSpaceAt(index));
  FPageControl->setCurrentIndex(ws->GetPageIndex());
}
