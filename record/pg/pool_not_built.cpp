// The pool's opening in a build without the pool (VELKSN_POOL off: no libpq
// for the target). A station configured with a pool then opens nothing and
// burns nothing, and says why.
#include "config/station_texts.h"
#include "platform/codepage.h"
#include "record/open_store.h"

namespace velk::record {

int OpenPoolJournal(const std::string& conninfo, std::unique_ptr<PoolJournal>& pool,
                    std::string& detail) {
  return OpenPoolJournal(conninfo, PoolSession{}, pool, detail);
}

int OpenPoolJournal(const std::string& conninfo, const PoolSession& session,
                    std::unique_ptr<PoolJournal>& pool, std::string& detail) {
  (void)conninfo;
  (void)session;
  pool.reset();
  detail = plat::AnsiToUtf8(LangText(kTextPoolNotInBuild));
  return kJournalCannotOpen;
}

int OpenPoolReader(const std::string& conninfo, int boundMs, std::unique_ptr<StoreReader>& reader,
                   std::string& server, std::string& why) {
  (void)conninfo;
  (void)boundMs;
  reader.reset();
  server.clear();
  why = plat::AnsiToUtf8(LangText(kTextPoolNotInBuild));
  return kJournalCannotOpen;
}

}  // namespace velk::record
