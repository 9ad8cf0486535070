// velk-line's command line and the rules for where it may listen: on the
// loopback (127.0.0.1:8470 by default) it serves anyone on this machine;
// on any other address only over TLS and only to requests that carry the
// bearer token of its token file.
#pragma once

#include <string>
#include <vector>

namespace velk::line {

inline constexpr const char* kDefaultHost = "127.0.0.1";
inline constexpr int kDefaultPort = 8470;

struct LineOptions {
  std::string journal;  // the station's velkjournal.db
  std::string pool;     // or a pool's libpq connection string (a velk_viewer login)
  std::string host = kDefaultHost;
  int port = kDefaultPort;
  std::string tokenFile;
  std::string tlsCert;
  std::string tlsKey;
  // A pool's items with fewer free values than this are marked low; 0: none.
  long lowWarn = 0;
  bool help = false;
};

// Reads args (without the program's name). Returns an empty text, or why
// the command line cannot be used.
std::string ParseLineOptions(const std::vector<std::string>& args, LineOptions& options);

// The usage text.
const char* LineUsage();

// Whether host is a loopback address (127.0.0.0/8, ::1) or "localhost".
bool IsLoopback(const std::string& host);

// Why velk-line may not start as options say (a listener beyond the
// loopback without a token file or without TLS, a token file others may
// read or that holds no usable token, a certificate without its key), or
// an empty text; reads the token file into token when one is named.
std::string ListenProblem(const LineOptions& options, std::string& token);

// Whether an Authorization header carries token as its bearer token, in
// a time that does not depend on where they first differ.
bool BearerMatches(const std::string& token, const std::string& authorization);

// Whether a request's Host header names this machine's loopback (a page on
// another site cannot then reach a loopback listener through a name it
// points at 127.0.0.1).
bool LoopbackHostHeader(const std::string& hostHeader);

}  // namespace velk::line
