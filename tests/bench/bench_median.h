#pragma once
// The median of the timings of a benchmark's rounds.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace vessmark::bench {

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace vessmark::bench
