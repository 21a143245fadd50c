#pragma once
// Reading and writing raw descriptors, retried on EINTR, failures as OS text.
#include <cstddef>
#include <string_view>

#include "base/result.h"

namespace vessmark {

// Writes every byte of `bytes` to `fd`.
Result<void> write_all_fd(int fd, std::string_view bytes);

// Reads what is available, up to `size` bytes; 0 at end of input.
Result<std::size_t> read_some_fd(int fd, char* buf, std::size_t size);

}  // namespace vessmark
