// The metrics page as a scraper reads it: every gauge with its HELP and
// TYPE lines, labels escaped, a yield only where a unit was attempted.
#include "line/line_render.h"

#include <gtest/gtest.h>

namespace velk::line {
namespace {

// Compares the whole page MetricsText builds with one literal, so the order of the gauges, their
// wording and the last line end are all pinned. Stations, items and totals come out in the order
// of their vectors. A second, empty page checks only how a failed read is shown.
TEST(MetricsText, EveryGaugeWithItsLabels) {
  LineFigures figures;
  StationFigures a;
  a.name = "line \"a\"";
  a.inDoubt = 2;
  a.reserved = 1;
  // Three first passes of four units give the 0.75 expected below.
  a.unitsAttempted24h = 4;
  a.unitsFirstPass24h = 3;
  // Its counts stay at their defaults: the page shows 0 in doubt and 0 reserved, but no yield
  // line, since 0 of 0 is undefined.
  StationFigures idle;
  idle.name = "idle";
  figures.stations = {a, idle};
  PoolItemLeft sn;
  sn.item = "SN";
  sn.free = 120;
  figures.items = {sn};
  // These alone feed velk_attempts; they count attempts, not units, and need not agree with the
  // station figures above.
  const std::vector<AttemptCount> totals = {
      {"line \"a\"", record::AttemptState::kBurned, 0, 7},
      {"idle", record::AttemptState::kFailed, 1131, 1},
  };
  EXPECT_EQ(MetricsText(figures, totals, SourceState{"pool", true, ""}),
            "# HELP velk_line_source_up Whether the record could be read at the last refresh.\n"
            "# TYPE velk_line_source_up gauge\n"
            "velk_line_source_up 1\n"
            "# HELP velk_attempts Attempts in the record by station, state and result code.\n"
            "# TYPE velk_attempts gauge\n"
            "velk_attempts{station=\"line \\\"a\\\"\",state=\"burned\",result=\"0\"} 7\n"
            "velk_attempts{station=\"idle\",state=\"failed\",result=\"1131\"} 1\n"
            "# HELP velk_in_doubt Attempts in doubt, waiting for a supervisor, by station.\n"
            "# TYPE velk_in_doubt gauge\n"
            "velk_in_doubt{station=\"line \\\"a\\\"\"} 2\n"
            "velk_in_doubt{station=\"idle\"} 0\n"
            "# HELP velk_reserved Attempts reserved (burning now, or left) by station.\n"
            "# TYPE velk_reserved gauge\n"
            "velk_reserved{station=\"line \\\"a\\\"\"} 1\n"
            "velk_reserved{station=\"idle\"} 0\n"
            "# HELP velk_first_pass_yield_24h First-pass yield of the last 24 hours by station"
            " (absent while no unit was attempted).\n"
            "# TYPE velk_first_pass_yield_24h gauge\n"
            "velk_first_pass_yield_24h{station=\"line \\\"a\\\"\"} 0.75\n"
            "# HELP velk_pool_free Free values of each pool item.\n"
            "# TYPE velk_pool_free gauge\n"
            "velk_pool_free{item=\"SN\"} 120\n");
  const std::string unread = MetricsText(LineFigures{}, {}, SourceState{"journal", false, "x"});
  // The leading line end ties the match to a whole sample line, so the HELP and TYPE lines, which
  // also hold the name, cannot satisfy it.
  EXPECT_NE(unread.find("\nvelk_line_source_up 0\n"), std::string::npos) << unread;
}

}  // namespace
}  // namespace velk::line
