#include "base/os_error.h"

#include <cerrno>
#include <cstring>

namespace vessmark {

std::string os_error_text(int code) {
  char buf[256];
  buf[0] = '\0';
  // GNU strerror_r may return a static string instead of filling buf.
  const char* message = ::strerror_r(code, buf, sizeof buf);
  return std::string(message ? message : buf) + " (os error " + std::to_string(code) + ")";
}

Error os_error(int code) { return Error(os_error_text(code)); }

Error last_os_error() { return os_error(errno); }

Error unknown_path_error() { return Error(std::string(kUnknownPath)); }

}  // namespace vessmark
