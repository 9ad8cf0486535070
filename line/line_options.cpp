/*
 * Reads the command line, decides whether the chosen address may be served, and checks two request
 * headers. ParseLineOptions fills the options; ListenProblem then weighs them against each other
 * and loads the token, which BearerMatches compares with a request's header. The first two return
 * the problem as text, empty when there is none. ParseListen and IsLoopback serve both the
 * --listen value and the Host header, so a change to either affects both.
 */
#include "line/line_options.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace velk::line {
namespace {

// A token shorter than this is too easy to guess.
constexpr std::size_t kShortestToken = 16;
// Bounds how much of the token file is read into memory.
constexpr std::size_t kLongestToken = 4096;

// The whole text must be the number, so "80x" and an empty text fail. port is written only on
// success.
bool ParsePort(const std::string& text, int& port) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535) {
    return false;
  }
  port = value;
  return true;
}

// "HOST:PORT", "[V6]:PORT" or "HOST".
bool ParseListen(const std::string& text, std::string& host, int& port) {
  // When the text names no port, port is left as it was, so the default in the options stands.
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    if (close + 1 == text.size()) return !host.empty();
    // After the bracket only a colon and a valid port may follow: "[::1]:8470" passes, "[::1]8470"
    // does not.
    return text[close + 1] == ':' && ParsePort(text.substr(close + 2), port) && !host.empty();
  }
  const std::size_t colon = text.rfind(':');
  // More than one colon without brackets makes the whole text the host. "::1:8470" is thus an
  // address with no port; giving a port to an IPv6 address takes brackets.
  if (colon != std::string::npos && text.find(':') != colon) {  // a bare IPv6 address
    host = text;
    return true;
  }
  host = text.substr(0, colon);
  if (host.empty()) return false;
  return colon == std::string::npos || ParsePort(text.substr(colon + 1), port);
}

}  // namespace

const char* LineUsage() {
  return "usage: velk-line (--journal PATH | --pool CONNINFO) [--listen HOST:PORT]\n"
         "                 [--token-file PATH] [--tls-cert PATH --tls-key PATH]\n"
         "  --journal PATH     a station's burn record (velkjournal.db), read only\n"
         "  --pool CONNINFO    a pool's libpq connection string, for a login of\n"
         "                     velk_viewer (its password in ~/.pgpass or PGPASSWORD)\n"
         "  --listen HOST:PORT where to serve (default 127.0.0.1:8470); any address\n"
         "                     beyond the loopback needs --token-file and TLS\n"
         "  --token-file PATH  a file of mode 0600 holding the bearer token requests\n"
         "                     must carry (Authorization: Bearer TOKEN)\n"
         "  --tls-cert PATH, --tls-key PATH  the server's certificate and key (PEM)\n"
         "  --low-warn N       mark a pool's items with fewer than N free values\n";
}

// An option given twice keeps its last value. On an error the options before it have already been
// stored, so the caller should not use them.
std::string ParseLineOptions(const std::vector<std::string>& args, LineOptions& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    // Options that take plain text share this pointer. --listen and --low-warn leave it null,
    // because their values are parsed further down.
    std::string* target = arg == "--journal"      ? &options.journal
                          : arg == "--pool"       ? &options.pool
                          : arg == "--token-file" ? &options.tokenFile
                          : arg == "--tls-cert"   ? &options.tlsCert
                          : arg == "--tls-key"    ? &options.tlsKey
                                                  : nullptr;
    if (target == nullptr && arg != "--listen" && arg != "--low-warn") {
      return "unknown option " + arg;
    }
    // Tested before the index moves on, so the read of the value below stays inside args. An empty
    // value counts as missing.
    if (i + 1 >= args.size() || args[i + 1].empty()) return arg + " needs a value";
    const std::string& value = args[++i];
    if (target != nullptr) {
      *target = value;
    } else if (arg == "--low-warn") {
      long n = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (error != std::errc() || end != value.data() + value.size() || n < 0) {
        return "--low-warn takes a number of values, not " + value;
      }
      options.lowWarn = n;
    } else if (!ParseListen(value, options.host, options.port)) {
      return "--listen takes HOST:PORT (a port from 1 to 65535), not " + value;
    }
  }
  // The two sides are equal both when neither record is named and when both are, so one test
  // refuses the two cases. With --help no record is needed.
  if (!options.help && options.journal.empty() == options.pool.empty()) {
    return "name the record to show: --journal or --pool, one of them";
  }
  return {};
}

// Judges the text alone and looks no name up: a host name other than "localhost" counts as beyond
// this machine, even if it resolves to a loopback address.
bool IsLoopback(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  // 127.a.b.c with each part a decimal number up to 255.
  if (host.rfind("127.", 0) != 0) return false;
  int parts = 0;
  std::size_t pos = 0;
  while (pos <= host.size()) {
    // Without a further dot, find gives npos and min turns it into the end of the text. pos then
    // lands one past the end and stops the loop. After a trailing dot pos equals the size, so the
    // loop runs once more and the empty part is refused.
    const std::size_t dot = std::min(host.find('.', pos), host.size());
    const std::string part = host.substr(pos, dot - pos);
    int value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || part.size() > 3 || error != std::errc() ||
        end != part.data() + part.size() || value > 255) {
      return false;
    }
    ++parts;
    pos = dot + 1;
  }
  return parts == 4;
}

std::string ListenProblem(const LineOptions& options, std::string& token) {
  // Cleared first, so that a refusal leaves no token behind. An empty token together with an empty
  // result means that no token file was named.
  token.clear();
  const bool loopback = IsLoopback(options.host);
  // The two sides differ when just one of the files is given. Past this test both are set or
  // neither is, so looking at tlsCert alone is enough below.
  if (options.tlsCert.empty() != options.tlsKey.empty()) {
    return "TLS needs both --tls-cert and --tls-key";
  }
  if (!loopback && options.tokenFile.empty()) {
    return "listening on " + options.host +
           ", beyond this machine, needs --token-file (a bearer token every request must carry)";
  }
  if (!loopback && options.tlsCert.empty()) {
    return "listening on " + options.host +
           ", beyond this machine, needs TLS (--tls-cert and --tls-key): the token would "
           "otherwise cross the network in the clear";
  }
  // Only a loopback address gets here without a token file; the others were refused above.
  if (options.tokenFile.empty()) return {};
  namespace fs = std::filesystem;
  std::error_code error;
  // Follows symbolic links, so the type and mode judged are those of the file the link leads to.
  const fs::file_status status = fs::status(options.tokenFile, error);
  if (error || !fs::is_regular_file(status)) {
    return "the token file " + options.tokenFile + " is not a readable regular file";
  }
  // Covers the group as well as all others, and any bit of theirs is enough to refuse: 0640 fails,
  // 0600 and 0400 pass.
  const fs::perms others = fs::perms::group_all | fs::perms::others_all;
  if ((status.permissions() & others) != fs::perms::none) {
    return "the token file " + options.tokenFile +
           " may be read by others: give it mode 0600 (chmod 600)";
  }
  std::ifstream file(options.tokenFile, std::ios::binary);
  // Asks for one byte more than allowed, so that a file of exactly 4096 bytes can be told from a
  // longer one. Line ends count towards this limit, since they are stripped only afterwards.
  std::string text(kLongestToken + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Cut to what was really read. A file that could not be opened yields nothing and is then
  // refused as too short.
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > kLongestToken) return "the token file " + options.tokenFile + " is too long";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.size() < kShortestToken) {
    return "the token in " + options.tokenFile + " is shorter than 16 characters";
  }
  for (const char c : text) {
    if (c <= ' ' || c == 0x7F) {
      return "the token in " + options.tokenFile + " holds a space or control character";
    }
  }
  token = text;
  return {};
}

bool BearerMatches(const std::string& token, const std::string& authorization) {
  constexpr std::string_view kScheme = "Bearer ";
  // An empty token matches nothing, not even a header with nothing after "Bearer ".
  if (token.empty() || authorization.size() < kScheme.size() ||
      authorization.compare(0, kScheme.size(), kScheme) != 0) {
    return false;
  }
  const std::string_view given = std::string_view(authorization).substr(kScheme.size());
  // Every byte of the token is compared whatever the given text is; a
  // length that differs fails too, after the same work.
  unsigned difference = given.size() == token.size() ? 0u : 1u;
  for (std::size_t i = 0; i < token.size(); ++i) {
    // Past the end of a shorter text a zero byte stands in, so given is never read out of bounds.
    // A longer text is caught by the length difference set above.
    const char g = i < given.size() ? given[i] : '\0';
    // Differences are gathered with OR instead of leaving at the first one, so the number of
    // rounds depends on the token's length alone.
    difference |= static_cast<unsigned char>(g ^ token[i]);
  }
  return difference == 0;
}

// The port must be valid if present but is not compared with the one served: "localhost" and
// "[::1]:9000" both pass. A header that does not parse gives false.
bool LoopbackHostHeader(const std::string& hostHeader) {
  std::string host;
  int port = 0;
  return ParseListen(hostHeader, host, port) && IsLoopback(host);
}

}  // namespace velk::line
