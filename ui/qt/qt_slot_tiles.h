// The gang's tiles in the Qt window: a widget that draws one face of
// ui/slot_tiles.h (a slot's tile, the line's totals), described afresh for
// its size whenever it paints.
#pragma once

#include <QWidget>
#include <functional>

#include "ui/slot_tiles.h"

namespace velk::ui::qt {

// Each tile widget carries what it shows for tests and for the accessible
// name: its headless line (ui::SlotLine) and its state's word.
inline constexpr char kSlotLineProperty[] = "velkSlotLine";
inline constexpr char kSlotStateProperty[] = "velkSlotState";

class FaceWidget final : public QWidget {
 public:
  using Describe = std::function<TileFace(int width, int height)>;

  explicit FaceWidget(QWidget* parent);
  // From now on the widget draws what describe gives for its size.
  void Show(Describe describe);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Describe describe_;
};

}  // namespace velk::ui::qt
