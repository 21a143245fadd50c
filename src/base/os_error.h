#pragma once
// Text of a failed operating-system call, as users and pages see it:
// the system's message for the code, " (os error ", the code, ")".
//
//   if (::mkdir(path, 0700) != 0) return last_os_error();   // uses errno
//   return os_error(ENOENT);  // "No such file or directory (os error 2)"
#include <string>
#include <string_view>

#include "base/result.h"

namespace vessmark {

// What a per-user folder that cannot be resolved answers.
inline constexpr std::string_view kUnknownPath = "unknown path";

std::string os_error_text(int code);
Error os_error(int code);
// os_error(errno), read at the call.
Error last_os_error();
Error unknown_path_error();

}  // namespace vessmark
