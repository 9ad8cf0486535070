// Sets the active code page for one test and restores the previous one.
#pragma once

#include "platform/codepage.h"

class CodePageGuard {
 public:
  explicit CodePageGuard(unsigned cp) : saved_(plat::ActiveCodePage()) {
    plat::SetActiveCodePage(cp);
  }
  ~CodePageGuard() { plat::SetActiveCodePage(saved_); }
  CodePageGuard(const CodePageGuard&) = delete;
  CodePageGuard& operator=(const CodePageGuard&) = delete;

 private:
  unsigned saved_;
};
