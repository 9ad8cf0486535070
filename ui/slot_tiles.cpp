#include "ui/slot_tiles.h"

#include <algorithm>

#include "config/lang_format.h"
#include "config/station_texts.h"
#include "platform/codepage.h"

namespace velk::ui {

namespace {

// Dialog units. The left column is dialog 102's groups (up to 467 across,
// 155 down); the window is as wide and tall as fits a 1280 x 1024 screen
// with the frame, the title bar and a task bar at the dialog font's 7 x 14
// base units.
constexpr int kWidth = 720;
constexpr int kHeight = 524;
constexpr int kMargin = 7;
constexpr int kGap = 4;
constexpr int kRightColumn = 474;
constexpr int kGroupsBottom = 155;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 21;
constexpr int kLogHeight = 60;
// The group's caption above the log, and its edge below, as in dialog 102.
constexpr int kGroupCaption = 10;
constexpr int kGroupBelow = 4;

constexpr Rect At(int x, int y, int w, int h) { return Rect{x, y, x + w, y + h}; }

// The smallest font a tile's detail is shrunk to, in pixels.
constexpr int kLeastDetailFont = 11;

// The tile's width to its height, as near as the grid allows.
constexpr int kAspectWidth = 3;
constexpr int kAspectHeight = 2;

StationTextId StateText(SlotState state) {
  switch (state) {
    case SlotState::kEmpty:
      return kTextTileEmpty;
    case SlotState::kDetected:
      return kTextTileDetected;
    case SlotState::kBurning:
      return kTextTileBurning;
    case SlotState::kVerifying:
      return kTextTileVerifying;
    case SlotState::kPass:
    case SlotState::kRead:
      return kTextTilePass;
    case SlotState::kFail:
      return kTextTileFail;
    case SlotState::kInDoubt:
      return kTextTileInDoubt;
    case SlotState::kSameUnitBack:
      return kTextTileSameUnitBack;
    case SlotState::kNotPermitted:
      return kTextTileNotPermitted;
  }
  return kTextTileEmpty;
}

// Light ink on a dark background, dark ink on a light one.
Colour InkFor(Colour background) {
  const unsigned r = background & 0xFFu;
  const unsigned g = (background >> 8) & 0xFFu;
  const unsigned b = (background >> 16) & 0xFFu;
  const unsigned luma = (299 * r + 587 * g + 114 * b) / 1000;
  return luma < 150 ? RgbColour(0xFF, 0xFF, 0xFF) : RgbColour(0, 0, 0);
}

int Scaled(int length, int percent) { return std::max(1, length * percent / 100); }

// Columns text takes: a character of more than one byte two, others one.
int Columns(std::string_view text) {
  int columns = 0;
  while (!text.empty()) {
    const std::size_t length = plat::CharLength(text);
    columns += length > 1 ? 2 : 1;
    text.remove_prefix(length);
  }
  return columns;
}

// text on one line when it takes at most columns, else on two: broken at
// the space that leaves the longer line shortest, or, without a space,
// between two characters near the middle (never inside one). Each line may
// still be cut short by the backend.
std::vector<std::string> TwoLines(const std::string& text, int columns) {
  if (Columns(text) <= columns) return {text};
  std::size_t best = std::string::npos;
  int bestLonger = 0;
  for (std::size_t at = text.find(' '); at != std::string::npos; at = text.find(' ', at + 1)) {
    const int longer = std::max(Columns(std::string_view(text).substr(0, at)),
                                Columns(std::string_view(text).substr(at + 1)));
    if (best == std::string::npos || longer < bestLonger) {
      best = at;
      bestLonger = longer;
    }
  }
  if (best != std::string::npos) return {text.substr(0, best), text.substr(best + 1)};
  const std::size_t middle = plat::FitLength(text, text.size() / 2);
  if (middle == 0) return {text};
  return {text.substr(0, middle), text.substr(middle)};
}

}  // namespace

GangLayout LayOutGang(int slots) {
  GangLayout layout;
  layout.widthUnits = kWidth;
  layout.heightUnits = kHeight;
  const int right = kWidth - kMargin;
  const int columnWidth = right - kRightColumn;
  layout.totals = At(kRightColumn, kMargin, columnWidth, 96);
  layout.stray = Rect{kRightColumn, layout.totals.bottom + kGap, right, kGroupsBottom};
  layout.close =
      At(right - kButtonWidth, kHeight - kMargin - kButtonHeight, kButtonWidth, kButtonHeight);
  layout.clearLog =
      At(layout.close.left - 5 - kButtonWidth, layout.close.top, kButtonWidth, kButtonHeight);
  const int groupBottom = layout.close.top - 3;
  layout.log =
      Rect{kMargin, groupBottom - kGroupBelow - kLogHeight, right, groupBottom - kGroupBelow};
  layout.outputGroup = Rect{kMargin, layout.log.top - kGroupCaption, right, groupBottom};

  const int count = std::max(slots, 0);
  if (count == 0) return layout;
  const Rect area{kMargin, kGroupsBottom + 6, right, layout.outputGroup.top - kGap};
  // The grid whose tiles are largest at the tile's aspect.
  int bestColumns = 1;
  long bestSize = -1;
  for (int columns = 1; columns <= count; ++columns) {
    const int rows = (count + columns - 1) / columns;
    const int w = (area.width() - (columns - 1) * kGap) / columns;
    const int h = (area.height() - (rows - 1) * kGap) / rows;
    const long size =
        std::min(static_cast<long>(w) * kAspectHeight, static_cast<long>(h) * kAspectWidth);
    if (size > bestSize) {
      bestSize = size;
      bestColumns = columns;
    }
  }
  const int columns = bestColumns;
  const int rows = (count + columns - 1) / columns;
  const int w = (area.width() - (columns - 1) * kGap) / columns;
  const int h = (area.height() - (rows - 1) * kGap) / rows;
  for (int i = 0; i < count; ++i) {
    const int x = area.left + (i % columns) * (w + kGap);
    const int y = area.top + (i / columns) * (h + kGap);
    layout.tiles.push_back(At(x, y, w, h));
  }
  return layout;
}

SlotView TileView(const SlotView& shown, const SlotView& next) {
  if (next.state != SlotState::kEmpty) return next;
  switch (shown.state) {
    case SlotState::kPass:
    case SlotState::kRead:
    case SlotState::kFail:
    case SlotState::kInDoubt: {
      SlotView kept = shown;
      kept.passed = next.passed;
      kept.failed = next.failed;
      return kept;
    }
    default:
      return next;
  }
}

const SlotView* ShownSlots::Update(int index, const SlotView& view) {
  if (index < 0) {
    stray_ = view;
    return &stray_;
  }
  if (static_cast<std::size_t>(index) >= shown_.size()) return nullptr;
  SlotView& kept = shown_[static_cast<std::size_t>(index)];
  kept = TileView(kept, view);
  return &kept;
}

TileFace DescribeTile(const SlotView& view, int width, int height) {
  TileFace face;
  face.background = SlotStateColour(view.state);
  face.ink = InkFor(face.background);
  face.frame = RgbColour(0x40, 0x40, 0x40);
  const int pad = std::max(2, std::min(width, height) / 20);
  const int inner = width - 2 * pad;
  // Rows from the top: the name, the state, two lines of detail, the counters.
  const int nameHeight = Scaled(height, 17);
  const int stateHeight = Scaled(height, 23);
  const int detailHeight = Scaled(height, 34);
  const int countersHeight = height - 2 * pad - nameHeight - stateHeight - detailHeight;
  int y = pad;
  const auto row = [&](int rowHeight) {
    const Rect r{pad, y, pad + inner, y + rowHeight};
    y += rowHeight;
    return r;
  };

  const bool stray = view.name.empty();
  TileText name{stray ? LangText(kTextTileNotPermitted) : view.name, row(nameHeight),
                nameHeight * 85 / 100, true, TextAlign::kLeft};
  face.texts.push_back(name);

  std::string state = LangText(StateText(view.state));
  if (view.state == SlotState::kBurning || view.state == SlotState::kVerifying) {
    state = FormatLangText(state,
                           {static_cast<long long>(view.done), static_cast<long long>(view.total)});
  }
  const Rect stateRect = row(stateHeight);
  if (!stray) {
    face.texts.push_back(
        TileText{state, stateRect, stateHeight * 80 / 100, true, TextAlign::kCentre});
  }

  std::string detail;
  switch (view.state) {
    case SlotState::kPass:
    case SlotState::kRead:
    case SlotState::kInDoubt:
      detail = view.values;
      if (!view.cause.empty()) detail += (detail.empty() ? "(" : " (") + view.cause + ")";
      break;
    case SlotState::kFail:
    case SlotState::kNotPermitted:
    case SlotState::kSameUnitBack:
      detail = view.cause;
      break;
    default:
      break;
  }
  const Rect detailRect =
      stray ? Rect{pad, stateRect.top, pad + inner, stateRect.bottom + detailHeight}
            : row(detailHeight);
  if (stray) y = detailRect.bottom;
  if (!detail.empty()) {
    // Two lines of detail; the tile of a unit in no slot has the state's
    // row for them as well.
    const int lineHeight = detailRect.height() / 2;
    int font = std::max(1, lineHeight * 80 / 100);
    // A letter or digit of the tile's face is at most about 0.6 of its
    // height wide (a column; a Chinese character takes two).
    const std::vector<std::string> lines = TwoLines(detail, inner * 5 / (font * 3));
    // The longest line fits at a smaller font where the row is short of
    // width; below kLeastDetailFont it is cut short instead.
    int longest = 1;
    for (const std::string& line : lines) longest = std::max(longest, Columns(line));
    font = std::max(std::min(font, inner * 5 / (longest * 3)), std::min(font, kLeastDetailFont));
    int top = lines.size() == 1 ? detailRect.top + lineHeight / 2 : detailRect.top;
    for (const std::string& line : lines) {
      face.texts.push_back(TileText{line, Rect{pad, top, pad + inner, top + lineHeight}, font,
                                    false, TextAlign::kCentre});
      top += lineHeight;
    }
  }
  if (!stray) {
    const std::string counters = LangText(kTextTilePass) + " " + std::to_string(view.passed) +
                                 "   " + LangText(kTextTileFail) + " " +
                                 std::to_string(view.failed);
    face.texts.push_back(TileText{counters, row(countersHeight), countersHeight * 75 / 100, false,
                                  TextAlign::kRight});
  }
  return face;
}

TileFace DescribeTotals(const LineTotals& totals, int width, int height) {
  TileFace face;
  face.background = RgbColour(0xF0, 0xF0, 0xF0);
  face.ink = InkFor(face.background);
  face.frame = RgbColour(0x80, 0x80, 0x80);
  const std::string text =
      FormatLangText(LangText(kTextLineTotals),
                     {static_cast<long long>(totals.burned), static_cast<long long>(totals.failed),
                      static_cast<long long>(totals.inDoubt), FirstPassYieldText(totals),
                      static_cast<long long>(totals.lastHour)});
  std::vector<std::string> lines(1);
  for (const char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  if (lines.back().empty() && lines.size() > 1) lines.pop_back();
  const int pad = std::max(2, std::min(width, height) / 24);
  const int lineHeight = (height - 2 * pad) / static_cast<int>(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int top = pad + static_cast<int>(i) * lineHeight;
    face.texts.push_back(TileText{lines[i], Rect{pad, top, width - pad, top + lineHeight},
                                  lineHeight * 75 / 100, true, TextAlign::kLeft});
  }
  return face;
}

}  // namespace velk::ui
