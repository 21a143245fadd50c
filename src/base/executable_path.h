#pragma once
// The path of the running program, for files shipped beside it:
//   VM_TRY_ASSIGN(auto exe, current_executable_path());
//   auto beside = exe.parent_path() / "helper";
// On Linux it is the target of /proc/self/exe: absolute, symbolic links
// resolved. An error (no /proc, program file deleted) carries the system's text.
#include <filesystem>

#include "base/result.h"

namespace vessmark {

Result<std::filesystem::path> current_executable_path();

}  // namespace vessmark
