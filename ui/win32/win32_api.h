// The system's window functions for the Win32 window. windows.h names its
// functions through macros (CreateFont, MessageBox, ...) that would rename
// the window interface's own operations of the same names: they are
// undefined here, and the window calls the wide functions by their full
// names.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// After windows.h, which it needs.
#include <commdlg.h>

#undef CreateFont
#undef MessageBox
