/*
 * Lets a caller get a workspace manager through an abstract factory, without naming the concrete
 * manager class it receives.
 */
#pragma once
#include <memory>

class QWidget;
class TynxWorkSpaceMgr;

class TynxWorkSpaceMgrCtor {
public:
  virtual ~TynxWorkSpaceMgrCtor() = default;
  virtual bool CreateMgr(std::unique_ptr<TynxWorkSpaceMgr> &mgr, QWidget *host) = 0;
};

class TynxTabWorkSpaceMgrCtor : public TynxWorkSpaceMgrCtor {
public:
  bool CreateMgr(std::unique_ptr<TynxWorkSpaceMgr> &mgr, QWidget *host) override;
};
