/*
 * Supplies the readable type name and the fatal exit that StateRegistry::get uses when a type was
 * never registered.
 */
#include "framework/state.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>

namespace vessmark::framework {

std::string demangled_type_name(const std::type_info& type) {
  int status = 0;
  // The result is malloc-allocated; status 0 means success, and otherwise the raw type.name() is
  // used.
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string result = (status == 0 && name) ? name : type.name();
  // free(nullptr) does nothing, so this covers both outcomes.
  std::free(name);
  return result;
}

void fatal_missing_state(const std::type_info& type) {
  std::fprintf(stderr, "state not managed: %s (register it before it is used)\n",
               demangled_type_name(type).c_str());
  // Flushed explicitly because abort does not flush stdio streams.
  std::fflush(stderr);
  std::abort();
}

}  // namespace vessmark::framework
