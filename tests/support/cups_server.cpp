/*
 * Sets up a private print server on disk, runs it as a child process and reads back what it
 * printed. The constructor builds the folder tree, writes both configuration files, forks the
 * daemon, waits for its socket and only then adds the queue through it. A step that fails after
 * the files are written leaves a message in problem_. The destructor stops the child before
 * deleting the tree it works in. Barcode reading is separate: it hands a PDF to command-line tools
 * and joins their output.
 */
#include "tests/support/cups_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace velk::test {

namespace fs = std::filesystem;

CupsServer::CupsServer(const fs::path& folder, const std::string& queue) : folder_(folder) {
  // Whatever the folder held is deleted, so it must be one the caller can lose.
  fs::remove_all(folder_);
  for (const char* sub : {"spool", "cache", "state", "log", "out", "tmp", "bin/backend"}) {
    fs::create_directories(folder_ / sub);
  }
  // cupsd runs the backend and filters as an unprivileged user when started as root.
  fs::permissions(folder_ / "out", fs::perms::all);
  fs::permissions(folder_ / "tmp", fs::perms::all);
  // ServerBin is set to this bin folder, so the system's helpers are linked in, while backend is a
  // real folder holding velkfile alone.
  for (const char* sub : {"filter", "daemon", "cgi-bin", "notifier", "monitor"}) {
    fs::create_symlink(fs::path("/usr/lib/cups") / sub, folder_ / "bin" / sub);
  }
  fs::copy_file(fs::path(VELKSN_SUPPORT_DIR) / "velkfile-backend",
                folder_ / "bin/backend/velkfile");
  fs::permissions(folder_ / "bin/backend/velkfile",
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec);
  // The path goes unquoted into the configuration and the lpadmin command, so it must hold no
  // spaces.
  const std::string d = folder_.string();
  std::ofstream(folder_ / "cupsd.conf")
      << "Listen " << d << "/cups.sock\nBrowsing Off\nDefaultAuthType None\nWebInterface No\n"
      << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
      << "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
      << "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
  std::ofstream(folder_ / "cups-files.conf")
      << "ServerRoot " << d << "\nServerBin " << d << "/bin\nRequestRoot " << d
      << "/spool\nCacheDir " << d << "/cache\nStateDir " << d << "/state\nTempDir " << d
      << "/tmp\nErrorLog " << d << "/log/error_log\nAccessLog " << d << "/log/access_log\nPageLog "
      << d << "/log/page_log\n";
  // With -f cupsd stays in the foreground, so the pid from fork is the daemon the destructor
  // signals.
  const pid_t pid = fork();
  if (pid == 0) {
    // cupsd and its tools live in sbin, which a user's PATH may leave out.
    execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", (d + "/cupsd.conf").c_str(), "-s",
          (d + "/cups-files.conf").c_str(), static_cast<char*>(nullptr));
    // _exit skips the exit handlers and stdio buffers copied from the test process. The parent
    // notices a failed exec only by the socket not appearing.
    _exit(127);
  }
  if (pid < 0) {
    problem_ = "cupsd could not be started";
    return;
  }
  pid_ = pid;
  // At most 400 waits of 25 ms, 10 s in all.
  for (int i = 0; i < 400 && !fs::exists(folder_ / "cups.sock"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (!fs::exists(folder_ / "cups.sock")) {
    problem_ = "cupsd made no socket in " + d;
    return;
  }
  // After -p, -E enables the queue and makes it accept jobs; before it, it would ask for
  // encryption.
  if (Command("lpadmin -p " + queue + " -E -v velkfile:" + d + "/out -m raw") != 0) {
    problem_ = "lpadmin could not make the queue " + queue;
  }
}

CupsServer::~CupsServer() {
  // pid_ is still 0 when fork failed, and kill(0, ...) would signal the test's own process group.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // If the loop (up to 2 s) already reaped the child, this call returns -1, not 0, and SIGKILL
    // is skipped.
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

// The variables are set for the first program in command only. The result is system()'s wait
// status, where exit code 1 reads as 256, so compare it with 0.
int CupsServer::Command(const std::string& command) const {
  return std::system(("PATH=/usr/sbin:/usr/bin:/bin CUPS_SERVER='" + socket() + "' " + command +
                      " >/dev/null 2>&1")
                         .c_str());
}

std::vector<fs::path> CupsServer::Jobs() const {
  std::vector<std::pair<int, fs::path>> jobs;
  for (const auto& e : fs::directory_iterator(folder_ / "out")) {
    const std::string name = e.path().filename().string();
    // Sorted by number, job-10 follows job-9; sorted as text it would come first. atoi stops at
    // the first character that is not a digit.
    if (e.path().extension() == ".out" && name.rfind("job-", 0) == 0) {
      jobs.emplace_back(std::atoi(name.c_str() + 4), e.path());
    }
  }
  std::sort(jobs.begin(), jobs.end());
  std::vector<fs::path> paths;
  for (const auto& [number, path] : jobs) paths.push_back(path);
  return paths;
}

namespace {

// The exit status is dropped: a tool that fails or finds nothing just adds no text.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
    pclose(p);
  }
  return out;
}

}  // namespace

// Each call overwrites page.png in folder, so calls sharing a folder must not overlap.
std::string PdfBarcodes(const fs::path& pdf, const fs::path& folder) {
  const std::string page = (folder / "page").string();
  if (std::system(
          ("pdftoppm -r 300 -png -singlefile '" + pdf.string() + "' '" + page + "' 2>/dev/null")
              .c_str()) != 0) {
    return "(no page)";
  }
  std::string out = Output("zbarimg -q '" + page + ".png' 2>/dev/null");
  // At half the page's resolution (a label's codes are large enough), which
  // takes a sixth of the time; a page is searched for 20 s at most.
  const std::string matrices = Output("dmtxread -n -S 2 -m 20000 '" + page + ".png' 2>/dev/null");
  // "A\nB" becomes "DataMatrix:A\nDataMatrix:B\n": a last line without a newline still counts, and
  // empty lines are skipped.
  std::size_t from = 0;
  while (from < matrices.size()) {
    const std::size_t end = matrices.find('\n', from);
    const std::string line = matrices.substr(from, end - from);
    if (!line.empty()) out += "DataMatrix:" + line + "\n";
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return out;
}

std::string CupsServer::Barcodes(const fs::path& job) const { return PdfBarcodes(job, folder_); }

}  // namespace velk::test
