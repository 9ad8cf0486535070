// The station's own operator texts beyond the numbered texts 130 to 154:
// the burn record, the shared ID pool and the checks around a burn. They
// are numbered like the rest (from 200), come built in in Chinese, and a
// language file may override any of them by number.
//
// The message log does not wrap, so every such text is laid out in lines
// that the log shows whole (WrapForLog); values and device paths stand on
// lines of their own and are never broken.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velk {

enum StationTextId : unsigned {
  // The burn failed after the device may have received the values.
  kTextInDoubtAfterFailure = 200,  // followed by the device path and the values
  kTextInDoubtValuesKept = 201,    // the values are not handed out again; check the unit
  kTextInDoubtVoidHint = 202,      // local journal: how a supervisor releases a value
  kTextInDoubtReleaseHint = 203,   // pool: how a supervisor gives a value back
  // Values the record holds were passed over.
  kTextSkippedHeld = 204,             // header before the skipped values
  kTextTooManySkipped = 205,          // %d: the bound; the burn is refused
  kTextScannedHeld = 206,             // a scanned value the record holds: scan another
  kTextSharedHeld = 207,              // a fixed value a counting burn holds
  kTextNotRecordedNothingSent = 208,  // the burn was refused: nothing was sent
  kTextHeldBurned = 209,              // %s: time, then the device on its own line
  kTextHeldInDoubt = 210,             // %s: time, then the device on its own line
  kTextHeldReserved = 211,            // %s: time, then the device on its own line
  kTextHeldTwice = 212,               // the same value for two items of one burn
  // Recovery at start-up, one text an attempt left unfinished.
  kTextRecoveredInDoubt = 214,    // %s: start time; then the device and the values
  kTextRecoveredKept = 215,       // the values are not handed out again
  kTextRecoveredOtherMode = 216,  // burned in another source mode: refused if offered
  // The record or the pool cannot be used.
  kTextJournalUnavailable = 218,    // the local journal: no burn; Journal=0 turns it off
  kTextPoolUnavailable = 219,       // the pool option: no burn until it is mended
  kTextPoolNothingSent = 220,       // the server did not answer: nothing sent, tried again
  kTextPoolNotReady = 221,          // at start-up: no burn until the pool can be used
  kTextPoolValueUnspellable = 222,  // a pool value this station cannot write as it is
  kTextPoolNotTaken = 223,          // the burn's values did not come from the pool
  kTextListPathTooLong = 224,       // %s item, %d bytes, %d at most; then the path
  kTextPoolNoList = 225,            // browse with the pool: lists go in with --pool-import
  // The burn record's results 2101 to 2115 as the operator reads them:
  // kTextJournalResult + (result - 2100).
  kTextJournalResult = 230,
  // The burn.
  kTextImageBuildFailed = 250,  // %d: the image build's result
  kTextVerifyMismatch = 251,    // %d: the first sector that differs
  kTextVerifyReadFailed = 252,  // %d: the transfer's start sector, %d: the read's result
  kTextProgressNotSaved = 253,  // the progress could not be written to velkids.ini
  kTextStagingRefused = 254,    // %s: an item whose file would leave the staging folder
  kTextFileNotWritten = 255,    // %s: an item whose file could not be staged
  // The pool's claim on the station's name.
  kTextStationClaimed = 260,           // another session holds it; then the name and its address
  kTextStationClaimedNoAddress = 261,  // the same, the address unreadable; then the name
  kTextStationNameHint = 262,          // give each station its own station= name
  // The pool busy, its kept completions and its connection.
  kTextPoolBusy = 280,         // another station holds what the burn needs: timed out
  kTextPoolTryAgain = 281,     // nothing sent, nothing used up: burn again
  kTextKeptAtClose = 282,      // results not yet written to the pool; then one line each
  kTextKeptInSpool = 283,      // they are in the spool, written at the next start; then its path
  kTextKeptNotSaved = 284,     // they could not be saved: in doubt at the next start
  kTextSpoolSetAside = 285,    // the spool file cannot be used; then why
  kTextPoolUnencrypted = 286,  // the pool's connection is not encrypted; then the server
  // The pool's item kinds and values a station cannot burn.
  kTextPoolKindMismatch = 270,   // the pool keeps an item as another kind; then item: kind
  kTextPoolValueSetAside = 271,  // a pool value set aside; then item: value and why
  kTextPoolSetAsideHint = 272,   // how a supervisor releases or retires it
  // A device that cannot be used; each is followed by the device path.
  kTextDeviceAccessDenied = 290,  // no access: the udev rule's ids, a local seat session
  kTextDeviceBusy = 291,          // another program holds it
  kTextDeviceOpenFailed = 292,    // %d: the transport's result
  kTextSameUnitBack = 293,        // the unit just burned is back: not burned automatically
  // The pool option in a build without the pool (the Windows build for now).
  kTextPoolNotInBuild = 294,  // remove the pool option, or use the pool from a Linux station
  // Labels of verified units; each is followed by the unit's values and,
  // where there is one, why on lines of their own.
  kTextLabelPending = 450,        // not printed, kept; printed when the printer is back
  kTextLabelStillPending = 451,   // a kept label still not printed
  kTextLabelPrintedLater = 452,   // a kept label is printed now
  kTextLabelNotKept = 453,        // not printed and cannot be kept: reprint it by hand
  kTextLabelCannotMake = 454,     // the label cannot be made: reprint it by hand
  kTextLabelRequiredHold = 455,   // LabelRequired=1: no burn until the kept label is out
  kTextLabelsUnusable = 456,      // the [label] section cannot be used: no burn; then why
  kTextLabelNotRecorded = 457,    // printed, but the record could not keep it
  kTextLabelSpoolSetAside = 458,  // velklabel.pending cannot be used; then why
  kTextLabelsNotInBuild = 459,    // a build without labels: no burn
  kTextLabelRecordPending = 595,  // printed; its record kept until the record is back
  kTextLabelRecordedLater = 596,  // a printed label's kept record is in the record now
  // Why a burn failed, on the line below "烧写失败.", and what to do.
  kTextCauseUnplugged = 360,      // the unit left the bus during the burn
  kTextCauseSilent = 361,         // %s: how many seconds the unit did not answer
  kTextCauseWrongAnswer = 362,    // the unit's answer was not what the protocol says
  kTextCauseRefused = 363,        // the unit answered that it did not do the command
  kTextCauseLinkFailed = 364,     // the transfer failed otherwise
  kTextCauseStoredWrongly = 365,  // verification: the unit holds other data than was sent
  // What the record knows of each value a read-back shows.
  kTextReadRecordHeader = 366,   // before the values
  kTextReadBurnedHere = 367,     // %s: when it was burned on this unit
  kTextReadInDoubtHere = 368,    // %s: when the unfinished burn on this unit started
  kTextReadHeldElsewhere = 369,  // then who holds it (HolderText)
  kTextReadUnknown = 370,        // no attempt holds it
  kTextReadShared = 371,         // the value every unit shares
  kTextReadRecordFailed = 372,   // the record could not be asked; then why
  // The start-up box: every attempt of this station still in doubt.
  kTextStillInDoubt = 373,       // %d: how many; the values are kept, check the units
  kTextStillInDoubtEntry = 374,  // %s: when it started; then the device and the values
  kTextStillInDoubtMore = 375,   // %d: attempts left out of the box; --journal-status lists all
  // Values the station cannot burn as they stand.
  kTextListEntryNotMac = 311,     // %s item, %d line: passed over; then the value and the file
  kTextListEntryUnspelled = 312,  // %s item, %d line: the code page cannot spell it; then the
                                  // value (as near as it can be shown) and the file
  kTextValueNotMac = 313,         // %s item: refused; then the value
  kTextTooManyPassed = 314,       // %d: values passed over (some unusable); the burn is refused
  kTextBadRadix = 315,            // %s item, %d radix: a counter that never moves; not burned
  // (320 to 323 are lang_table.h's.)
  // Without a record (Journal=0) the values of a burn that broke off after
  // its first write are not handed out again either; nothing keeps them.
  kTextInDoubtNoRecord = 324,
  // A unit the record holds as burned arrives: not burned automatically.
  kTextUnitBurnedBefore = 325,  // %s: since when; then the device and its values
  // The no-read flag: a unit that refuses to be read cannot be verified.
  kTextVerifyRefused = 326,       // %d: the sector the unit refused to hand back
  kTextUnitRefusesReads = 327,    // refused before any write; then the device
  kTextReworkNoVerifyHint = 328,  // how to burn such a unit again
  // A list file edited while the station runs.
  kTextListEdited = 329,           // %s: the item, %s: the next value; then the file
  kTextListEditedNotLoaded = 330,  // %s: the item; then why the file does not load
  // What the station does not read of the files the operator writes.
  kTextConfigLineUnread = 340,   // %s section, %d line; then the line and why on lines of their own
  kTextConfigNoEquals = 341,     // why: no '='
  kTextConfigNoBracket = 342,    // why: a '[' without ']'
  kTextConfigFewFields = 343,    // why: %d the fields needed
  kTextConfigManyFields = 344,   // why: %d the fields the mode has
  kTextConfigUnknownKind = 345,  // why: %s the kind word
  kTextConfigNotANumber = 346,   // why: %d the field, %s its text
  kTextConfigFieldTooLong = 347,  // why: %d the field, %d its longest length
  kTextConfigOtherSection = 348,  // %s section, %d its first item line, %d mode, %s mode's section
  kTextFileUnreadable = 349,      // the file is not used nor saved over; then its path and why
  kTextFileNotText = 350,         // why: %d line, %s the encoding taken
  kTextFileNotSpelled = 351,      // why: %d line, %d the station's code page
  // The encodings a file is taken to be in, named in kTextFileNotText.
  kTextEncodingCodePage = 560,
  kTextEncodingAscii = 561,
  kTextEncodingUtf8 = 562,
  kTextEncodingUtf8Mark = 563,
  kTextEncodingUtf16Le = 564,
  kTextEncodingUtf16LeNoMark = 565,
  kTextEncodingUtf16Be = 566,
  kTextFileTextAfterNul = 567,  // why: %d line holding a NUL with text after it
  // The pool's claim held by this station's own earlier connection; then
  // the name and who holds it (login, address, since when).
  kTextStationClaimedOwnSession = 380,
  kTextStationClaimedOwnHint = 381,
  // The pool runs low (PoolLowWarn).
  kTextPoolLow = 470,      // %d: the bound; then one line an item: its name and free values
  kTextPoolLowHint = 471,  // a supervisor imports more values
  // the server ends it once it notices: burn again shortly
  // The gang station (velkids.ini's [slots]): why it does not start, and
  // the units it does not take. None of them burns a device.
  kTextSlotLineUnread = 500,    // %d its line in velkids.ini; then the line
  kTextSlotsNone = 501,         // [slots] names no slot
  kTextGangNeedsRecord = 502,   // the journal is off or cannot be opened
  kTextGangNoScan = 504,        // scan mode: a scanned value cannot tell its slot
  kTextUnitNotPermitted = 507,  // %s device path, %s its port: no slot accepts it
  // The gang's tiles in the window: a slot's state, and the line's totals.
  kTextTileEmpty = 510,
  kTextTileDetected = 511,
  kTextTileBurning = 512,    // %d transfers sent of %d
  kTextTileVerifying = 513,  // %d transfers read back of %d
  kTextTilePass = 514,       // also a unit read back, and the counter of passes
  kTextTileFail = 515,       // also the counter of failures
  kTextTileInDoubt = 516,
  kTextTileSameUnitBack = 517,
  kTextTileNotPermitted = 518,
  // %d burned, %d failed, %d in doubt, %s first-pass yield, %d units that
  // came to an end in the last hour; \n between the lines.
  kTextLineTotals = 519,
  // The gang with the pool: no slot burns before the station's start-up
  // recovery ran (the server did not answer, or the name is claimed).
  kTextGangNotRecovered = 520,
};

// The built-in text with this number in UTF-8; null for a number that is
// not one of the station's own.
const char* StationTextUtf8(unsigned number);

// Every number StationTextUtf8 knows, in table order.
std::vector<unsigned> StationTextNumbers();

// The number's text as the language table gives it (language file, else
// built in), in the ANSI code page.
std::string LangText(unsigned number);

// About 25 Chinese characters fit one line of the log at its large font.
inline constexpr std::size_t kLogColumns = 50;

// Lays text out for the message log: lines of at most columns columns
// (a double-byte or multi-byte character takes two, others one), broken at
// a space where the line has one, else between two characters, never inside
// one. Existing line breaks stay; lines end in CR LF.
std::string WrapForLog(std::string_view text, std::size_t columns = kLogColumns);

}  // namespace velk
