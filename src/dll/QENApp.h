// The library's application object: set up at load, torn down at unload; it owns the module
// object for exactly that time.
#pragma once

#include "engine/QENBase.h"

// Stands in for the application framework's CWinApp: the two overridable steps of a library's
// life.
class CWinAppBase {
 public:
  virtual ~CWinAppBase();
  virtual bool InitInstance();
  virtual int ExitInstance();
};

class CQENApp : public CWinAppBase {
 public:
  bool InitInstance() override;
  int ExitInstance() override;

  CQENBase& Module() { return module; }

 private:
  CQENBase module;
};
