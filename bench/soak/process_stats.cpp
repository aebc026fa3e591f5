/*
 * Takes both figures afresh from procfs on each call; a failed read shows as a low or zero figure,
 * not an error.
 */
#include "process_stats.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace tavelo::soak {

std::size_t threadCount() {
  std::size_t n = 0;
  std::error_code ec;
  // The error_code overloads end the loop on failure instead of throwing.
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end;
       it.increment(ec)) {
    ++n;
  }
  return n;
}

double residentBytes() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  // statm counts pages: 1000 resident pages of 4096 bytes give 4096000.
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

}  // namespace tavelo::soak
