// The gang's tiles in the Win32 window: child windows of a class of the
// station's own that paint one face of ui/slot_tiles.h (a slot's tile, the
// line's totals), described afresh for their size whenever they paint. A
// tile's window text is what it shows as the headless line, so that another
// program on the desktop can read the tiles as it reads the log.
#pragma once

#include "ui/win32/win32_api.h"

#include <functional>

#include "ui/slot_tiles.h"

namespace velk::ui::win32 {

// The tiles' window class.
inline constexpr wchar_t kTileClass[] = L"VelkSlotTile";

using DescribeFace = std::function<TileFace(int width, int height)>;

// Makes a tile, hidden, in parent at pixels; null when it cannot.
HWND CreateFaceWindow(HWND parent, const Rect& pixels);
// From now on the tile draws what describe gives; text becomes its window
// text (station text).
void ShowFace(HWND tile, DescribeFace describe, const std::string& text);

}  // namespace velk::ui::win32
