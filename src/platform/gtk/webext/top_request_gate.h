#pragma once
// The web-process side of the top frame's request decisions (top_request.h).
#include <webkit2/webkit-web-extension.h>

#include <string>

namespace vessmark::platform::gtk::webext {

// The abstract socket name of the main process's gate; empty: no gate, every
// request is sent.
void set_top_request_gate(std::string name);

// Whether `request`, about to be sent by `page`, may leave. Asks the main
// process, and waits for it, only for the top frame's requests to the
// network; when the gate cannot be reached or does not answer, such a
// request may not leave either.
bool top_request_may_leave(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected);

}  // namespace vessmark::platform::gtk::webext
