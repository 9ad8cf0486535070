/*
 * Turns one set of computed figures into the texts velk-line serves: an HTML fragment, a JSON
 * object and Prometheus gauges. The functions build strings from their arguments and keep no state
 * between calls. PageContent joins the tiles, the pool's table, the bars and the failure rows;
 * PageHtml wraps that fragment for the first load, and PageScript swaps in later ones. FiguresJson
 * and MetricsText walk the same figures on their own, the latter adding the record's totals. A
 * value that does not exist has its own form in each: a yield without units is a dash on the page,
 * null in the JSON and no sample in the metrics.
 */
#include "line/line_render.h"

#include <algorithm>
#include <cstdio>

#include "line/line_escape.h"
#include "record/journal_time.h"

namespace velk::line {
namespace {

using record::AttemptState;

// value with decimals digits after the point.
std::string Fixed(double value, int decimals) {
  // snprintf cuts a longer text at the buffer's end instead of overrunning it. The decimal point
  // follows the C numeric locale, and the JSON uses this text too, so the process must keep a
  // locale that writes a point.
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A ratio for the API and the metrics, in as few digits as it needs.
std::string Ratio(double value) {
  char text[64];
  // Six significant digits without trailing zeros: 0.5 stays "0.5" and 2/3 becomes "0.666667".
  // Large values turn to exponent form, which JSON and Prometheus both accept.
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// A time for the page: the machine's local time, or a dash.
std::string PageTime(std::int64_t ms) {
  // 0 stands for "no time", not for 1970. The escaped bytes are the UTF-8 form of the dash, which
  // fits the charset that PageHtml declares.
  return ms == 0 ? "\xE2\x80\x94" : record::LocalTimeText(record::FormatUtc(ms));
}

// A time for the API: UTC with its zone, or null.
std::string JsonTime(std::int64_t ms) {
  // null is written bare; passed through JsonString it would become the text "null" and no longer
  // read as a missing time.
  return ms == 0 ? "null" : JsonString(record::FormatUtc(ms));
}

// The yield is a fraction and is empty when there is none to tell, so 0.985 shows as "98.5 %" and
// an empty one as a dash rather than "0.0 %".
std::string YieldText(const StationFigures& s) {
  const auto yield = s.FirstPassYield();
  return yield ? Fixed(*yield * 100.0, 1) + " %" : "\xE2\x80\x94";
}

// connected has three cases: not known, true and false. It is tested for presence before it is
// read. The word chosen here is also a CSS class that PageStyle colours, and "unknown" has no rule
// there, so such a tile keeps the plain grey border.
std::string Tile(const StationFigures& s, const LineFigures& f) {
  const char* state = !s.connected ? "unknown" : *s.connected ? "connected" : "disconnected";
  std::string out = "<section class=\"tile " + std::string(state) + "\" data-station=\"" +
                    HtmlAttribute(s.name) + "\">\n<h2>" + HtmlText(s.name) + "</h2>\n";
  // An unknown connection leaves this paragraph empty rather than claiming that the station is
  // disconnected.
  out += "<p class=\"state\">" +
         std::string(!s.connected   ? ""
                     : *s.connected ? "connected"
                                    : "disconnected") +
         "</p>\n";
  out += "<dl>\n<dt>last burn</dt><dd class=\"last-burn\">" + PageTime(s.lastBurnMs) + "</dd>\n";
  out += "<dt>units, last hour</dt><dd class=\"last-hour\">" + std::to_string(s.burnedLastHour) +
         "</dd>\n";
  out +=
      "<dt>burned, last 24 h</dt><dd class=\"burned\">" + std::to_string(s.burned24h) + "</dd>\n";
  out +=
      "<dt>failed, last 24 h</dt><dd class=\"failed\">" + std::to_string(s.failed24h) + "</dd>\n";
  out += "<dt>first-pass yield, last 24 h</dt><dd class=\"yield\">" + YieldText(s) + "</dd>\n";
  // A median of 0 means that there is none and shows as a dash; 2500 ms shows as "2.50 s".
  out += "<dt>time per unit</dt><dd class=\"time-per-unit\">" +
         (s.medianBurnMs == 0 ? std::string("\xE2\x80\x94")
                              : Fixed(static_cast<double>(s.medianBurnMs) / 1000.0, 2) + " s") +
         "</dd>\n";
  // The alert class, which PageStyle turns red, is added only for a count above 0, so that a zero
  // does not draw the eye.
  out += "<dt>in doubt</dt><dd class=\"in-doubt" + std::string(s.inDoubt > 0 ? " alert" : "") +
         "\">" + std::to_string(s.inDoubt) + "</dd>\n";
  out +=
      "<dt>burning now</dt><dd class=\"reserved\">" + std::to_string(s.reserved) + "</dd>\n</dl>\n";
  if (!s.failuresByCode.empty()) {
    out += "<ul class=\"causes\">\n";
    for (const auto& [code, count] : s.failuresByCode) {
      // A code without a known text is still listed with its count and number, followed by an
      // empty text.
      const auto text = f.causeTexts.find(code);
      out += "<li>" + std::to_string(count) + " \xC3\x97 " + std::to_string(code) + " " +
             HtmlText(text != f.causeTexts.end() ? text->second : std::string()) + "</li>\n";
    }
    out += "</ul>\n";
  }
  return out + "</section>\n";
}

// The burns and failures of the last hours as stacked bars, drawn here so
// that the page needs no script to show it.
std::string ThroughputSvg(const LineFigures& f) {
  // The bars stand on y = kBottom and may rise to kTop, which leaves 150 units for the tallest.
  // The space left of kLeft holds the scale's number, the space below kBottom the hours.
  constexpr int kWidth = 720, kHeight = 200, kBottom = 170, kTop = 20, kLeft = 40;
  // Starting at 1 keeps the divisions below valid when there are no hours or when nothing was
  // attempted in them.
  int most = 1;
  for (const HourFigures& h : f.hours) most = std::max(most, h.burned + h.failed);
  // Each hour gets an equal whole number of units: 24 hours give 680 / 24 = 28, so bars are 28 - 8
  // = 20 wide. The lower bound of 1 prevents a division by zero without hours. Bars need a slot
  // wider than 8, which holds up to 75 hours.
  const int slot = (kWidth - kLeft) / std::max<int>(1, static_cast<int>(f.hours.size()));
  std::string out = "<svg class=\"throughput\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) +
                    "\" role=\"img\" aria-label=\"units per hour, last " +
                    std::to_string(f.hours.size()) + " hours\">\n";
  out += "<text x=\"0\" y=\"" + std::to_string(kTop) + "\">" + std::to_string(most) + "</text>\n";
  out += "<line x1=\"" + std::to_string(kLeft) + "\" y1=\"" + std::to_string(kBottom) + "\" x2=\"" +
         std::to_string(kWidth) + "\" y2=\"" + std::to_string(kBottom) + "\" stroke=\"#888\"/>\n";
  for (std::size_t i = 0; i < f.hours.size(); ++i) {
    const HourFigures& h = f.hours[i];
    const int x = kLeft + static_cast<int>(i) * slot + 4;
    // Multiplying before dividing keeps the integer division from giving 0 for every hour below
    // the maximum. With most = 40, 30 burned and 10 failed become 112 and 37 high. Both round
    // down, so the stack never rises above kTop.
    const int burned = (kBottom - kTop) * h.burned / most;
    const int failed = (kBottom - kTop) * h.failed / most;
    // SVG's y grows downwards and a rectangle starts at its top edge, hence the base line minus
    // the height. The failed bar below subtracts both heights and so sits on top of this one.
    out += "<rect class=\"burned\" x=\"" + std::to_string(x) + "\" y=\"" +
           std::to_string(kBottom - burned) + "\" width=\"" + std::to_string(slot - 8) +
           "\" height=\"" + std::to_string(burned) + "\"><title>" + std::to_string(h.burned) +
           " burned</title></rect>\n";
    out += "<rect class=\"failed\" x=\"" + std::to_string(x) + "\" y=\"" +
           std::to_string(kBottom - burned - failed) + "\" width=\"" + std::to_string(slot - 8) +
           "\" height=\"" + std::to_string(failed) + "\"><title>" + std::to_string(h.failed) +
           " failed</title></rect>\n";
    // The hour's start, local time (HH:MM of "YYYY-MM-DD HH:MM:SS").
    const std::string start = PageTime(h.startMs);
    // Characters 11 to 15 are the HH:MM. The dash for a missing time is only three bytes long and
    // would make substr throw, so a short text is taken whole.
    out += "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(kHeight - 10) + "\">" +
           HtmlText(start.size() >= 16 ? start.substr(11, 5) : start) + "</text>\n";
  }
  return out + "</svg>\n";
}

// An attempt without an end time is listed by its start, so that the time column still places it.
std::string FailureRow(const LineAttempt& a) {
  return "<tr><td>" + PageTime(a.endMs != 0 ? a.endMs : a.startMs) + "</td><td>" +
         HtmlText(a.station) + "</td><td>" + HtmlText(record::StateName(a.state)) + "</td><td>" +
         std::to_string(a.resultCode) + "</td><td>" + HtmlText(a.resultText) + "</td><td>" +
         HtmlText(a.devicePath) + "</td></tr>\n";
}

const char* StateLabel(AttemptState state) { return record::StateName(state); }

// hoursLeft is empty when it cannot be estimated, as for a pool item of which nothing was taken in
// the last hour. With 120 free and 50 taken it is 2.4 and shows as "2.4 h".
std::string HoursLeft(const PoolItemLeft& item) {
  return item.hoursLeft ? Fixed(*item.hoursLeft, 1) + " h" : "\xE2\x80\x94";
}

// The pool's items with their values left.
std::string ItemsTable(const LineFigures& f) {
  std::string out =
      "<h2>values left</h2>\n<table class=\"items\">\n<tr><th>item</th><th>free</th>"
      "<th>taken, last hour</th><th>hours left</th><th>in doubt</th>"
      "<th>set aside</th></tr>\n";
  for (const PoolItemLeft& item : f.items) {
    // The item's name is escaped once for the attribute and once for the cell, as the two contexts
    // differ. A low item is marked by a class and also by a word, so the mark does not rest on
    // colour alone.
    out += "<tr data-item=\"" + HtmlAttribute(item.item) + "\"" +
           (item.low ? " class=\"low\"" : "") + "><td>" + HtmlText(item.item) +
           (item.low ? " <strong>low</strong>" : "") + "</td><td class=\"free\">" +
           std::to_string(item.free) + "</td><td>" + std::to_string(item.takenLastHour) +
           "</td><td>" + HoursLeft(item) + "</td><td>" + std::to_string(item.inDoubt) +
           "</td><td>" + std::to_string(item.setAside) + "</td></tr>\n";
  }
  return out + "</table>\n";
}

// The metrics page's pieces: a gauge's HELP and TYPE lines, a label
// (its value escaped), and one sample of a gauge with its labels.
void Gauge(std::string& out, const char* name, const char* help) {
  // Must be written before the gauge's samples, and those must follow as one group: the Prometheus
  // text format expects a metric's lines together under its HELP and TYPE.
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n";
}

// Only the value is escaped; the key goes out as it is and must already be a valid label name.
std::string Label(const char* key, const std::string& value) {
  return std::string(key) + "=\"" + MetricLabel(value) + "\"";
}

// labels is one or more results of Label joined by commas. A station "A" with two attempts in
// doubt gives: velk_in_doubt{station="A"} 2
void Sample(std::string& out, const char* name, const std::string& labels,
            const std::string& value) {
  out += std::string(name) + "{" + labels + "} " + value + "\n";
}

}  // namespace

std::string PageContent(const LineFigures& f, const SourceState& source) {
  std::string out = "<p class=\"updated\">" + PageTime(f.nowMs) + "</p>\n";
  // Without a readable source the page ends here with the time and the problem, so that figures
  // made from a failed read are not shown as zeros.
  if (!source.readable) {
    return out + "<p class=\"problem\">" + HtmlText(source.problem) + "</p>\n";
  }
  out += "<div class=\"tiles\">\n";
  for (const StationFigures& s : f.stations) out += Tile(s, f);
  if (f.stations.empty()) out += "<p>no attempt in the record yet</p>\n";
  out += "</div>\n";
  // Only a pool has items to run out of; for a journal the table would be an empty frame.
  if (source.kind == "pool") out += ItemsTable(f);
  out += "<h2>units per hour</h2>\n" + ThroughputSvg(f);
  out +=
      "<h2>latest failures</h2>\n<table class=\"failures\">\n<tr><th>time</th><th>station</th>"
      "<th>state</th><th>result</th><th>cause</th><th>device</th></tr>\n";
  for (const LineAttempt& a : f.latestFailures) out += FailureRow(a);
  return out + "</table>\n";
}

// content is inserted as markup, without escaping, so it must come from PageContent or be escaped
// already. The id "live" is the one PageScript looks up; changing it here alone would stop the
// updates.
std::string PageHtml(const std::string& content) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<title>VelkSN line</title>\n<link rel=\"stylesheet\" href=\"/line.css\">\n"
         "<script src=\"/line.js\" defer></script>\n</head>\n<body>\n<h1>VelkSN line</h1>\n"
         "<main id=\"live\">\n" +
         content + "</main>\n</body>\n</html>\n";
}

// Each event must be named "content" and carry the fragment as a JSON string, which keeps its line
// breaks inside one data line. The result is set as innerHTML, so the escaping done while
// PageContent was built is what keeps record texts from becoming markup.
const char* PageScript() {
  return "'use strict';\n"
         "const events = new EventSource('/api/events');\n"
         "events.addEventListener('content', (e) => {\n"
         "  document.getElementById('live').innerHTML = JSON.parse(e.data);\n"
         "});\n";
}

// The selectors repeat the class names written by Tile, ItemsTable, ThroughputSvg and PageContent,
// so a class renamed there has to be renamed here as well.
const char* PageStyle() {
  return "body { font-family: sans-serif; margin: 1em; background: #f4f4f4; }\n"
         ".tiles { display: flex; flex-wrap: wrap; gap: 1em; }\n"
         ".tile { background: #fff; border: 2px solid #888; border-radius: 6px; padding: 0.5em 1em;"
         " min-width: 16em; }\n"
         ".tile.connected { border-color: #2a2; }\n"
         ".tile.disconnected { border-color: #c22; background: #fee; }\n"
         ".tile h2 { margin: 0.2em 0; font-size: 1.2em; }\n"
         "dl { display: grid; grid-template-columns: auto auto; gap: 0.1em 1em; margin: 0; }\n"
         "dd { margin: 0; text-align: right; font-weight: bold; }\n"
         ".alert, .problem { color: #c22; }\n"
         ".causes { color: #a33; padding-left: 1.2em; }\n"
         "table.items tr.low { color: #c22; font-weight: bold; }\n"
         "svg.throughput rect.burned { fill: #2a2; }\n"
         "svg.throughput rect.failed { fill: #c22; }\n"
         "svg.throughput text { font-size: 11px; fill: #444; }\n"
         "table { border-collapse: collapse; background: #fff; }\n"
         "td, th { border: 1px solid #ccc; padding: 0.2em 0.5em; }\n";
}

// The object keeps the same keys whatever was read. Unlike the page it does not stop at an
// unreadable source: the arrays follow with whatever the figures hold, so a client has to check
// "readable" first.
std::string FiguresJson(const LineFigures& f, const SourceState& source) {
  std::string out = "{\"now\":" + JsonTime(f.nowMs) +
                    ",\"source\":{\"kind\":" + JsonString(source.kind) +
                    ",\"readable\":" + (source.readable ? "true" : "false") +
                    ",\"problem\":" + (source.readable ? "null" : JsonString(source.problem)) +
                    "},\"stations\":[";
  for (std::size_t i = 0; i < f.stations.size(); ++i) {
    const StationFigures& s = f.stations[i];
    const auto yield = s.FirstPassYield();
    out += std::string(i > 0 ? "," : "") + "{\"name\":" + JsonString(s.name) + ",\"connected\":" +
           (!s.connected   ? "null"
            : *s.connected ? "true"
                           : "false") +
           ",\"last_burn\":" + JsonTime(s.lastBurnMs) +
           ",\"burned_last_hour\":" + std::to_string(s.burnedLastHour) +
           ",\"burned_24h\":" + std::to_string(s.burned24h) +
           ",\"failed_24h\":" + std::to_string(s.failed24h) +
           ",\"units_attempted_24h\":" + std::to_string(s.unitsAttempted24h) +
           ",\"units_first_pass_24h\":" + std::to_string(s.unitsFirstPass24h) +
           ",\"first_pass_yield_24h\":" + (yield ? Ratio(*yield) : "null") +
           ",\"median_burn_seconds\":" +
           (s.medianBurnMs == 0 ? "null" : Fixed(static_cast<double>(s.medianBurnMs) / 1000.0, 3)) +
           ",\"in_doubt\":" + std::to_string(s.inDoubt) +
           ",\"reserved\":" + std::to_string(s.reserved) + ",\"failures_by_code\":{";
    // JSON keys must be strings, so the numeric codes are quoted, as in {"7":2}. The map's loop
    // has no index, so a flag decides where a comma goes.
    bool first = true;
    for (const auto& [code, count] : s.failuresByCode) {
      out += std::string(first ? "" : ",") + "\"" + std::to_string(code) +
             "\":" + std::to_string(count);
      first = false;
    }
    out += "}}";
  }
  out += "],\"hours\":[";
  for (std::size_t i = 0; i < f.hours.size(); ++i) {
    out += std::string(i > 0 ? "," : "") + "{\"start\":" + JsonTime(f.hours[i].startMs) +
           ",\"burned\":" + std::to_string(f.hours[i].burned) +
           ",\"failed\":" + std::to_string(f.hours[i].failed) + "}";
  }
  out += "],\"latest_failures\":[";
  for (std::size_t i = 0; i < f.latestFailures.size(); ++i) {
    const LineAttempt& a = f.latestFailures[i];
    out += std::string(i > 0 ? "," : "") + "{\"id\":" + std::to_string(a.id) +
           ",\"station\":" + JsonString(a.station) +
           ",\"state\":" + JsonString(StateLabel(a.state)) + ",\"start\":" + JsonTime(a.startMs) +
           ",\"end\":" + JsonTime(a.endMs) + ",\"result_code\":" + std::to_string(a.resultCode) +
           ",\"result_text\":" + JsonString(a.resultText) +
           ",\"device_path\":" + JsonString(a.devicePath) + "}";
  }
  out += "],\"items\":[";
  for (std::size_t i = 0; i < f.items.size(); ++i) {
    const PoolItemLeft& item = f.items[i];
    out += std::string(i > 0 ? "," : "") + "{\"item\":" + JsonString(item.item) +
           ",\"free\":" + std::to_string(item.free) +
           ",\"reserved\":" + std::to_string(item.reserved) +
           ",\"burned\":" + std::to_string(item.burned) +
           ",\"in_doubt\":" + std::to_string(item.inDoubt) +
           ",\"set_aside\":" + std::to_string(item.setAside) +
           ",\"taken_last_hour\":" + std::to_string(item.takenLastHour) +
           ",\"hours_left\":" + (item.hoursLeft ? Ratio(*item.hoursLeft) : "null") +
           ",\"low\":" + (item.low ? "true" : "false") + "}";
  }
  // Texts are given once by result code, and a client joins them to each station's
  // failures_by_code through the same quoted key.
  out += "],\"causes\":{";
  bool first = true;
  for (const auto& [code, text] : f.causeTexts) {
    out += std::string(first ? "" : ",") + "\"" + std::to_string(code) + "\":" + JsonString(text);
    first = false;
  }
  return out + "}}\n";
}

std::string MetricsText(const LineFigures& f, const std::vector<AttemptCount>& totals,
                        const SourceState& source) {
  std::string out;
  Gauge(out, "velk_line_source_up", "Whether the record could be read at the last refresh.");
  // Written without Sample because this gauge has no labels. It is present on a failed read too,
  // with 0, so a monitor can tell an unreadable record from an idle line.
  out += std::string("velk_line_source_up ") + (source.readable ? "1" : "0") + "\n";
  Gauge(out, "velk_attempts", "Attempts in the record by station, state and result code.");
  // Prometheus takes each set of labels once, so totals must hold no more than one entry for a
  // station, state and result code.
  for (const AttemptCount& c : totals) {
    Sample(out, "velk_attempts",
           Label("station", c.station) + "," + Label("state", StateLabel(c.state)) + "," +
               Label("result", std::to_string(c.resultCode)),
           std::to_string(c.count));
  }
  Gauge(out, "velk_in_doubt", "Attempts in doubt, waiting for a supervisor, by station.");
  for (const StationFigures& s : f.stations) {
    Sample(out, "velk_in_doubt", Label("station", s.name), std::to_string(s.inDoubt));
  }
  Gauge(out, "velk_reserved", "Attempts reserved (burning now, or left) by station.");
  for (const StationFigures& s : f.stations) {
    Sample(out, "velk_reserved", Label("station", s.name), std::to_string(s.reserved));
  }
  Gauge(out, "velk_first_pass_yield_24h",
        "First-pass yield of the last 24 hours by station (absent while no unit was attempted).");
  for (const StationFigures& s : f.stations) {
    // A station without a yield gets no sample, since a 0 would read as every unit failing. The
    // value stays a fraction: 0.985 here is the page's 98.5 %.
    if (const auto yield = s.FirstPassYield()) {
      Sample(out, "velk_first_pass_yield_24h", Label("station", s.name), Ratio(*yield));
    }
  }
  Gauge(out, "velk_pool_free", "Free values of each pool item.");
  for (const PoolItemLeft& item : f.items) {
    Sample(out, "velk_pool_free", Label("item", item.item), std::to_string(item.free));
  }
  return out;
}

}  // namespace velk::line
