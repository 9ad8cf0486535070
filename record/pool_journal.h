// The ID pool that several stations of a line share: one PostgreSQL
// database that hands out every list item's values, each exactly once, and
// keeps the burn record of every station. It is a BurnJournal like the
// local one, with the pool's own operations beside it.
//
// A burn's Reserve takes the next free value of each item marked fromPool
// in the same transaction that records the attempt; rows another station is
// taking are passed over, never waited for (FOR UPDATE SKIP LOCKED). A
// completed burn marks its values burned; a failed one hands them back to
// the pool, first in line for the next burn of any station. Recovery puts a
// station's attempts left reserved in doubt, with their pool values: those
// are never handed out again unless a supervisor releases them after
// checking the unit. Text is UTF-8.
//
// The server may go away at any time: an operation then fails with
// kJournalUnreachable and Detail() naming the server, and the next
// operation connects again. A completion that could not be written is kept
// and written first when the server is back (until then its values stay
// reserved: nobody else can take them); a station keeps it in its spool
// file as well (pool_spool.h), so that it is written at its next start
// should it be closed before, ahead of the recovery that would otherwise
// put the burned unit in doubt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "record/burn_journal.h"
#include "record/pool_spool.h"

namespace velk::record {

// The layout version of the pool's database this station writes and reads
// (docs/pool-schema.md).
inline constexpr int kPoolSchemaVersion = 10;

// An item's values in the pool by state.
struct PoolItemCounts {
  std::string item;
  std::int64_t free = 0;
  std::int64_t reserved = 0;
  std::int64_t burned = 0;
  std::int64_t inDoubt = 0;
  std::int64_t voided = 0;
  std::int64_t setAside = 0;
  std::string kind = {};  // the kind the pool keeps for the item; empty while unknown
};

// A value set aside: a station could not burn it. Never handed out until a
// supervisor releases (free again) or voids (retired) it.
struct PoolSetAside {
  std::string item;
  std::string value;
  std::string reason;
  std::string station;
  std::string dbLogin;
  std::string time;
};

// Values of one item for the pool, in the order they are to be handed out.
struct PoolImport {
  std::string item;
  std::vector<std::string> values;
  std::string source;  // where they came from (the list file's name)
  std::string by;      // who imported them
  // The kind the importer declares for the item ("char", "mac"; empty is
  // "char"). The first import sets the pool's kind; another kind is
  // refused (kJournalKindMismatch).
  std::string kind = {};
  // Told how many of how many values have gone in, as pages of them go
  // (a tool shows it on a terminal); may be empty.
  std::function<void(std::size_t done, std::size_t total)> progress = {};
};

struct PoolImportReport {
  std::int64_t added = 0;
  std::vector<std::string> inPool;    // already in the pool for the item: refused
  std::vector<std::string> repeated;  // more than once in the import: added once
  std::vector<std::string> invalid;   // not a value of the kind: nothing imported
};

// A reserved attempt as --pool-status lists it.
struct PoolReservation {
  std::int64_t id = 0;
  std::string station;
  std::string startTime;
  std::int64_t ageSeconds = -1;  // -1 when the start time cannot be read
  std::string devicePath;
  bool claimed = false;   // a station holds the claim on the attempt's station name
  std::string slot = {};  // the gang slot; empty for a station of one unit
};

// A supervisor puts the reservations of a station that is no longer
// connected (renamed or retired) in doubt.
struct StationRecovery {
  std::string station;
  std::string by;
  std::string reason;
};

// A supervisor releases or voids many values at once: every value of item
// in state ("in-doubt" or "burned" attempts; "set-aside" or "free" pool
// values no attempt holds), of station only when it is not empty (the
// attempt's station, or the station that set the value aside). A release
// takes in-doubt and set-aside values only. Each is recorded as a single
// release or void would be.
struct BulkSettle {
  std::string item;
  std::string state;
  std::string station;
  bool release = false;
  std::string by;
  std::string reason;
  bool dryRun = false;  // list them, change nothing
};

// How a station uses the pool; the supervisor's tools leave both empty.
struct PoolSession {
  // The name the station is known by to the pool. While connected it
  // holds the pool's claim on that name, taken on every (re)connection
  // before anything else: while another session holds it, every operation
  // is refused with kJournalStationClaimed and ClaimHolder() naming the
  // other's login, address and time. The name belongs to the login that
  // claimed it first: another login's is refused (kJournalCannotWrite).
  std::string station;
  // Bound of every statement in milliseconds (0: the supervisor's long
  // bounds; see pg::Connection).
  int boundMs = 0;
  // The native path of the station's spool of completions not yet
  // written (pool_spool.h); empty: kept in memory only.
  std::string spoolPath = {};
  // The gang slot this session burns for (empty for a station of one
  // unit). Its attempts keep it. Beside the station's claim, which it
  // takes when no session of this process (the same process token) holds
  // it, the session holds a
  // claim on the slot of its own; while a live session of this process
  // holds the station's claim, that one is the station's. A slot's
  // earlier session the server has not yet seen end refuses every
  // operation as the station's own earlier connection does.
  std::string slot = {};
  // What names the station's process to the pool's claims, the same for
  // every session it opens (a gang's slots and the window thread's), so
  // that it can tell its own sessions from another station of the same
  // name; empty: drawn for this pool alone (record/process_token.h).
  std::string process = {};
};

class PoolJournal : public BurnJournal {
 public:
  // Adds import's values to the pool as free, in one transaction; values
  // the pool already has for the item are refused (and listed), the rest
  // added. kJournalBadArgument for an empty item name or an empty value,
  // and for values a station cannot burn as the kind (listed in
  // report.invalid; nothing added); kJournalKindMismatch when the pool
  // keeps the item as another kind (Detail() names it).
  virtual int Import(const PoolImport& import, PoolImportReport& report) = 0;
  // The reserved attempt id of this login cannot be burned because of its
  // value of item: completed as failed, that value set aside with reason
  // (and the station, login and time), the others free again.
  // kJournalNotReserved / kJournalNotFound as Complete.
  virtual int SetAside(std::int64_t id, const std::string& item, const std::string& reason) = 0;
  // Every value set aside, by item and import order.
  virtual int SetAsideValues(std::vector<PoolSetAside>& values) = 0;
  // The owner's layout: creates or upgrades it and grants the group roles
  // their rights again (pg::LayOutPool).
  virtual int LayOut() = 0;
  // Every item's counts, by item name.
  virtual int Status(std::vector<PoolItemCounts>& counts) = 0;
  // item's free values in free, counted up to bound at most (a look along
  // the index of free values, however large the pool: a station asks after
  // every burn).
  virtual int FreeUpTo(const std::string& item, std::int64_t bound, std::int64_t& free) = 0;
  // For a unit checked not to hold its values: every in-doubt attempt
  // holding request.value (under request.item, or any item when that is
  // empty) is declared void (who, when and why kept, the reason marked as
  // a release) and its pool values become free again. kJournalAmbiguous
  // when no item is named and attempts hold the value under several
  // items; kJournalNotFound when no in-doubt attempt holds the value,
  // kJournalInProgress when only a reserved one does. A value no attempt
  // holds is released when it was set aside (free again, SettledValues());
  // Void likewise retires a free or set-aside value no attempt holds.
  virtual int Release(const VoidRequest& request, std::vector<BurnAttempt>* released) = 0;
  // After a Release or Void that settled values no attempt held (a free or
  // set-aside value): each as "ITEM: was STATE"; empty otherwise.
  virtual const std::vector<std::string>& SettledValues() const = 0;
  // Settles what request names in one transaction (nothing when one fails,
  // or with request.dryRun): attempts in attempts, the pool values no
  // attempt held in values ("ITEM VALUE"). kJournalBadArgument for no item,
  // no reason or a state the action does not take; kJournalNotFound when
  // nothing matches.
  virtual int SettleMany(const BulkSettle& request, std::vector<BurnAttempt>& attempts,
                         std::vector<std::string>& values) = 0;
  // Until EndSnapshot, every read sees the pool as it was at its first
  // read (one snapshot, read only), so that counts and lists agree.
  virtual int BeginSnapshot() = 0;
  virtual void EndSnapshot() = 0;
  // Every reserved attempt, by station and id, with the age of each.
  virtual int Reservations(std::vector<PoolReservation>& reserved) = 0;
  // Puts every reserved attempt of request.station in doubt with its pool
  // values, recording who, when and why (one supervisor action an
  // attempt); the station's name is claimed for the transaction, so it
  // cannot connect meanwhile. kJournalStationClaimed (ClaimHolder() set)
  // while that station holds its claim; kJournalBadArgument for an empty
  // station or reason. inDoubt: the attempts put in doubt.
  virtual int RecoverReservations(const StationRecovery& request,
                                  std::vector<BurnAttempt>& inDoubt) = 0;
  // After kJournalStationClaimed: who holds the claim, as the pool keeps
  // it ("login line1, 10.1.2.3:50412, server process 4711, since
  // 2024-05-01T08:30:12.345Z"; "local socket, server process 4711" for a
  // local socket); empty when the pool could not say.
  virtual const std::string& ClaimHolder() const = 0;
  // After kJournalStationClaimed: the holder is this station's own process
  // in an earlier session the server has not yet seen end.
  virtual bool ClaimIsOwn() const = 0;
  // Names the server in messages ("db.line:5432").
  virtual const std::string& Server() const = 0;
  // Completions kept until the server is back.
  virtual std::size_t PendingCompletions() const = 0;
  // Those completions, oldest first.
  virtual const std::vector<KeptCompletion>& KeptCompletions() const = 0;
  // Whether the kept completions are in the spool file (false when it
  // could not be written, or for a pool without one).
  virtual bool KeptInSpool() const = 0;
  // Why the spool file was set aside at start (damaged, or kept under
  // another station name), UTF-8, once; empty when it was not.
  virtual std::string TakeSpoolReport() = 0;
  // Connects when need be and writes the kept completions; 0 when none is
  // left, else why not (Detail()).
  virtual int WriteKept() = 0;
  // The attempts whose completions the station's other sessions keep (a
  // gang's slots, whose spools could not be written yet): Recover leaves
  // them reserved as it leaves its own kept ones.
  virtual void KeptElsewhere(std::vector<std::int64_t> ids) = 0;
  // The last connection went to the server over the network (TCP, the
  // loopback included) without encryption.
  virtual bool Unencrypted() const = 0;
};

// Opens the pool that conninfo (a libpq connection string) names. A string
// libpq cannot read is kJournalBadArgument, one that holds a password
// kJournalPasswordInConfig: pool is then null. Otherwise pool is set and
// the result tells whether the server answered and its layout is usable
// (0, kJournalUnreachable, kJournalNewerSchema, kJournalCannotWrite); a pool
// whose server did not answer connects at its next operation. detail (UTF-8)
// says why.
int OpenPoolJournal(const std::string& conninfo, std::unique_ptr<PoolJournal>& pool,
                    std::string& detail);
// The same for a station (session.station claimed at every connection);
// also kJournalStationClaimed.
int OpenPoolJournal(const std::string& conninfo, const PoolSession& session,
                    std::unique_ptr<PoolJournal>& pool, std::string& detail);

}  // namespace velk::record
