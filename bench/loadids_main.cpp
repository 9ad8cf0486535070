// Loads an ID list file once with LoadIdList, the way the station does at
// start-up, and reports the entries, the time, and the peak resident memory
// against the file's size.
//   velk-bench-loadids FILE
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>

#include "ids/id_list.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velk-bench-loadids FILE\n");
    return 2;
  }
  struct stat st {};
  if (::stat(argv[1], &st) != 0) {
    std::perror(argv[1]);
    return 2;
  }
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);

  velk::IdList list;
  const auto start = std::chrono::steady_clock::now();
  const std::int32_t loaded = velk::LoadIdList(list, argv[1]);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  const double fileMiB = static_cast<double>(st.st_size) / (1024.0 * 1024.0);
  const double peakMiB = static_cast<double>(after.ru_maxrss) / 1024.0;
  std::printf(
      "loaded=%d entries=%zu seconds=%.4f file_MiB=%.1f peak_rss_MiB=%.1f "
      "rss_before_MiB=%.1f peak_over_file=%.2f\n",
      loaded, list.size(), took.count(), fileMiB, peakMiB,
      static_cast<double>(before.ru_maxrss) / 1024.0, peakMiB / fileMiB);
  return loaded == 1 ? 0 : 1;
}
