// The burn record: one record per burn attempt, kept by a store behind the
// small interface BurnJournal (reserve, complete, recover, find, export, and
// void for rework). The station's store is an SQLite file beside the
// program (sqlite_journal.h); a store shared by several stations can take
// its place behind the same interface.
//
// Text in records is UTF-8, the store's own encoding. The station's text is
// in its ANSI code page; code_page_edge.h converts a burn's attempt at that
// edge, once each way.
//
// Every operation returns 0 or one of the numbered failures below; nothing
// is thrown. A store that cannot be opened or written says so by result,
// and the station must not burn then: a burn without its record is not
// allowed while the journal is on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velk::record {

// Results.
inline constexpr int kJournalOk = 0;
inline constexpr int kJournalCannotOpen = 2101;   // missing, not a database, or unreadable
inline constexpr int kJournalCannotWrite = 2102;  // read-only, disk full, I/O error
inline constexpr int kJournalBusy = 2103;         // another process held it longer than the wait
inline constexpr int kJournalNewerSchema = 2104;  // laid out by a newer station: left alone
inline constexpr int kJournalDamaged = 2105;      // the database file is corrupt
inline constexpr int kJournalDuplicate = 2106;    // a value is already burned, in doubt or reserved
inline constexpr int kJournalNotFound = 2107;     // no such attempt, or nothing to void
inline constexpr int kJournalNotReserved = 2108;  // completing an attempt that is not reserved
inline constexpr int kJournalInProgress = 2109;   // void: only a reserved attempt holds the value
inline constexpr int kJournalBadArgument = 2110;  // empty value or reason
inline constexpr int kJournalExportFailed = 2111;  // the export file cannot be written
// 2112 is the station's (station_journal.h). The shared pool (pg_pool.h):
inline constexpr int kJournalUnreachable = 2113;       // the pool's server cannot be reached
inline constexpr int kJournalPasswordInConfig = 2114;  // the connection string holds a password
inline constexpr int kJournalPoolUsedUp = 2115;  // the pool has no free value left for an item
inline constexpr int kJournalAmbiguous = 2116;   // void: several items hold the value, none named
inline constexpr int kJournalStationClaimed = 2117;  // another session holds the station's name
inline constexpr int kJournalKindMismatch = 2118;    // the pool keeps the item as another kind

// A short English text for a result ("the journal cannot be written").
const char* JournalResultText(int result);

// States of an attempt. Reserved, burned and in-doubt attempts hold their
// values: no other attempt may take them for the same item. Failed and
// void attempts release them.
enum class AttemptState : std::int32_t {
  kReserved = 0,  // values written, the device may be receiving them now
  kBurned = 1,    // the device finished the burn
  kFailed = 2,    // the burn failed; the values go back to their sources
  kInDoubt = 3,   // a reserved attempt a previous run never completed
  kVoid = 4,      // declared void by the operator (rework, unit checked)
};

// "reserved", "burned", "failed", "in-doubt", "void".
const char* StateName(AttemptState state);
// The state named text; false when text names none.
bool StateFromName(const std::string& text, AttemptState& state);

// What identifies the unit a burn went to.
struct UnitIdentity {
  std::string devicePath;  // "usb:BUS:ADDRESS" or "sim:<socket path>"
  std::string usbPort;     // USB: bus and port path ("1-1.2") where known
  // The unit's serial number where it reports one: USB, the device's
  // serial string; simulated, the serial the simulator keeps for the unit.
  std::string usbSerial;
  std::string simName;    // simulated: the device's name
  std::string slot = {};  // the gang slot the unit sat in; empty for a station of one unit
};

struct ItemValue {
  std::string item;   // the item's name
  std::string value;  // the value as burned (the bytes of the item's file)
  // The same value goes to every unit by design (an auto-increase item that
  // does not count, such as a batch code): it is recorded, but no attempt
  // holds it, so it is never refused as burned before.
  bool shared = false;
  // Reserve takes the value from the store's pool of values for the item
  // (the next free one) and sets value to it; only a store with a pool
  // (pg_pool.h) can, others refuse with kJournalBadArgument.
  bool fromPool = false;
  // The kind the station declares for the item ("char", "mac"; empty is
  // "char"). A store compares the holders of a value in the form ValueKey
  // (journal_rules.h) gives for its kind, and keeps the kind with the value
  // (an attempt read back carries it). With fromPool, the pool refuses a
  // burn whose kind differs from the kind it keeps for the item
  // (kJournalKindMismatch).
  std::string kind = {};
};

// One burn attempt. Times are UTC in ISO 8601 with milliseconds
// ("2024-05-01T08:30:12.345Z"); an empty time is not set.
// A label of a burned attempt put out: printed after its burn, or
// reprinted (who and why, as a void keeps them).
struct LabelPrint {
  bool reprint = false;
  std::string time;     // UTC, in the records' form
  std::string printer;  // the Printer key it went to
  std::string by;       // a reprint's login
  std::string reason;   // why it was reprinted
};

struct BurnAttempt {
  std::int64_t id = 0;  // given by Reserve
  AttemptState state = AttemptState::kReserved;
  std::string startTime;
  std::string endTime;  // when completed
  std::string station;  // host name of the station
  std::string operatorLogin;
  UnitIdentity unit;
  std::int32_t sourceMode = 0;   // 0 list file, 1 scan, 2 auto increase
  std::vector<ItemValue> items;  // in panel order
  std::string imageSha256;       // 64 lower-case hex digits of the image sent; empty when unknown
  std::int32_t resultCode = 0;   // the burn's result, once completed
  std::string resultText;
  bool verified = false;  // the device's content was read back and matched
  std::string doubtTime;  // when a later run found it reserved and put it in doubt
  // Set when void: who, when, why, and the state it had before.
  std::string voidBy;
  std::string voidTime;
  std::string voidReason;
  AttemptState voidedFrom = AttemptState::kBurned;
  // The database logins of who reserved it and who voided it, where the
  // store keeps them (the pool); empty otherwise.
  std::string dbLogin;
  std::string voidDbLogin;
  // A burned attempt whose unit a later burn (a rework) gave new values:
  // that attempt, and when. Its values stay held.
  std::int64_t supersededBy = 0;
  std::string supersededTime;
  // Its labels, oldest first, where the reader asked for them (LabelsOf).
  std::vector<LabelPrint> labels;
};

// How an attempt ended.
struct Completion {
  bool burned = false;  // true: burned; false: failed, the values are released
  std::int32_t resultCode = 0;
  std::string resultText;
  bool verified = false;
  std::string imageSha256;  // when not empty, replaces the one given to Reserve
  // With burned false: the burn failed after the device may have received
  // the values (a write was sent), so the attempt goes in doubt and keeps
  // holding them instead of releasing them.
  bool inDoubt = false;
};

// The state a completion gives its attempt.
AttemptState CompletedState(const Completion& completion);

// The attempt that already holds a value Reserve was asked to take (or,
// for kJournalPoolUsedUp, the item that has no free value left: item only;
// for kJournalKindMismatch, the item and in value the kind the pool keeps).
struct Conflict {
  std::string item;
  std::string value;
  std::int64_t attemptId = 0;
  AttemptState state = AttemptState::kBurned;
  std::string time;  // when it was burned (end time), else when it started
  std::string devicePath;
};

// Attempts that started within [since, until]; an empty bound is open.
// Bounds are UTC times in the records' form (journal_time.h makes them).
struct TimeRange {
  std::string since;
  std::string until;
};

struct VoidRequest {
  std::string value;      // every burned or in-doubt attempt holding it is voided
  std::string by;         // the operator's login
  std::string reason;     // why; must not be empty
  std::string item = {};  // only attempts in which this item holds value; empty: any
};

// Receives attempts one by one; a non-zero result stops the export, and
// Export returns it.
using AttemptSink = std::function<int(const BurnAttempt&)>;

// What the station does with the attempts recovery finds, before they are
// put in doubt (see BurnJournal::Recover): 0 when done.
using RecoverySettle = std::function<int(const std::vector<BurnAttempt>&)>;

class BurnJournal {
 public:
  virtual ~BurnJournal() = default;

  // Records attempt as reserved with its values, durably, before the caller
  // sends anything to the device; sets attempt.id, attempt.state and, when
  // empty, attempt.startTime. Refuses with kJournalDuplicate, recording
  // nothing, when an item's value (other than the empty text) is already
  // held by another attempt for the same item, as KeepsFrom
  // (journal_rules.h) says: in any spelling for an item of kind mac, and a
  // counting value also when units have it as a shared one; conflict (when
  // not null) then names the first one.
  virtual int Reserve(BurnAttempt& attempt, Conflict* conflict) = 0;

  // Marks the reserved attempt id burned, failed or in doubt (as
  // CompletedState says), with its end time (now), result and verification;
  // in doubt also sets its doubt time. kJournalNotFound for an unknown id,
  // kJournalNotReserved when it is no longer reserved (nothing changes).
  virtual int Complete(std::int64_t id, const Completion& completion) = 0;

  // Puts every attempt of station still reserved (left by a run that ended
  // before completing it) in doubt, and returns those attempts, oldest
  // first, in inDoubt (replaced). Their values stay held. When settle is
  // given and there are such attempts, it runs with them before they are
  // put in doubt (the station moves its sources past their values and
  // saves them there); a non-zero result of settle changes nothing in the
  // store, leaving them reserved for the next recovery, and is returned
  // with inDoubt still filled. A store that belongs to one station folder
  // (the local journal) takes every reserved attempt in it, whatever
  // station name wrote it: the station's host may have been renamed.
  virtual int Recover(const std::string& station, std::vector<BurnAttempt>& inDoubt,
                      const RecoverySettle& settle) = 0;
  int Recover(const std::string& station, std::vector<BurnAttempt>& inDoubt) {
    return Recover(station, inDoubt, RecoverySettle{});
  }

  // Every attempt, in any state, in which item (any item when empty) holds
  // value, started within range; oldest first, in found (replaced). A value
  // of kind mac is found in any spelling: a recorded value matches when its
  // key (ValueKey of its kind) is value itself or value's MacRecordKey.
  virtual int Find(const std::string& item, const std::string& value, const TimeRange& range,
                   std::vector<BurnAttempt>& found) = 0;

  // Every attempt started within range, oldest first, with its labels,
  // passed to sink.
  virtual int Export(const TimeRange& range, const AttemptSink& sink) = 0;

  // Every attempt in doubt or still reserved (a burn running now, or one
  // left by a station that has not started again since), oldest first, in
  // attempts (replaced).
  virtual int Unsettled(std::vector<BurnAttempt>& attempts) = 0;

  // Declares void every burned or in-doubt attempt holding request.value
  // (under request.item, or any item when that is empty; a value matching
  // as Find matches it, so a MAC in any spelling): the whole
  // attempt releases its values, and who, when and why are kept with it;
  // nothing is deleted. The attempts voided go to voided (when not null,
  // replaced). kJournalAmbiguous when no item is named and attempts hold
  // the value under several items (Detail() names them);
  // kJournalNotFound when no burned or in-doubt attempt holds the value;
  // kJournalInProgress when only a reserved one does (a burn may be
  // running: recover it first). Nothing changes unless the result is 0.
  virtual int Void(const VoidRequest& request, std::vector<BurnAttempt>* voided) = 0;

  // The burned attempts of unit that no later burn superseded, oldest
  // first, in found (replaced). A unit is known by its serial number on a
  // device of the same kind (USB or simulated: the device path's first four
  // characters); a port or a simulated device's name names a place, never a
  // unit, so a unit without a serial number has none.
  virtual int FindUnitBurns(const UnitIdentity& unit, std::vector<BurnAttempt>& found) = 0;

  // After attempt byId burned its unit: every earlier burned attempt of the
  // same unit (as FindUnitBurns knows it) not yet superseded is marked
  // superseded by it, now;
  // their ids go to superseded (when not null, replaced). Their values stay
  // held. 0 also when nothing was superseded, and when byId is no burned
  // attempt (of this station's login, in the pool).
  virtual int Supersede(std::int64_t byId, std::vector<std::int64_t>* superseded) = 0;

  // What the store said about its last failure, with the database's name
  // (UTF-8); empty after a success.
  virtual const std::string& Detail() const = 0;

  // Keeps that attempt id's label was put out (print.time empty: now).
  // kJournalNotFound for an unknown attempt. The shared pool keeps a first
  // label of the login's own attempts and a reprint of any burned one
  // (pg/pg_labels_step.h); a store without labels records nothing and
  // returns 0.
  virtual int RecordLabel(std::int64_t id, const LabelPrint& print) {
    (void)id;
    (void)print;
    return kJournalOk;
  }
  // The labels of attempt id, oldest first, in prints (replaced).
  virtual int LabelsOf(std::int64_t id, std::vector<LabelPrint>& prints) {
    (void)id;
    prints.clear();
    return kJournalOk;
  }
};

// Whether the record holds asked (its item, value, kind and shared flag)
// against a burn, as Reserve would refuse it: the attempt holding it
// (burned, in doubt or reserved; KeepsFrom) in holder with found set, or
// found false. The holder names asked's value.
struct ValueHold {
  bool found = false;
  Conflict holder;
};
int FindHold(BurnJournal& journal, const ItemValue& asked, ValueHold& hold);
// The same for a counting value of kind char.
int FindHold(BurnJournal& journal, const std::string& item, const std::string& value,
             ValueHold& hold);

}  // namespace velk::record
