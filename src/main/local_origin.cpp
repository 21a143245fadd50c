/*
 * Returns the application's own page scheme as a view of a literal.
 */
#include "main/local_origin.h"

namespace vessmark::desktop {

std::string_view local_page_scheme() { return "vessmark"; }

}  // namespace vessmark::desktop
