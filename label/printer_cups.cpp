// cups:QUEUE: the label as a job of a CUPS queue (the server libcups is
// set up for: CUPS_SERVER, client.conf or the local one). A queue that is
// stopped or not accepting jobs is said and takes nothing; once a job is
// in, its state is followed until it completes, within the printer
// timeout. A job the server aborted or cancelled is not printed; one still
// waiting when the time is up is the queue's to print.
#include <cups/cups.h>

#include <chrono>
#include <thread>

#include "label/printer_kinds.h"

namespace velk::label {
namespace {

struct HttpCloser {
  void operator()(http_t* http) const { httpClose(http); }
};
using Http = std::unique_ptr<http_t, HttpCloser>;

bool CheckCups(const std::string& where, const std::string& kind, std::string& why) {
  (void)kind;
  if (where.empty() || where.size() > 127 || where.find_first_of("/#? \t") != std::string::npos) {
    why = "Printer=cups:" + where + " is no queue name";
    return false;
  }
  return true;
}

// The queue's state as "printer-state" and its reasons; false when the
// server does not know the queue.
bool QueueState(http_t* http, const std::string& queue, int& state, std::string& reasons,
                bool& accepting) {
  cups_dest_t* dest = cupsGetNamedDest(http, queue.c_str(), nullptr);
  if (dest == nullptr) return false;
  const char* s = cupsGetOption("printer-state", dest->num_options, dest->options);
  const char* r = cupsGetOption("printer-state-reasons", dest->num_options, dest->options);
  const char* a = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
  state = s != nullptr ? std::atoi(s) : IPP_PSTATE_IDLE;
  reasons = r != nullptr ? r : "";
  accepting = a == nullptr || std::string(a) != "false";
  cupsFreeDests(1, dest);
  return true;
}

int JobState(http_t* http, int job) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  const std::string uri = "ipp://localhost/jobs/" + std::to_string(job);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ipp_t* response = cupsDoRequest(http, request, "/");
  int state = 0;
  if (response != nullptr) {
    if (ipp_attribute_t* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) {
      state = ippGetInteger(a, 0);
    }
    ippDelete(response);
  }
  return state;
}

int PrintCups(const std::string& where, const LabelDocument& document, const std::string& name,
              int timeoutMs, std::string& why) {
  const Http http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                               timeoutMs, nullptr));
  if (!http) {
    why = std::string("the CUPS server ") + cupsServer() + " does not answer";
    return kPrinterAway;
  }
  httpSetTimeout(http.get(), timeoutMs / 1000.0, nullptr, nullptr);
  int state = 0;
  bool accepting = true;
  std::string reasons;
  if (!QueueState(http.get(), where, state, reasons, accepting)) {
    why = "the CUPS queue " + where + " is not there";
    return kPrinterAway;
  }
  if (state == IPP_PSTATE_STOPPED || !accepting) {
    why = "the CUPS queue " + where + " is " +
          (state == IPP_PSTATE_STOPPED ? "stopped" : "not accepting jobs") +
          (reasons.empty() || reasons == "none" ? "" : " (" + reasons + ")");
    return kPrinterAway;
  }
  const int job = cupsCreateJob(http.get(), where.c_str(), name.c_str(), 0, nullptr);
  if (job == 0) {
    why = "the CUPS queue " + where + " refused the job (" + cupsLastErrorString() + ")";
    return kPrinterAway;
  }
  const char* format = document.kind == "pdf" ? CUPS_FORMAT_PDF : CUPS_FORMAT_RAW;
  if (cupsStartDocument(http.get(), where.c_str(), job, name.c_str(), format, 1) !=
          HTTP_STATUS_CONTINUE ||
      cupsWriteRequestData(http.get(), document.bytes.data(), document.bytes.size()) !=
          HTTP_STATUS_CONTINUE ||
      cupsFinishDocument(http.get(), where.c_str()) > IPP_STATUS_OK_CONFLICTING) {
    why = "the CUPS queue " + where + " did not take job " + std::to_string(job) + " (" +
          cupsLastErrorString() + ")";
    cupsCancelJob2(http.get(), where.c_str(), job, 0);
    return kPrinterAway;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const int jobState = JobState(http.get(), job);
    if (jobState == IPP_JSTATE_COMPLETED) return kPrinted;
    if (jobState == IPP_JSTATE_ABORTED || jobState == IPP_JSTATE_CANCELED) {
      why = "job " + std::to_string(job) + " of the CUPS queue " + where + " was " +
            (jobState == IPP_JSTATE_ABORTED ? "aborted" : "cancelled");
      return kPrinterAway;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      // In the queue: the server prints it when it can; sending it again
      // would print it twice.
      return kPrinted;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

const PrinterKind kCupsPrinter = {"cups", CheckCups, PrintCups};

}  // namespace velk::label
