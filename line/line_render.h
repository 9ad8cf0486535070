// What velk-line serves, made from the figures: the page's content (tiles,
// the throughput picture as SVG, the latest failures), the JSON of
// /api/line and the Prometheus text of /metrics. Every text from the record
// goes through line_escape.h for its context.
#pragma once

#include <string>
#include <vector>

#include "line/journal_source.h"
#include "line/line_figures.h"

namespace velk::line {

// Where the figures come from and whether they could be read; shown on the
// page and in the API instead of the figures when not.
struct SourceState {
  std::string kind;  // "journal" or "pool"
  bool readable = false;
  std::string problem;  // why not, without any secret
};

// The page's live part (replaced whole at every refresh): the tiles, the
// throughput picture and the latest failures.
std::string PageContent(const LineFigures& figures, const SourceState& source);

// The whole page around content, with the program's own stylesheet and
// script (/line.css, /line.js).
std::string PageHtml(const std::string& content);

// The page's script: it replaces the live part with each event of
// /api/events.
const char* PageScript();
const char* PageStyle();

// /api/line: the figures as one JSON object (docs/line-api.md).
std::string FiguresJson(const LineFigures& figures, const SourceState& source);

// /metrics: the record's totals by station, state and result, in doubt and
// reserved by station, and whether the source could be read.
std::string MetricsText(const LineFigures& figures, const std::vector<AttemptCount>& totals,
                        const SourceState& source);

}  // namespace velk::line
