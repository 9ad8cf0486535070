#include "record/open_store.h"
#include "record/pg/pg_connection.h"

namespace velk::record {
namespace {

class ResultRow final : public StoreRow {
 public:
  ResultRow(const pg::Result& result, int row) : result_(result), row_(row) {}
  std::string Text(int column) const override { return result_.Text(row_, column); }
  std::int64_t Int(int column) const override { return result_.Int(row_, column); }
  bool Bool(int column) const override { return result_.Bool(row_, column); }

 private:
  const pg::Result& result_;
  int row_;
};

class PgReader final : public StoreReader {
 public:
  PgReader(const std::string& conninfo, const std::string& server, int boundMs)
      : connection_(conninfo, server, boundMs), server_(server) {}

  int BeginRead(std::string& detail) override {
    detail.clear();
    std::string why;
    if (!connection_.Connect(why)) {
      detail = why;
      return kJournalUnreachable;
    }
    // One snapshot for every query of the read.
    const pg::Result r = connection_.Run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    return r.ok() ? kJournalOk : Failed(r, detail);
  }

  int Query(const char* query, const std::vector<std::string>& params, const RowSink& sink,
            std::string& detail) override {
    pg::Params bound;
    for (const std::string& p : params) bound.Add(p);
    const pg::Result r = params.empty() ? connection_.Run(query) : connection_.Exec(query, bound);
    if (!r.ok()) return Failed(r, detail);
    for (int i = 0; i < r.rows(); ++i) sink(ResultRow(r, i));
    return kJournalOk;
  }

  int EndRead(std::string& detail) override {
    const pg::Result r = connection_.Run("COMMIT");
    return r.ok() ? kJournalOk : Failed(r, detail);
  }

 private:
  int Failed(const pg::Result& r, std::string& detail) {
    detail = server_ + ": " + r.Message();
    const bool lost = pg::Classify(r, connection_.connected()) == pg::Failure::kConnection;
    if (connection_.connected()) connection_.Run("ROLLBACK");
    return lost ? kJournalUnreachable : kJournalCannotOpen;
  }

  pg::Connection connection_;
  std::string server_;
};

}  // namespace

int OpenPoolReader(const std::string& conninfo, int boundMs, std::unique_ptr<StoreReader>& reader,
                   std::string& server, std::string& why) {
  reader.reset();
  const int checked = pg::CheckConnectionString(conninfo, server, why);
  if (checked != kJournalOk) return checked;
  reader = std::make_unique<PgReader>(conninfo, server, boundMs);
  return kJournalOk;
}

}  // namespace velk::record
