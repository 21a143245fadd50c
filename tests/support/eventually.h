#pragma once
// Waiting in a test for what another thread or process brings about.
#include <chrono>
#include <functional>
#include <thread>

namespace vessmark::testing {

// Asks `done` every `every` until it holds or `limit` has passed; answers
// whether it held (asked once more at the end).
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(5),
                       std::chrono::milliseconds every = std::chrono::milliseconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(every);
  }
  return done();
}

}  // namespace vessmark::testing
