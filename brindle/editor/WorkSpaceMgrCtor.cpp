/*
 * Builds the tabbed workspace manager on host and returns true unless construction throws.
 */
#include "WorkSpaceMgrCtor.h"

#include "TabWorkSpaceMgr.h"

bool TynxTabWorkSpaceMgrCtor::CreateMgr(std::unique_ptr<TynxWorkSpaceMgr> &mgr, QWidget *host) {
  mgr = std::make_unique<TynxTabWorkSpaceMgr>(host);
  return true;
}
