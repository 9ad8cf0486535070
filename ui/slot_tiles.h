// The gang station's window, described once for every backend: where the
// tiles, the line's totals and the moved controls go (in dialog units),
// and what a tile shows (its texts, their places and sizes in pixels, its
// colours). A backend maps the rectangles through its dialog font and only
// draws what the description says.
#pragma once

#include <string>
#include <vector>

#include "ui/line_totals.h"
#include "ui/slot_view.h"
#include "ui/window.h"

namespace velk::ui {

// The gang's window in dialog units. The input and operation groups keep
// their places of dialog 102; the output group, the log and the two buttons
// below it move; the totals stand right of the groups, the tiles below.
struct GangLayout {
  int widthUnits = 0;
  int heightUnits = 0;
  Rect totals;       // the line's totals
  Rect stray;        // the tile of a unit no slot accepts, under the totals
  Rect outputGroup;  // its log inside it
  Rect log;
  Rect clearLog;
  Rect close;
  std::vector<Rect> tiles;  // one per slot shown, in the section's order
};

// The layout for slots slots, each with a tile: 24 of them fit a 1280 x
// 1024 screen with letters readable from a step away; more get smaller.
GangLayout LayOutGang(int slots);

enum class TextAlign { kLeft, kCentre, kRight };

// One line of text of a tile, in the tile's own pixels; a backend cuts it
// short (with an ellipsis) where it does not fit.
struct TileText {
  std::string text;  // station text
  Rect rect;
  int fontPixels = 0;  // the font's pixel height
  bool bold = false;
  TextAlign align = TextAlign::kLeft;
};

struct TileFace {
  Colour background = 0;
  Colour ink = 0;  // the texts' colour, dark or light against the background
  Colour frame = 0;
  std::vector<TileText> texts;
};

// The face the font of every tile asks for.
inline constexpr char kTileFontFace[] = "Arial";

// What a tile shows when the slot reports next after shown: a unit's end
// (pass, read, fail, in doubt) stays on its tile when the unit leaves, with
// the slot's counters, until the next unit arrives; else next.
SlotView TileView(const SlotView& shown, const SlotView& next);

// What every tile shows, kept by a window for its tiles.
class ShownSlots {
 public:
  void Resize(int tiles) { shown_.resize(static_cast<std::size_t>(tiles > 0 ? tiles : 0)); }
  // What tile index shows once view came (TileView); index -1 is the tile
  // of a unit in no slot, which shows view as it is. Null past the last tile.
  const SlotView* Update(int index, const SlotView& view);

 private:
  std::vector<SlotView> shown_;
  SlotView stray_;
};

// A slot's tile of width by height pixels.
TileFace DescribeTile(const SlotView& view, int width, int height);
// The line's totals, a block of width by height pixels.
TileFace DescribeTotals(const LineTotals& totals, int width, int height);

}  // namespace velk::ui
