// What the journal and pool tools print: record text made safe for a
// terminal, an attempt in the tools' layout, and their exit statuses.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "record/burn_journal.h"

namespace velk {

inline constexpr int kExitDone = 0;
inline constexpr int kExitNothing = 1;
inline constexpr int kExitJournal = 3;

// Record text (UTF-8) for the terminal: the station's code page, one line:
// backslash, CR, LF, tab and other control bytes escaped.
std::string Show(const std::string& utf8);

// An attempt: its values, times, result, station, unit and any void.
void PrintAttempt(std::FILE* out, const record::BurnAttempt& a);

// The attempts in doubt, with doubtAdvice (what the supervisor does about
// them), then those still reserved, from unsettled (BurnJournal::Unsettled);
// "nothing in doubt" when there are none.
void PrintUnsettled(std::FILE* out, const std::vector<record::BurnAttempt>& unsettled,
                    const char* doubtAdvice);

// Prints "VelkSN: RESULT (DETAIL)" on err; returns kExitJournal.
int Failed(std::FILE* err, int result, const std::string& detail);
// The same for a failure of journal (its Detail()); the pool's busy is
// said in the pool's words.
int Failed(std::FILE* err, int result, const record::BurnJournal& journal);

}  // namespace velk
