#include "ui/win32/win32_slot_tiles.h"

#include <algorithm>
#include <utility>

#include "ui/win32/win32_text.h"

namespace velk::ui::win32 {

namespace {

constexpr int kFrameWidth = 2;

UINT FormatOf(const TileText& t) {
  UINT format = DT_NOPREFIX;
  switch (t.align) {
    case TextAlign::kCentre:
      format |= DT_CENTER;
      break;
    case TextAlign::kRight:
      format |= DT_RIGHT;
      break;
    case TextAlign::kLeft:
      format |= DT_LEFT;
      break;
  }
  return format | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
}

void Paint(HWND hwnd, const DescribeFace& describe) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT client{};
  GetClientRect(hwnd, &client);
  if (!describe) {
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    EndPaint(hwnd, &ps);
    return;
  }
  const TileFace face = describe(client.right, client.bottom);
  HBRUSH background = CreateSolidBrush(face.background);
  FillRect(dc, &client, background);
  DeleteObject(background);
  HBRUSH frame = CreateSolidBrush(face.frame);
  for (int i = 0; i < kFrameWidth; ++i) {
    RECT edge{client.left + i, client.top + i, client.right - i, client.bottom - i};
    FrameRect(dc, &edge, frame);
  }
  DeleteObject(frame);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, face.ink);
  for (const TileText& t : face.texts) {
    HFONT font =
        CreateFontW(-std::max(1, t.fontPixels), 0, 0, 0, t.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                    FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, Wide(kTileFontFace).c_str());
    HGDIOBJ previous = SelectObject(dc, font);
    RECT box{t.rect.left, t.rect.top, t.rect.right, t.rect.bottom};
    std::wstring text = Wide(t.text);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, FormatOf(t));
    SelectObject(dc, previous);
    DeleteObject(font);
  }
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK TileProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* describe = reinterpret_cast<DescribeFace*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_CREATE:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new DescribeFace()));
      return 0;
    case WM_NCDESTROY:
      delete describe;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      break;
    case WM_ERASEBKGND:
      return 1;  // the paint covers every pixel
    case WM_PAINT:
      Paint(hwnd, describe != nullptr ? *describe : DescribeFace());
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

bool RegisterTileClass() {
  static const bool registered = [] {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = TileProc;
    c.hInstance = GetModuleHandleW(nullptr);
    c.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    c.lpszClassName = kTileClass;
    return RegisterClassExW(&c) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

}  // namespace

HWND CreateFaceWindow(HWND parent, const Rect& pixels) {
  if (!RegisterTileClass()) return nullptr;
  return CreateWindowExW(0, kTileClass, L"", WS_CHILD, pixels.left, pixels.top, pixels.width(),
                         pixels.height(), parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

void ShowFace(HWND tile, DescribeFace describe, const std::string& text) {
  if (tile == nullptr) return;
  if (auto* kept = reinterpret_cast<DescribeFace*>(GetWindowLongPtrW(tile, GWLP_USERDATA))) {
    *kept = std::move(describe);
  }
  SetWindowTextW(tile, Wide(text).c_str());
  InvalidateRect(tile, nullptr, FALSE);
}

}  // namespace velk::ui::win32
