/*
 * Reads attempts in pages ordered by id, each page starting after the last id of the one before. A
 * page's rows become a batch of attempts, then one statement fetches the values of the whole batch
 * and, if asked for, another its labels. Both are merged into the batch by walking the two id
 * orders side by side. The sink sees a page's attempts only once they are complete, and its first
 * non-zero result ends the reading.
 */
#include "record/pg/pg_attempt_rows.h"

#include <cstddef>
#include <vector>

namespace velk::record::pg {
namespace {

constexpr int kPageSize = 1000;

// ReadAttempt reads these by position, so the order here and its indices must change together;
// slot, for one, is index 24.
constexpr const char* kColumns =
    "id, state, start_time, end_time, station, operator, device_path, usb_port, usb_serial, "
    "sim_name, source_mode, image_sha256, result_code, result_text, verified, doubt_time, "
    "void_by, void_time, void_reason, void_from, db_login, void_db_login, superseded_by, "
    "superseded_time, slot";

bool ReadAttempt(const Result& rows, int r, BurnAttempt& a) {
  a = BurnAttempt{};
  a.id = rows.Int(r, 0);
  if (!StateFromName(rows.Text(r, 1), a.state)) return false;
  a.startTime = rows.Text(r, 2);
  a.endTime = rows.Text(r, 3);
  a.station = rows.Text(r, 4);
  a.operatorLogin = rows.Text(r, 5);
  a.unit = UnitIdentity{rows.Text(r, 6), rows.Text(r, 7), rows.Text(r, 8), rows.Text(r, 9)};
  a.sourceMode = static_cast<std::int32_t>(rows.Int(r, 10));
  a.imageSha256 = rows.Text(r, 11);
  a.resultCode = static_cast<std::int32_t>(rows.Int(r, 12));
  a.resultText = rows.Text(r, 13);
  a.verified = rows.Bool(r, 14);
  a.doubtTime = rows.Text(r, 15);
  a.voidBy = rows.Text(r, 16);
  a.voidTime = rows.Text(r, 17);
  a.voidReason = rows.Text(r, 18);
  const std::string voidedFrom = rows.Text(r, 19);
  // An empty void_from leaves voidedFrom at its default.
  if (!voidedFrom.empty()) StateFromName(voidedFrom, a.voidedFrom);
  a.dbLogin = rows.Text(r, 20);
  a.voidDbLogin = rows.Text(r, 21);
  a.supersededBy = rows.Int(r, 22);
  a.supersededTime = rows.Text(r, 23);
  a.unit.slot = rows.Text(r, 24);
  return true;
}

// Passes over rows of statement text (its first column an attempt id, in
// the order of batch) for the ids of batch, giving each row to add with
// its attempt. False with failed set when the statement failed.
template <typename Add>
bool EachRowOfPage(Connection& connection, const char* text, const std::string& ids,
                   std::vector<BurnAttempt>& batch, Result& failed, Add add) {
  Result rows = connection.Exec(text, Params{}.Add(ids));
  if (!rows.ok()) {
    failed = std::move(rows);
    return false;
  }
  std::size_t at = 0;
  for (int r = 0; r < rows.rows(); ++r) {
    // Both sides ascend by id, so one pass is enough. With batch ids 3, 7, 9 and rows for 3, 3, 9,
    // at stays on 3 for two rows, then steps over 7, which gets nothing.
    const std::int64_t id = rows.Int(r, 0);
    while (at < batch.size() && batch[at].id < id) ++at;
    if (at == batch.size()) break;
    if (batch[at].id != id) continue;
    add(batch[at], rows, r);
  }
  return true;
}

}  // namespace

// The condition becomes part of the SQL text, so values belong in params; its parentheses keep an
// OR inside it from bypassing the id bound.
int EachAttempt(Connection& connection, const std::string& where, const Params& params,
                const AttemptSink& sink, Result& failed, bool withLabels) {
  // $1 is the page's lower bound.
  const std::string attempts = std::string("SELECT ") + kColumns +
                               " FROM velk.attempt WHERE id > $1 AND (" + where +
                               ") ORDER BY id LIMIT " + std::to_string(kPageSize);
  // The values of exactly the page's attempts: a look-up whose attempts lie
  // far apart must not read every value between them.
  const char* values =
      "SELECT attempt_id, item, value, shared, coalesce(kind, '') FROM velk.attempt_value "
      "WHERE attempt_id = ANY ($1::bigint[]) ORDER BY attempt_id, position";
  const char* labels =
      "SELECT attempt_id, reprint, print_time, printer, by_login, reason FROM velk.attempt_label "
      "WHERE attempt_id = ANY ($1::bigint[]) ORDER BY attempt_id, id";
  // Paging starts above 0, so it relies on ids being positive.
  std::int64_t after = 0;
  for (;;) {
    Params page;
    page.Add(after).Append(params);
    Result rows = connection.Exec(attempts.c_str(), page);
    if (!rows.ok()) {
      failed = std::move(rows);
      return kStatementFailed;
    }
    const int n = rows.rows();
    if (n == 0) return kJournalOk;
    std::vector<BurnAttempt> batch(static_cast<std::size_t>(n));
    for (int r = 0; r < n; ++r) {
      if (!ReadAttempt(rows, r, batch[static_cast<std::size_t>(r)])) return kJournalDamaged;
    }
    // The batch is not empty here, and ids are plain integers that need no quoting: "{3,7,9}".
    std::string ids = "{";
    for (const BurnAttempt& a : batch) ids += (ids.size() > 1 ? "," : "") + std::to_string(a.id);
    ids += "}";
    if (!EachRowOfPage(
            connection, values, ids, batch, failed, [](BurnAttempt& a, const Result& row, int r) {
              a.items.push_back(
                  ItemValue{row.Text(r, 1), row.Text(r, 2), row.Bool(r, 3), false, row.Text(r, 4)});
            })) {
      return kStatementFailed;
    }
    if (withLabels &&
        !EachRowOfPage(
            connection, labels, ids, batch, failed, [](BurnAttempt& a, const Result& row, int r) {
              a.labels.push_back(LabelPrint{row.Bool(r, 1), row.Text(r, 2), row.Text(r, 3),
                                            row.Text(r, 4), row.Text(r, 5)});
            })) {
      return kStatementFailed;
    }
    // If a statement fails or a state is unknown, none of this page reaches the sink, though
    // earlier pages already have.
    for (const BurnAttempt& a : batch) {
      if (const int result = sink(a); result != kJournalOk) return result;
    }
    // A short page is the last: 2300 attempts come as 1000, 1000 and 300. Exactly 1000 take a
    // second, empty page to end.
    if (n < kPageSize) return kJournalOk;
    after = batch.back().id;
  }
}

}  // namespace velk::record::pg
