#pragma once
// Calling documents as the framework hands them to the grants.
#include <string>
#include <string_view>

#include "framework/context.h"

namespace vessmark::config {

inline framework::CallingDocument local_document() { return {true, "vessmark://localhost/index.html"}; }
inline framework::CallingDocument remote(std::string_view url) { return {false, std::string(url)}; }

}  // namespace vessmark::config
