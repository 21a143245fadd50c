#pragma once
// The toast document of a notification: one line of XML whose activation
// launches the notification's deep link. Portable text: a platform whose
// notifications take such a document hands it over as it is.
#include <string>
#include <string_view>

#include "url/url.h"

namespace vessmark::social {

// The link as the URL parser serializes it, with "&", '"', "<" and ">"
// replaced by their XML entities, in that order (apostrophes stay).
std::string toast_launch_value(const url::Url& link);

// The document with `launch` (already escaped) and the body text, which
// needs no escaping.
std::string toast_document(std::string_view launch, std::string_view body);

}  // namespace vessmark::social
