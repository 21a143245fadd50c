#pragma once
// Timing helpers of the benchmarks: the median of the timings of their
// rounds, and the processor time the process has had.
#include <algorithm>
#include <cstddef>
#include <ctime>
#include <vector>

namespace vessmark::bench {

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Nanoseconds of processor time of this process, all its threads. On a
// machine that others use too, it counts the work without the time spent
// waiting for a processor.
inline double cpu_ns() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Nanoseconds per call on both clocks.
struct Timing {
  double wall = 0;
  double cpu = 0;
};

}  // namespace vessmark::bench
