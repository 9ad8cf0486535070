/*
 * Picks the next focus holder by a circular search, then by a fallback id.
 */
#include "ui/focus_order.h"

namespace velk::ui {

std::optional<std::size_t> NextFocusAfter(std::span<const FocusCandidate> controls,
                                          std::size_t from, int fallbackId) {
  const std::size_t n = controls.size();
  // From index 2 of 5 this tries 3, 4, 0, 1, never from itself.
  for (std::size_t step = 1; step < n; ++step) {
    const std::size_t at = (from + step) % n;
    const FocusCandidate& c = controls[at];
    if (c.usable && c.tabStop && !c.radio) return at;
  }
  // The fallback need not be a tab stop.
  for (std::size_t at = 0; at < n; ++at) {
    if (at != from && controls[at].usable && controls[at].id == fallbackId) return at;
  }
  return std::nullopt;
}

}  // namespace velk::ui
