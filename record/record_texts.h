// What the station tells the operator about its burn record: a value some
// attempt holds, values that may be on a unit after a burn broke off. The
// texts come from the language table (station_texts.h) and are laid out
// for the message log, with every value and device path on a line of its
// own. Station text (the ANSI code page) in and out: what the record
// returns crosses first (code_page_edge.h).
#pragma once

#include <string>
#include <vector>

#include "record/burn_journal.h"

namespace velk::record {

// "ITEM:VALUE" for the log.
std::string ValueLine(const std::string& item, const std::string& value);

// Who holds a value (conflict as ConflictToStation gives it): the holder's
// state with its time, then the device path on its own line.
std::string HolderText(const Conflict& conflict);

// Reserve refused a value another attempt holds (conflict as
// ConflictToStation gives it): the value, who holds it, and that nothing
// was sent.
std::string DuplicateText(const Conflict& conflict);

// A burn to devicePath (station text) failed after the device may have
// received valueLines (station text, one "ITEM:VALUE" each): they are kept
// from every other unit; the last line says how a supervisor releases a
// value the unit does not hold (fromPool: back to the shared pool).
std::string InDoubtText(const std::string& devicePath, const std::vector<std::string>& valueLines,
                        bool fromPool);

// InDoubtText for a station without a record (Journal=0): the sources moved
// past the values all the same; nothing keeps them.
std::string InDoubtUnrecordedText(const std::string& devicePath,
                                  const std::vector<std::string>& valueLines);

// A result of the burn record (burn_journal.h) as the operator reads it.
std::string ResultText(int result);

// One block of lines: a header laid out for the log, then each line whole.
std::string TextWithLines(const std::string& header, const std::vector<std::string>& lines);

}  // namespace velk::record
