#pragma once
// The extension's part of the command channel and of the page scripts' sets;
// see webext_protocol.h.
#include <webkit2/webkit-web-extension.h>

namespace vessmark::platform::gtk::webext {

// Connects to the extension's pages and to the script worlds; once, at start.
void start_page_channel(WebKitWebExtension* extension);

}  // namespace vessmark::platform::gtk::webext
