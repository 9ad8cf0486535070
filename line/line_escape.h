// The one place where text from the record (station, item and device
// names, values, result texts: anything a station or an import wrote) is
// made safe for each context the line view writes it into. Text is UTF-8;
// bytes that are not well-formed UTF-8 come out as U+FFFD in every context,
// so that no reader is handed a broken sequence.
#pragma once

#include <string>
#include <string_view>

namespace velk::line {

// Text between HTML elements: & < > " ' as character references.
std::string HtmlText(std::string_view text);

// A quoted attribute value (always written between double quotes): as
// HtmlText, and also ` and = (which some older parsers take as quotes or
// ends), so that a value can never end its attribute.
std::string HtmlAttribute(std::string_view text);

// A JSON string with its quotes: " and \ escaped, control characters,
// < > & and U+2028/U+2029 as \uXXXX, so that the JSON stays one line (an
// event-stream line) and can stand inside an HTML page.
std::string JsonString(std::string_view text);

// A Prometheus label value without its quotes: \ " and line feed escaped,
// as the text exposition format says.
std::string MetricLabel(std::string_view text);

}  // namespace velk::line
