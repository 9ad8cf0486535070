#include "record/pg/pg_pool_import.h"

#include <algorithm>
#include <unordered_set>

#include "record/journal_rules.h"
#include "record/pool_kinds.h"

namespace velk::record::pg {
namespace {

constexpr std::size_t kPageSize = 5000;

// A text[] literal of values: each element quoted, with '"' and '\'
// escaped, so that no value can end the array early.
std::string ArrayLiteral(const std::vector<const std::string*>& values) {
  std::string literal = "{";
  for (const std::string* v : values) {
    if (literal.size() > 1) literal += ',';
    literal += '"';
    for (const char c : *v) {
      if (c == '"' || c == '\\') literal += '\\';
      literal += c;
    }
    literal += '"';
  }
  return literal + "}";
}

}  // namespace

int ImportValues(Connection& connection, const PoolImport& import, const std::string& now,
                 PoolImportReport& report, Result& failed) {
  report = PoolImportReport{};
  std::vector<const std::string*> unique;
  std::unordered_set<std::string> seen;
  const std::string kind = PoolKindOrDefault(import.kind);
  for (const std::string& v : import.values) {
    if (v.empty()) return kJournalBadArgument;
    // One MAC address in several spellings is one value.
    if (seen.insert(ValueKey(kind, v)).second) {
      unique.push_back(&v);
    } else {
      report.repeated.push_back(v);
    }
  }
  Transaction transaction(connection);
  if (!transaction.begun().ok()) {
    failed = std::move(transaction.begun());
    return kImportStatementFailed;
  }
  // Values come back when added; the rest were in the pool already. The
  // sequence numbers follow the import's order, and so does handing out.
  // The function refuses a kind other than the one the pool keeps, and
  // locks the item until the transaction ends: a second import of it waits
  // at its first page until this one has committed, so that each import's
  // values take sequence numbers of their own, one after another.
  constexpr const char* kInsert = "SELECT velk.supervisor_import($1, $6, $2::text[], $3, $4, $5)";
  if (import.progress) import.progress(0, unique.size());
  for (std::size_t at = 0; at < unique.size(); at += kPageSize) {
    const std::vector<const std::string*> page(
        unique.begin() + static_cast<std::ptrdiff_t>(at),
        unique.begin() + static_cast<std::ptrdiff_t>(std::min(unique.size(), at + kPageSize)));
    Result r = connection.Exec(kInsert, Params{}
                                            .Add(import.item)
                                            .Add(ArrayLiteral(page))
                                            .Add(now)
                                            .Add(import.by)
                                            .Add(import.source)
                                            .Add(kind));
    if (!r.ok()) {
      failed = std::move(r);
      return kImportStatementFailed;
    }
    std::unordered_set<std::string> added;
    for (int i = 0; i < r.rows(); ++i) added.insert(r.Text(i, 0));
    report.added += r.rows();
    for (const std::string* v : page) {
      if (added.count(*v) == 0) report.inPool.push_back(*v);
    }
    if (import.progress) import.progress(at + page.size(), unique.size());
  }
  Result commit = transaction.Commit();
  if (!commit.ok()) {
    failed = std::move(commit);
    report = PoolImportReport{};
    return kImportStatementFailed;
  }
  return 0;
}

}  // namespace velk::record::pg
