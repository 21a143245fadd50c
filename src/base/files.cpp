#include "base/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "base/fd_io.h"
#include "base/os_error.h"

namespace vessmark {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now and reports the failure of close itself.
  Result<void> close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return last_os_error();
    return {};
  }

 private:
  int fd_;
};

Result<int> open_file(const std::filesystem::path& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return last_os_error();
  return fd;
}

// Opens a file to read without waiting on it: a FIFO, a device or a socket in
// place of a file is refused at once instead of blocking the reader.
Result<int> open_regular_for_reading(const std::filesystem::path& path) {
  VM_TRY_ASSIGN(int raw, open_file(path, O_RDONLY | O_NONBLOCK | O_NOCTTY));
  Fd fd(raw);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return last_os_error();
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return Error(std::string(kNotRegularFileText));
  // Reads of a regular file never wait; the flag only kept the open from it.
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd.release();
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens `temp` for writing with an exclusive lock on it, so that writers of
// the same target take turns. The lock only counts while `temp` still names
// the locked file: a writer that waited on a file that another one has since
// renamed away (or removed) opens the name again.
Result<int> open_locked_temporary(const std::filesystem::path& temp) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    VM_TRY_ASSIGN(int raw, open_file(temp, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    Fd fd(raw);
    struct stat by_fd;
    if (::fstat(fd.get(), &by_fd) != 0) return last_os_error();
    if (!S_ISREG(by_fd.st_mode)) return Error(std::string(kNotRegularFileText));
    while (::flock(fd.get(), LOCK_EX) != 0)
      if (errno != EINTR) return last_os_error();
    struct stat by_path;
    if (::lstat(temp.c_str(), &by_path) != 0) {
      if (errno == ENOENT) continue;
      return last_os_error();
    }
    if (!same_file(by_fd, by_path)) continue;
    return fd.release();
  }
  return Error("the temporary file " + temp.string() + " keeps changing");
}

// Reads until `limit` bytes are in `out` or the end of the file.
Result<void> read_up_to(int fd, std::string& out, std::size_t limit) {
  char buf[8192];
  while (out.size() < limit) {
    VM_TRY_ASSIGN(std::size_t n, read_some_fd(fd, buf, std::min(sizeof buf, limit - out.size())));
    if (n == 0) break;
    out.append(buf, n);
  }
  return {};
}

}  // namespace

std::string file_too_large_text(std::size_t cap) {
  return "file is larger than " + std::to_string(cap) + " bytes";
}

Result<std::string> read_file_capped(const std::filesystem::path& path, std::size_t cap) {
  VM_TRY_ASSIGN(int raw, open_regular_for_reading(path));
  Fd fd(raw);
  std::string out;
  VM_TRY(read_up_to(fd.get(), out, cap + 1));
  if (out.size() > cap) return Error(file_too_large_text(cap));
  return out;
}

Result<std::string> read_file(const std::filesystem::path& path) {
  VM_TRY_ASSIGN(int raw, open_regular_for_reading(path));
  Fd fd(raw);
  std::string out;
  VM_TRY(read_up_to(fd.get(), out, std::string::npos - 1));
  return out;
}

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
  VM_TRY_ASSIGN(int raw, open_file(path, O_WRONLY | O_CREAT | O_TRUNC));
  Fd fd(raw);
  VM_TRY(write_all_fd(fd.get(), bytes));
  return fd.close();
}

Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes,
                          const std::filesystem::path& temp) {
  VM_TRY_ASSIGN(int raw, open_locked_temporary(temp));
  Fd lock(raw);
  // Written and closed through a second descriptor, so that the close is
  // checked while the lock (held by the open file, not the descriptor) stays
  // until the rename is done.
  int dup = ::fcntl(lock.get(), F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return last_os_error();
  Fd data(dup);
  auto written = [&]() -> Result<void> {
    if (::ftruncate(data.get(), 0) != 0) return last_os_error();
    VM_TRY(write_all_fd(data.get(), bytes));
    VM_TRY(data.close());
    if (::rename(temp.c_str(), target.c_str()) != 0) return last_os_error();
    return {};
  }();
  // Still locked, `temp` is this write's own file: a failed write leaves
  // nothing behind.
  if (!written.ok()) (void)::unlink(temp.c_str());
  return written;
}

std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension) {
  std::filesystem::path out = path;
  out.replace_extension(std::string(extension));
  return out;
}

Result<void> create_dir_all(const std::filesystem::path& path) {
  if (path.empty()) return os_error(ENOENT);
  // Like mkdir -p: try the folder itself first, make the parents only when
  // they are missing, and accept a folder that exists (or appears meanwhile).
  std::filesystem::path p = path;
  while (!p.empty() && p.filename().empty() && p != p.root_path()) p = p.parent_path();
  if (::mkdir(p.c_str(), 0777) == 0) return {};
  int err = errno;
  struct stat st;
  if (err == ENOENT && p.has_parent_path() && p.parent_path() != p) {
    VM_TRY(create_dir_all(p.parent_path()));
    if (::mkdir(p.c_str(), 0777) == 0) return {};
    err = errno;
  }
  if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  return os_error(err);
}

}  // namespace vessmark
