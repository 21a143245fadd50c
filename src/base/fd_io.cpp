/*
 * Wraps raw read, write, close, eventfd and poll calls. Reads and writes retry after EINTR and
 * turn other failures into OS error results. OwnedFd closes its descriptor on destruction and on
 * move-assignment. WakeSignal is an eventfd that stays readable once written. poll_until waits on
 * a set of descriptors against a monotonic_clock() deadline, in slices of at most 50 ms.
 */
#include "base/fd_io.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/os_error.h"

namespace vessmark {

namespace {

// The longest single poll while a deadline is set.
constexpr auto kDeadlineSlice = std::chrono::milliseconds(50);

}  // namespace

Result<void> write_all_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    // A short write only advances the view, so the loop writes the rest; if 4 of 10 bytes are
    // written, 6 go to the next call.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<std::size_t> read_some_fd(int fd, char* buf, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buf, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return last_os_error();
  }
}

OwnedFd::OwnedFd(OwnedFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
OwnedFd& OwnedFd::operator=(OwnedFd&& o) noexcept {
  // The self-move check keeps the held descriptor from being closed.
  if (this != &o) {
    reset();
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}
OwnedFd::~OwnedFd() { reset(); }
void OwnedFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

WakeSignal::WakeSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void WakeSignal::raise() {
  const std::uint64_t one = 1;
  // The counter is never read, so it stays readable from now on.
  while (::write(fd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

bool WakeSignal::raised() const {
  pollfd p{fd_.get(), POLLIN, 0};
  // A zero timeout only checks readiness; it neither waits nor reads the counter.
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

Result<bool> poll_until(std::span<pollfd> fds, std::optional<MonotonicClock::time_point> deadline) {
  for (;;) {
    int timeout = -1;
    if (deadline) {
      const auto left = *deadline - monotonic_clock().now();
      // Once the deadline has passed, a zero timeout still reports events that are already
      // pending. With 120 ms left the poll waits 50 ms; with 0.3 ms left it rounds up to 1 ms
      // instead of 0.
      if (left <= MonotonicClock::duration::zero()) timeout = 0;
      else
        timeout = static_cast<int>(
            std::chrono::ceil<std::chrono::milliseconds>(std::min<MonotonicClock::duration>(left, kDeadlineSlice))
                .count());
    }
    // Cleared so the caller never sees events left over from an earlier pass.
    for (auto& p : fds) p.revents = 0;
    const int n = ::poll(fds.data(), fds.size(), timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (n > 0) return true;
    // A slice that ended before the deadline loops again.
    if (deadline && monotonic_clock().now() >= *deadline) return false;
  }
}

}  // namespace vessmark
