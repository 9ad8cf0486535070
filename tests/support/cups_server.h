// A CUPS server of a test's own: cupsd in a folder of its own (its own
// configuration, socket, spool and logs) with one raw queue whose device is
// a folder (tests/support/velkfile-backend: each job's document a file of
// its own), so a test can count the jobs and read each one back.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velk::test {

// The barcodes on the first page of the PDF at pdf, read back as a hand
// scanner would see them: the page made an image in folder (pdftoppm,
// 300 dpi), then zbarimg's lines ("CODE-128:...", "QR-Code:...") followed
// by one "DataMatrix:..." line for each Data Matrix dmtxread finds;
// "(no page)" when the PDF cannot be made an image.
std::string PdfBarcodes(const std::filesystem::path& pdf, const std::filesystem::path& folder);

class CupsServer {
 public:
  // Starts cupsd in folder (made afresh) with the queue named queue; see
  // started() and problem().
  CupsServer(const std::filesystem::path& folder, const std::string& queue);
  ~CupsServer();
  CupsServer(const CupsServer&) = delete;
  CupsServer& operator=(const CupsServer&) = delete;

  bool started() const { return problem_.empty(); }
  const std::string& problem() const { return problem_; }
  // Its socket, for CUPS_SERVER.
  std::string socket() const { return (folder_ / "cups.sock").string(); }
  // A CUPS command (cupsdisable QUEUE, ...) against this server; its exit status.
  int Command(const std::string& command) const;
  // The jobs the queue's device received, oldest first.
  std::vector<std::filesystem::path> Jobs() const;
  // The barcodes on the page of a PDF job (PdfBarcodes).
  std::string Barcodes(const std::filesystem::path& job) const;

 private:
  std::filesystem::path folder_;
  std::string problem_;
  int pid_ = 0;
};

}  // namespace velk::test
