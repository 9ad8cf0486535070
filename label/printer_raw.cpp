// raw:HOST:PORT: the label's printer-language text sent over TCP to the
// printer's raw port (9100 on most label printers). Connecting and every
// send are bounded by the printer timeout.
#include <charconv>

#include "label/printer_kinds.h"
#include "platform/host_connection.h"

namespace velk::label {
namespace {

// Cuts at the last colon, so the colons of a bracketed IPv6 address stay in the host: "[::1]:9100"
// gives host "::1" and port 9100. host may already be changed when this returns false; port is
// written only on success.
bool Split(const std::string& where, std::string& host, std::uint16_t& port) {
  const std::size_t colon = where.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = where.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);  // an IPv6 address in brackets
  }
  const char* first = where.data() + colon + 1;
  const char* last = where.data() + where.size();
  unsigned value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  // The number must fill the rest of the text, so "9100x" fails. The range is tested while the
  // value is still wide: cast first, 70000 would wrap to port 4464.
  if (error != std::errc{} || end != last || first == last || value == 0 || value > 65535) {
    return false;
  }
  port = static_cast<std::uint16_t>(value);
  return true;
}

bool CheckRaw(const std::string& where, const std::string& kind, std::string& why) {
  std::string host;
  std::uint16_t port = 0;
  if (!Split(where, host, port)) {
    why = "Printer=raw:" + where + " is not raw:HOST:PORT";
    return false;
  }
  if (kind != "zpl") {
    why = "a raw printer takes printer-language labels only (a .zpl template)";
    return false;
  }
  return true;
}

int PrintRaw(const std::string& where, const LabelDocument& document, const std::string& name,
             int timeoutMs, std::string& why) {
  (void)name;
  std::string host;
  std::uint16_t port = 0;
  // Print runs CheckRaw on the same where before it calls this, so the split is known to succeed
  // here.
  Split(where, host, port);
  std::string problem;
  const std::unique_ptr<plat::Connection> connection =
      plat::ConnectToHost(host, port, timeoutMs, problem);
  if (!connection) {
    why = "the printer at " + where + " does not answer (" + problem + ")";
    return kPrinterAway;
  }
  const plat::OutPiece piece{document.bytes.data(), document.bytes.size()};
  const std::size_t count = 1;
  // The send can fail after some bytes went out. The result still asks for a later try, and that
  // one sends the label again from its first byte.
  if (connection->Send(&piece, &count, 1) != plat::IoStatus::kOk) {
    why = "the printer at " + where + " did not take the whole label";
    return kPrinterAway;
  }
  return kPrinted;
}

}  // namespace

const PrinterKind kRawPrinter = {"raw", CheckRaw, PrintRaw};

}  // namespace velk::label
