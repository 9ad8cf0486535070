/*
 * Turns the argument vector into a StationOptions and holds the command line's texts: the help and
 * the advice for when no window can open. Parsing runs in two stages. One pass over argv looks
 * each argument up in the tool table, fills the options and stops at the first argument it cannot
 * take. The rules on which options go together are tested only after that pass, so options may
 * come in any order. Nothing is kept between calls except the help text, which is built once at
 * its first use.
 */
#include "app/command_line.h"

#include <cstring>
#include <string>

#include "record/journal_time.h"

namespace velk {
namespace {

// Ties an option's spelling to its tool. The names are string literals, so a pointer into the
// table stays good for the life of the program.
struct ToolOption {
  const char* name;
  JournalTool tool;
};
// kNone has no row here, so a journalTool other than kNone means that a tool option was really
// given. Names are compared whole, which lets --pool-release and --pool-release-all stand side by
// side in whatever order. A new tool also needs a look at ToolArguments, TakesReason and the help
// text, since nothing ties those to this table.
constexpr ToolOption kToolOptions[] = {
    {"--journal-export", JournalTool::kExport},
    {"--journal-find", JournalTool::kFind},
    {"--journal-void", JournalTool::kVoid},
    {"--journal-status", JournalTool::kStatus},
    {"--pool-import", JournalTool::kPoolImport},
    {"--pool-status", JournalTool::kPoolStatus},
    {"--pool-release", JournalTool::kPoolRelease},
    {"--pool-recover", JournalTool::kPoolRecover},
    {"--pool-layout", JournalTool::kPoolLayout},
    {"--pool-release-all", JournalTool::kPoolReleaseAll},
    {"--pool-void-all", JournalTool::kPoolVoidAll},
    {"--label-reprint", JournalTool::kLabelReprint},
    {"--label-test", JournalTool::kLabelTest},
};

// How many arguments follow a tool's option.
int ToolArguments(JournalTool tool) {
  // The count does two jobs: the parser uses it to test that enough arguments are left and to
  // decide what to store, and CheckJournalOptions uses it to know whether an empty journalArgument
  // is a mistake.
  switch (tool) {
    case JournalTool::kPoolImport:
      return 2;
    case JournalTool::kStatus:
    case JournalTool::kPoolStatus:
    case JournalTool::kPoolLayout:
    case JournalTool::kLabelTest:
      return 0;
    // A tool not listed above takes one value, the bulk tools' STATE among them. kNone would land
    // here too and give 1, so callers ask only once they have a real tool.
    default:
      return 1;
  }
}

// The tools that act on many values at once. They are the ones that accept --station and
// --dry-run, and for them --item is required, where the single-value tools leave it optional.
bool IsBulkTool(JournalTool tool) {
  return tool == JournalTool::kPoolReleaseAll || tool == JournalTool::kPoolVoidAll;
}

// Membership here has three effects in CheckJournalOptions: the tool accepts --reason, it is
// refused without one, and it accepts --item, with --pool-recover as the one exception to the
// last. A tool added here gets all three at once.
bool TakesReason(JournalTool tool) {
  return tool == JournalTool::kVoid || tool == JournalTool::kPoolRelease ||
         tool == JournalTool::kPoolRecover || IsBulkTool(tool) ||
         tool == JournalTool::kLabelReprint;
}

// Checks what only goes with some journal tools; error set when false.
bool CheckJournalOptions(const StationOptions& o, bool reasonGiven, bool itemGiven,
                         const std::string& unknown, std::string& error) {
  // This also catches a command line with no tool at all, since kNone is not a bulk tool: "VelkSN
  // --dry-run" is refused rather than starting the station with the option ignored. The tests from
  // here to the reason test do not stop at the first fault. Each may replace the text of the one
  // before, so the last that applies is what the operator reads.
  if ((!o.station.empty() || o.dryRun) && !IsBulkTool(o.journalTool)) {
    error = "--station and --dry-run go with --pool-release-all or --pool-void-all";
  }
  // Holds both when --item is absent and when its value is empty. In the second case the more
  // exact text about the empty name, set further down, replaces this one.
  if (IsBulkTool(o.journalTool) && o.item.empty()) {
    error = "--pool-release-all and --pool-void-all need --item ITEM";
  }
  // One bound alone is enough. --since without --until leaves the range open at the other end, and
  // it is still refused for a tool that takes no range.
  const bool ranged = !o.since.empty() || !o.until.empty();
  const bool rangedTool =
      o.journalTool == JournalTool::kExport || o.journalTool == JournalTool::kFind;
  if (ranged && !rangedTool) {
    error = "--since and --until go with --journal-export or --journal-find";
  }
  // The flag is tested, not the text, so that --reason "" beside --journal-export is refused as
  // misplaced. With a tool that does take a reason, an empty text passes here and is caught by the
  // blank test below.
  if (reasonGiven && !TakesReason(o.journalTool)) {
    error = "--reason goes with --journal-void, --pool-release, --pool-recover or --label-reprint";
  }
  // --pool-recover takes a reason but names a station, not a value, so there is no item to narrow
  // it by. That is why TakesReason alone does not settle the matter here.
  if (itemGiven && (!TakesReason(o.journalTool) || o.journalTool == JournalTool::kPoolRecover)) {
    error = "--item goes with --journal-void, --pool-release or --label-reprint";
  } else if (itemGiven && o.item.empty()) {
    // An empty name would otherwise look the same as no --item, and a void or release the operator
    // meant to narrow would run without that limit.
    error = "--item needs the name of an item";
  }
  if (o.plain && o.journalTool != JournalTool::kExport) {
    error = "--plain goes with --journal-export";
  }
  // A reason of nothing but spaces and tabs counts as missing: for "  " as for an empty string,
  // find_first_not_of finds no character and returns npos. The text itself is not trimmed, so "
  // scrapped" keeps its leading space in o.reason.
  if (TakesReason(o.journalTool) && o.reason.find_first_not_of(" \t") == std::string::npos) {
    // The last arm has no test of its own: once the others are ruled out, --pool-release is the
    // only tool left in TakesReason. A tool added there needs its own arm here, or it would be
    // refused with the text about giving a value back to the pool.
    error = o.journalTool == JournalTool::kVoid
                ? "--journal-void needs --reason TEXT: why the burn is void"
            : o.journalTool == JournalTool::kLabelReprint
                ? "--label-reprint needs --reason TEXT: why the label is printed again"
            : o.journalTool == JournalTool::kPoolRecover
                ? "--pool-recover needs --reason TEXT: why the station's reservations go in doubt"
            : IsBulkTool(o.journalTool)
                ? "--pool-release-all and --pool-void-all need --reason TEXT: why the values are "
                  "released or voided"
                : "--pool-release needs --reason TEXT: why the value goes back to the pool";
  }
  // These general tests run only when nothing above has failed, so they cannot hide a more exact
  // message. Within the block the later text wins again, which puts an unknown argument before all
  // the others.
  if (error.empty() && o.journalTool != JournalTool::kNone) {
    // --simulate is refused only beside a journal tool. With --check-devices it is allowed, as no
    // journal tool is set then.
    if (o.headless || o.simulate) {
      error = "the journal tools run without the station: no --headless or --simulate";
    }
    // The count has to be asked first, because a tool without arguments leaves journalArgument
    // empty by nature: --journal-status passes, while --journal-find "" is refused.
    if (ToolArguments(o.journalTool) > 0 && o.journalArgument.empty()) {
      error = "the journal tools need a file name or a value that is not empty";
    }
    // Only the import fills poolItem. If both of its values are empty, this text replaces the one
    // about the file name.
    if (o.journalTool == JournalTool::kPoolImport && o.poolItem.empty()) {
      error = "--pool-import needs the item's name: --pool-import ITEM FILE";
    }
    // unknown can hold something only when the caller let unknown arguments pass. They are meant
    // for the window, and a journal tool opens none, so nobody would be left to take them. Without
    // a tool this line is not reached and they stay accepted.
    if (!unknown.empty()) error = "unknown argument '" + unknown + "'";
  }
  // Relies on the caller having cleared error before the call. Text left from earlier would count
  // as a failure and would also skip the general tests above.
  return error.empty();
}

}  // namespace

// When this returns false, options holds whatever was read before the fault, not the defaults. An
// option given twice takes its later value, so "--item A --item B" means B; a second tool option
// is refused, even the same one again.
bool ParseStationOptions(int argc, char** argv, bool passUnknown, StationOptions& options,
                         std::string& error) {
  options = StationOptions{};
  error.clear();
  // This flag and the next tell an option given with an empty value from one not given, which the
  // strings in options cannot show.
  bool reasonGiven = false;
  bool itemGiven = false;
  std::string unknown;  // the first argument left for the window
  // Starts at 1 because argv[0] is the program's name. The branches below move i on past the
  // values they take, so a value is not looked at as an option.
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // The options that take the next argument as their value.
    const ToolOption* tool = nullptr;
    for (const ToolOption& t : kToolOptions) {
      // The search runs on after a match. As the names in the table differ, at most one row can
      // match and the result is the same.
      if (std::strcmp(a, t.name) == 0) tool = &t;
    }
    // Must name every option outside the tool table whose branch below reads argv[++i]. One left
    // out would get a needed of 0, pass the bound test as the last argument, and then read the
    // null pointer that ends argv.
    const bool valued = tool != nullptr || std::strcmp(a, "--reason") == 0 ||
                        std::strcmp(a, "--item") == 0 || std::strcmp(a, "--since") == 0 ||
                        std::strcmp(a, "--until") == 0 || std::strcmp(a, "--station-dir") == 0 ||
                        std::strcmp(a, "--station") == 0;
    const int needed = tool != nullptr ? ToolArguments(tool->tool) : (valued ? 1 : 0);
    // This one test guards every argv[++i] below. With "VelkSN --pool-import PARTS", argc is 3, i
    // is 1 and needed is 2, so 3 >= 3 and the option is refused. With the file name added argc is
    // 4 and it passes. For an option without values i + 0 is below argc, so the test cannot fail.
    if (i + needed >= argc) {
      error =
          std::string("option '") + a + (needed == 2 ? "' needs two values" : "' needs a value");
      return false;
    }
    if (tool != nullptr) {
      if (options.journalTool != JournalTool::kNone) {
        error =
            "one tool at a time: --journal-export, --journal-find, --journal-void, "
            "--journal-status, --pool-import, --pool-status, --pool-release, "
            "--pool-recover, --pool-layout, --label-reprint or --label-test";
        return false;
      }
      options.journalTool = tool->tool;
      // The item comes before the file, and the order of these two lines keeps it so: for
      // "--pool-import PARTS a.ids" the first takes PARTS into poolItem and the second takes a.ids
      // into journalArgument. For a tool with one value only the second runs.
      if (needed == 2) options.poolItem = argv[++i];
      if (needed >= 1) options.journalArgument = argv[++i];
    } else if (std::strcmp(a, "--reason") == 0) {
      // The next argument is taken as it stands, even if it begins with dashes: "--reason --plain"
      // gives the reason "--plain" and does not set plain. The other options with a value work
      // alike.
      options.reason = argv[++i];
      reasonGiven = true;
    } else if (std::strcmp(a, "--item") == 0) {
      options.item = argv[++i];
      itemGiven = true;
    } else if (std::strcmp(a, "--station-dir") == 0) {
      options.stationDir = argv[++i];
      // Tested here and not with the journal rules, because the option goes with the plain station
      // too. An empty stationDir means "not given", so letting an empty value through would
      // silently pick another folder.
      if (options.stationDir.empty()) {
        error = "--station-dir needs the name of a folder";
        return false;
      }
    } else if (std::strcmp(a, "--station") == 0) {
      options.station = argv[++i];
    } else if (std::strcmp(a, "--dry-run") == 0) {
      options.dryRun = true;
    } else if (std::strcmp(a, "--plain") == 0) {
      options.plain = true;
    } else if (std::strcmp(a, "--since") == 0 || std::strcmp(a, "--until") == 0) {
      // The third character tells the two options apart, 'u' in --until and 's' in --since. It
      // holds only because the branch has already matched one of the two whole names.
      const bool until = a[2] == 'u';
      // The step to the value happens inside the condition, so in the message below argv[i] is
      // already the rejected time while a still points to the option's name. The flag tells the
      // parser which end of the range it reads, as a bare date covers its whole day for --until.
      if (!record::ParseTimeBound(argv[++i], until, until ? options.until : options.since)) {
        error = std::string(a) + ": '" + argv[i] +
                "' is not a time (YYYY-MM-DD[THH:MM[:SS[.fff]]], optionally ending in Z or an "
                "offset such as +08:00)";
        return false;
      }
    } else if (std::strcmp(a, "--headless") == 0) {
      options.headless = true;
    } else if (std::strcmp(a, "--simulate") == 0) {
      options.simulate = true;
    } else if (std::strcmp(a, "--check-devices") == 0) {
      options.checkDevices = true;
    } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      // Parsing goes on after --help, so a bad argument further along is still reported in place
      // of the help.
      options.help = true;
    } else if (!passUnknown) {
      error = std::string("unknown argument '") + a + "'";
      return false;
    } else if (unknown.empty()) {
      // Only the first is kept, as a sample for the error message. In "-platform offscreen" both
      // words come through here and just "-platform" is remembered; the arguments themselves stay
      // in argv.
      unknown = a;
    }
  }
  // Stands before the help test below, so this pair is refused even when --help is given as well.
  if (options.checkDevices && options.journalTool != JournalTool::kNone) {
    error = "--check-devices runs on its own, without another tool";
    return false;
  }
  // Asking for help skips the rules on combinations: "--help --plain" succeeds although --plain
  // has no export to go with. Faults found while reading the arguments have already returned
  // false.
  return options.help || CheckJournalOptions(options, reasonGiven, itemGiven, unknown, error);
}

// Looks for the one word and reports no errors, so it can run ahead of ParseStationOptions and
// does not depend on the rest of the line being valid.
bool WantsHeadless(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) return true;
  }
  return false;
}

const char* StationHelpText() {
#if defined(_WIN32)
  // An ordinary constant chooses the text below, not the preprocessor, so both platforms' wordings
  // are compiled on every build and a slip in one shows up on the other. The lambda can read it
  // without capturing it because it is constexpr.
  constexpr bool kWindows = true;
#else
  constexpr bool kWindows = false;
#endif
  // Built at the first call and kept. The language makes the set-up of a local static happen once,
  // even when threads call together. The pieces are joined with nothing between them, so each raw
  // string must bring its own line breaks, and a closing parenthesis followed by a double quote
  // inside the text would end its literal early.
  static const std::string text = [] {
    std::string t;
    t += kWindows ? R"(Usage: VelkSN [--station-dir DIR] [--headless] [--simulate]
)"
                  : R"(Usage: VelkSN [--station-dir DIR] [--headless] [--simulate] [QT-OPTION]...
)";
    // These usage lines are written by hand beside kToolOptions. A tool that is added or changes
    // its values has to be changed here and in its longer description further down.
    t +=
        R"(   or: VelkSN [--station-dir DIR] --journal-export FILE [--plain] [--since TIME] [--until TIME]
   or: VelkSN [--station-dir DIR] --journal-find VALUE [--since TIME] [--until TIME]
   or: VelkSN [--station-dir DIR] --journal-void VALUE [--item ITEM] --reason TEXT
   or: VelkSN [--station-dir DIR] --journal-status
   or: VelkSN [--station-dir DIR] --pool-import ITEM FILE
   or: VelkSN [--station-dir DIR] --pool-status
   or: VelkSN [--station-dir DIR] --pool-release VALUE [--item ITEM] --reason TEXT
   or: VelkSN [--station-dir DIR] --pool-recover STATION --reason TEXT
   or: VelkSN [--station-dir DIR] --pool-layout
   or: VelkSN [--station-dir DIR] --pool-release-all STATE --item ITEM [--station NAME]
              [--dry-run] --reason TEXT
   or: VelkSN [--station-dir DIR] --pool-void-all STATE --item ITEM [--station NAME]
              [--dry-run] --reason TEXT
   or: VelkSN [--station-dir DIR] --label-reprint VALUE [--item ITEM] --reason TEXT
   or: VelkSN [--station-dir DIR] --label-test
   or: VelkSN --check-devices [--simulate]
The station that burns serial numbers, MAC addresses and other per-device
values into devices attached in their burn mode, and reads them back. Its
programs and components are loaded from the program folder (the folder of
the program file); its own files are read and written in its station
folder: the configuration velkids.ini, the optional language file velksn.lan
(else one beside the program is used), the ID list files velkids.ini names
by relative paths, the positions in them, the image and staging files
(tmp.data, privatedata, private, readitem.txt), the burn record
velkjournal.db and the pool's spool velkpool.pending. The station folder is
  1. the program folder, when it holds velkids.ini (the station is then run
     exactly as before; relative list paths count from the current folder);
  2. else the folder --station-dir DIR names;
  3. else the folder VELKSN_STATION_DIR names;
  4. else the program folder, when no sample setup lies beside it (a program
     folder put together by hand or by the build, not installed), used as
     in 1.;
)";
    // Item 5 ends the numbered list begun in the piece before, and the next piece refers back to
    // "2., 3. and 5.". Renumbering means changing all of them, in both platforms' wordings.
    t += kWindows ? R"(  5. else the user's data folder, %LOCALAPPDATA%\VelkSN.
)"
                  : R"(  5. else the user's data folder: $XDG_DATA_HOME/velksn (by default
     ~/.local/share/velksn) on Linux, %LOCALAPPDATA%\VelkSN on Windows.
)";
    t += R"(In 2., 3. and 5., relative list paths count from the station folder. A
station folder without velkids.ini is set up at the station's first start:
)";
    t += kWindows ? R"(it is made (the folders above it only for the user's data folder) and the
sample setup installed beside the program
)"
                  : R"(it is made (mode 0700 where it is new; the folders above it only for the
user's data folder) and the sample setup installed beside the program
)";
    // The doubled parenthesis is intended: the first belongs to the raw string's opening and the
    // second is the first character printed. The sentence begins in the platform piece above, so
    // either wording there has to lead into this one.
    t += R"((examples/list-file: ID lists in ids/) is copied into it. Nothing already in
the folder is ever replaced, and stations started at once each find a
whole setup. Several station folders can live on one machine (a line
station that several logins share names one with --station-dir), but one
station runs on a machine at a time.

Options:
  --station-dir DIR
               the station folder (see above); refused when the program
               folder holds velkids.ini (it is then the station folder)
  --headless   run without a window: operator commands are read from standard
               input, and what the window would show is printed on standard
               output (see below)
  --simulate   also watch simulated devices (velk-devsim); the same as
               VELKSN_SIMULATION=1
)";
    t += kWindows ? R"(  --check-devices
               list the station's USB devices (those of its device-interface
               class, which the WinUSB setup file gives them): interface
               path, ids, serial number and location, and each one opened
               exactly as a burn opens it (CreateFile, WinUsb_Initialize,
               its pipes), step by step, with the step that failed and why
               the station would not use it (with --simulate the simulated
               devices too); exit status 0 when at least one device would be
               used, else 1
)"
                  : R"(  --check-devices
               list what this machine shows of the station's USB devices (the
               marked ones, and those the udev rule or VELKSN_USB_IDS names):
               bus and address, ids, the class mark, the device node and
               whether this user can open it, bound kernel drivers, programs
               holding it, and why the station would not use it (with
               --simulate the simulated devices too); exit status 0 when at
               least one device would be used, else 1
)";
    t += R"(  --help       show this text
)";
    t += kWindows ? R"(VelkSN.exe is a window program: it opens no console. With --headless,
--check-devices, --help or a tool below it writes to (and reads from) the
console of the command prompt it was started from; a command prompt does not
wait for a window program, so start it with "start /wait /b VelkSN ..." (or
redirect its output to a file). Ctrl-C, Ctrl-Break, closing that console and
logging off close the headless station as the window's Close button does,
once a burn or read-back under way has ended, as far as Windows waits for it
(about 5 s for a closed console); a burn cut off there is put in doubt at
the next start, as after a crash. Logging off while the window burns waits
for the burn; settings the operator changes are saved at once.
)"
                  : R"(Other arguments go to the Qt window (for example -platform offscreen).
SIGINT and SIGTERM close the window as its Close button does, once a burn or
read-back under way has ended; settings the operator changes are saved at
once, so a display that goes away loses none of them.
)";
    // The line break right after the opening parenthesis is part of the text and makes the blank
    // line between sections.
    t += R"(
Burn record: every burn attempt is recorded in velkjournal.db in the
station folder (Journal=0 in velkids.ini's option section turns the record off):
its values are reserved before the first write, a value already burned is
refused, and a burn a crash left unfinished is put in doubt at the next
start, its values never handed out again. A burn reads every transfer back
before it flags and finishes the device (Verify=0 turns that off). These
tools read and amend it without a window, while no station runs or
beside a running one:
  --journal-export FILE  write the attempts as CSV (UTF-8, a header line, one
                         row per item value) to FILE, made for a spreadsheet:
                         a UTF-8 byte-order mark first, and a field that
                         begins with =, +, -, @, tab or CR written with a
                         leading apostrophe, so that it shows as text and is
                         never run as a formula; "-" writes to standard
                         output. The file is written beside FILE and
                         renamed over it when complete; FILE must be a
                         regular file or not exist yet, and never one of the
                         station's own files (velkjournal.db and its -wal,
                         -shm and -journal files, the spools
                         velkpool.pending and velklabel.pending,
                         velkids.ini, velksn.lan, the ID list files
                         velkids.ini names, tmp.data, readitem.txt, the
                         staging folders privatedata and private, the
                         gang's folder slots, the components, VelkSN), also
                         not through a link
  --plain                with --journal-export: the values exactly as
                         burned, without the byte-order mark or apostrophes
                         (for programs)
  --journal-find VALUE   print every attempt in which an item holds VALUE
  --since TIME, --until TIME
                         only attempts that started within these times;
                         TIME is YYYY-MM-DD[THH:MM[:SS[.fff]]], local time
                         unless it ends in Z or an offset such as +08:00;
                         --until covers the whole of its last field (a date
                         runs to the end of that day)
  --journal-void VALUE [--item ITEM] --reason TEXT
                         declare void every burned or in-doubt attempt that
                         holds VALUE (a unit scrapped or reworked, or checked
                         and found without the values in doubt): who (your
                         login), when and why are kept, nothing is deleted,
                         and the attempt's values may be burned again. With
                         --item only attempts in which ITEM holds VALUE;
                         without it, a VALUE held under several items is
                         refused, naming them
  --journal-status       list the attempts in doubt and those still reserved
                         (a burn running now, or one a station left when it
                         stopped): values, device and unit, station, times;
                         with a pool, what --pool-status lists

Shared ID pool: with pool=CONNECTION in velkids.ini's option section (a
PostgreSQL connection string such as "host=db.line dbname=velk user=line1";
no password: libpq's ~/.pgpass or PGPASSWORD gives it), list file items take
their values from one pool that every station of the line shares, each value
exactly once, and the burn record above is kept there instead of
velkjournal.db (the journal tools then work on the pool). When the server
cannot be reached no unit is burned; the station connects again at the next
burn.
  --pool-import ITEM FILE
                         load the ID list FILE (read as the station reads
                         list files) into the pool as free values of ITEM, in
                         file order; values the pool already has for ITEM
                         are refused and listed; the item's kind (char,
                         mac) in velkids.ini must be the one the pool keeps,
                         and a value no station can burn as that kind stops
                         the import
  --pool-status          per item its kind and the free, reserved, burned,
                         in-doubt, void and set-aside values, every value
                         set aside, every reserved attempt with its station
                         and age, then every attempt in doubt or still
                         reserved
  --pool-release VALUE [--item ITEM] --reason TEXT
                         give the values of the in-doubt attempt holding
                         VALUE (under ITEM) back to the pool, after checking
                         that its unit does not hold them (who, when and why
                         are kept); --journal-void instead retires them for
                         good. A value set aside (no attempt holds it) is
                         freed; --journal-void retires a free or set-aside
                         value
  --pool-recover STATION --reason TEXT
                         put every reserved attempt of STATION (renamed or
                         retired) in doubt with its values, as the station's
                         own start would (who, when and why are kept);
                         refused while STATION is connected to the pool
  --pool-layout          as the pool's owner: lay out or upgrade the pool's
                         database and grant the roles velk_station and
                         velk_supervisor their rights (again)
  --pool-release-all STATE --item ITEM [--station NAME] [--dry-run] --reason TEXT
  --pool-void-all STATE --item ITEM [--station NAME] [--dry-run] --reason TEXT
                         release (STATE in-doubt or set-aside) or void
                         (in-doubt, burned, set-aside or free) every value
                         of ITEM in STATE at once, only those of station
                         NAME with --station, each recorded as a single
                         --pool-release or --journal-void would be;
                         --dry-run lists them and changes nothing

Labels: with a [label] section in velkids.ini (Template=, Printer=file:DIR,
raw:HOST:PORT or cups:QUEUE, LabelRequired=, PrinterTimeout=), each unit
burned and verified gets a label; one that cannot be printed is kept in
velklabel.pending and printed when the printer is back.
  --label-reprint VALUE [--item ITEM] --reason TEXT
                         print again the label of the burned attempt that
                         holds VALUE (under ITEM); who (your login), when,
                         where and why are kept with the attempt
  --label-test           print the template with sample values

Gang: a [slots] section in velkids.ini, a line a slot (NAME=port:PATH,
NAME=serial:SERIAL or NAME=sim:NAME), makes the station burn one unit per
slot at once, each slot's files in slots/NAME in the station folder.

Environment:
  VELKSN_STATION_DIR          the station folder, when --station-dir names
                              none (see above)
)";
    t += kWindows ? R"(  VELKSN_DEBUG=1              the developer's debug lines (device notices "IN
                              1", "OUT 1"...) also on standard error; they
                              always go to the debugger's output
                              (OutputDebugString; DebugView shows them)
)"
                  : R"(  VELKSN_DEBUG=1              the developer's debug lines (device notices "IN
                              1", "OUT 1"...) also on standard error; they
                              always go to the system log (syslog, ident
                              VelkSN; journalctl -t VelkSN shows them) on
                              Linux, and to the debugger's output on Windows
)";
    t += R"(  VELKSN_SIMULATION=1         watch simulated devices as well as USB ones
)";
    t += kWindows ? R"(  VELKSN_SIM_DIR              the simulator folder (default
                              %LOCALAPPDATA%\velksn-sim, else
                              %TEMP%\velksn-sim)
)"
                  : R"(  VELKSN_SIM_DIR              the simulator folder (default
                              $XDG_RUNTIME_DIR/velksn-sim, else
                              /tmp/velksn-sim-UID, UID your user id)
)";
    t += kWindows
             ? R"(  VELKSN_CODEPAGE             force the station's code page (936, 65001, ...);
                              otherwise the system's ANSI code page decides
)"
             : R"(  VELKSN_CODEPAGE             force the station's code page (936, 65001, ...);
                              otherwise the locale's character set decides
)";
    // The defaults shown here are plain text, not taken from the constants the station uses. A
    // changed default has to be changed here by hand.
    t += R"(  VELKSN_TRANSFER_TIMEOUT_MS  the longest a device transfer may take (5000)
  VELKSN_USB_TIMEOUT_HANDSHAKE_MS, VELKSN_USB_TIMEOUT_WRITE_MS,
  VELKSN_USB_TIMEOUT_READ_MS, VELKSN_USB_TIMEOUT_SETFLAG_MS,
  VELKSN_USB_TIMEOUT_FINISH_MS
                              a real device's bound for each transfer of
                              that command (5000, 10000, 5000, 10000, 30000;
                              VELKSN_TRANSFER_TIMEOUT_MS when only it is set)
  VELKSN_SAME_UNIT_WINDOW_MS  how long a device that names only its place
                              still counts as the unit just finished when it
                              comes back (5000; 0 to 600000)
  VELKSN_STEP_TIMES           a file to which each burn step's time (in
                              microseconds) is appended, for profiling
)";
    t += kWindows ? R"()"
                  : R"(  VELKSN_USB_IDS              more VVVV:PPPP ids --check-devices looks at
                              besides those the udev rule names
  VELKSN_UDEV_RULES           the udev rule --check-devices reads (default
                              /etc/udev/rules.d/70-velksn.rules)
)";
    t += kWindows ? R"()" : R"(  DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM  where the window opens
)";
    t += R"(
Headless commands, one a line (ROW counts the input rows from 1):
  burn, read              click the burn or the read button
  clear                   clear the message log
  write-mode, read-mode   choose the operating mode
  auto on|off             automatic operation on a device's arrival
  noread on|off           set the no-read flag
  type ROW TEXT           put TEXT into the value field of row ROW (all of
                          the line after the blank that follows ROW)
  enter ROW               press Enter in the value field of row ROW
  increase ROW on|off     tick or clear the increase box of row ROW
  browse ROW [PATH]       choose the ID list file PATH for row ROW; without
                          PATH the file dialog stays open until the line
                          "choose PATH" or "cancel" (devices that arrive
                          meanwhile wait for it)
  close                   close the station (settings are saved)
Empty lines and lines starting with # are passed over. A command aimed at a
hidden or disabled control or a read-only field, and an unknown or malformed
command, print "error: ..." on standard error and change nothing. The end of
)";
    // Finishes the sentence that the common piece above breaks off at "The end of". Both wordings
    // therefore start in the middle of a sentence, with "input".
    t += kWindows ? R"(input, Ctrl-C, Ctrl-Break and closing the console close the station as the
close button does.
)"
                  : R"(input, SIGINT and SIGTERM close the station as the close button does.
)";
    // In a raw string a backslash is an ordinary character, so the escapes in the second line are
    // printed as the reader should see them and must not be doubled again.
    t += R"(
Headless output, one line each (texts in UTF-8; backslash, CR, LF, tab and
other control bytes escaped as \\, \r, \n, \t, \xHH):
  ready CAPTION                    the window is up and takes commands
  log COLOUR append|replace TEXT   a message log entry; COLOUR is red, green,
                                   text or #rrggbb; replace: the log was
                                   cleared first
  log cleared                      the operator cleared the log
  box ICON BUTTONS TEXT            a message box, e.g. "box warning
                                   cancel,retry,continue ..."; the next input
                                   line answers it (ok, cancel, retry,
)";
    t += kWindows ? R"(                                   continue); at the end of input or on
                                   a stop (Ctrl-C, the console closed) it
                                   takes its default button
)"
                  : R"(                                   continue); at the end of input or on
                                   SIGINT and SIGTERM it takes its default
                                   button
)";
    t += R"(  file-dialog open|chose PATH|cancelled
                                   the ID list file dialog of "browse ROW"
  answer BUTTON                    the answer the box took
  path ROW PATH                    browse chose a file: row ROW's path display
                                   now shows PATH

Exit status: 0 after the station closed; 1 when a component is missing
("Load DLL Failed!!!", "Load FS DLL Failed!!!"); 2 for a bad argument
(also --station-dir beside a program folder's velkids.ini) or when no window
)";
    // Both wordings stop after "3 when the station", and the common piece that follows goes on
    // with "folder". An edit to either side has to keep the sentence whole on both platforms.
    t += kWindows ? R"(can be shown; 3 when the station
)"
                  : R"(can be shown (no display, or one that cannot be reached); 3 when the station
)";
    t += R"(folder cannot be found, made, set up or written (the tools: when it holds
no velkids.ini).
The journal and pool tools: 0 done; 1 when no attempt holds the value
(find), none can be voided or released (also when the value is held under
several items and no --item names one), or an import refused values; 2 for
a bad argument; 3 when the record, the pool, the list file or the export
file cannot be opened, read or written, or the export file is one of the
station's own files.
)";
    return t;
  }();
  // The pointer belongs to the static string: it stays valid until the program ends and must not
  // be freed. The text contains per cent signs, as in %LOCALAPPDATA%, so it has to be printed as
  // data and not passed as a printf format.
  return text.c_str();
}

// problem is put in the middle of a sentence and a full stop is added after it, so it should come
// without one: "no display" gives "VelkSN: no display." on the first line. The result ends with a
// line break, so the caller need not add one.
std::string NoWindowText(const std::string& problem) {
  return "VelkSN: " + problem +
         ".\n"
         "Run the station without a window instead:   VelkSN --headless\n"
         "(commands on standard input, messages on standard output; see VelkSN --help),\n"
         "or give it a virtual display:                xvfb-run -a VelkSN\n";
}

}  // namespace velk
