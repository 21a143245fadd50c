#pragma once
// A headless page's reply as the text a page would show of it.
#include <string>

#include "platform/headless/headless_backend.h"

namespace vessmark::testing {

// A text reply as it is, any other value as its JSON text.
inline std::string reply_text(const platform::headless::PageReply& reply) {
  return reply.value.is_string() ? reply.value.get<std::string>() : reply.value.dump();
}

}  // namespace vessmark::testing
