// Marks a function a shared library exports by name (the plug-ins' entry
// points). The libraries are built with hidden symbols by default, so only
// what carries this mark can be found from outside.
#pragma once

#if defined(_WIN32)
#define VELK_EXPORT __declspec(dllexport)
#else
#define VELK_EXPORT __attribute__((visibility("default")))
#endif
