#pragma once
// Reading and writing raw descriptors, retried on EINTR, failures as OS text;
// owned descriptors, a wake-up signal, and waiting on several descriptors.
//
//   WakeSignal stop;                                   // raised from another thread
//   pollfd fds[] = {{pipe, POLLIN, 0}, {stop.fd(), POLLIN, 0}};
//   VM_TRY_ASSIGN(bool ready, poll_until(fds, monotonic_clock().now() + 10s));
//   if (ready && fds[1].revents) ...                   // woken
#include <poll.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "base/concurrency.h"
#include "base/result.h"

namespace vessmark {

// Writes every byte of `bytes` to `fd`.
Result<void> write_all_fd(int fd, std::string_view bytes);

// Reads what is available, up to `size` bytes; 0 at end of input.
Result<std::size_t> read_some_fd(int fd, char* buf, std::size_t size);

// A descriptor with one owner; closed when the owner goes.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& o) noexcept;
  OwnedFd& operator=(OwnedFd&& o) noexcept;
  ~OwnedFd();
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

// A flag that one thread raises and others wait for together with their
// descriptors: fd() becomes readable once raise() was called, for good.
class WakeSignal {
 public:
  WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;
  void raise();
  bool raised() const;
  int fd() const { return fd_.get(); }

 private:
  OwnedFd fd_;
};

// Waits until one of `fds` reports an event (their `revents` say which), or
// until `deadline` by monotonic_clock() has passed (std::nullopt: no limit).
// True when an event came, false at the deadline. A deadline is looked at in
// short slices, so a clock that a test moves is followed.
Result<bool> poll_until(std::span<pollfd> fds, std::optional<MonotonicClock::time_point> deadline);

}  // namespace vessmark
