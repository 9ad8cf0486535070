// Where the station's text (its ANSI code page) and the record's (UTF-8)
// meet: an attempt is made in station text and converted once as the
// station hands it to the record, and converted once on the way back to
// the station (values taken from the pool, attempts recovery finds); a
// conflict the record returns is converted once before the station words
// its refusal. Everything else on either side stays in its own encoding,
// and this file is the only one in the record that converts.
#pragma once

#include <string>
#include <vector>

#include "record/burn_journal.h"

namespace velk::record {

// Converts attempt, made in station text, to the record's UTF-8: the
// station's name, the operator, the device path and simulated name, and
// every item's name and value. A USB port and serial already come from the
// kernel in UTF-8 and stay as they are; an item's kind is ASCII.
void AttemptToRecord(BurnAttempt& attempt);

// The record's attempt in station text: the same fields, converted back.
// exact (when not null) is set to one flag an item: whether the code page
// spells its value exactly (a value it cannot is shown as near as it can
// be, and must not be burned).
BurnAttempt AttemptToStation(const BurnAttempt& attempt, std::vector<bool>* exact = nullptr);

// AttemptToStation of every attempt.
std::vector<BurnAttempt> AttemptsToStation(const std::vector<BurnAttempt>& attempts);

// A record's time (UTC, as the record keeps it) as the operator reads it:
// local time in station text; a time of another form as it is.
std::string TimeToStation(const std::string& time);

// A conflict the record returned (Reserve's refusal, FindHold's holder) in
// station text: item, value (for kJournalKindMismatch the pool's kind),
// device path, and time as TimeToStation gives it.
Conflict ConflictToStation(const Conflict& conflict);

// FindHold (burn_journal.h) for a value asked in station text: its item
// and value cross to the record once, and a holder found comes back as
// ConflictToStation gives it. Returns what FindHold returns.
int FindStationHold(BurnJournal& journal, const ItemValue& asked, ValueHold& hold);

// A text of the record the station shows as it is (a store's Detail(), the
// pool's server and the holder of a station's claim, a station's name, the
// spool's report, kept completions) in station text; a character the code
// page lacks becomes '?'.
std::string TextToStation(const std::string& text);

// A text of the station the record keeps as it is (the host name, the
// station and pool options, the journal file's path) in UTF-8.
std::string TextToRecord(const std::string& text);

}  // namespace velk::record
