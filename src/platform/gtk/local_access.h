#pragma once
// Which documents the local origin answers. Only the application's own pages
// may load local files: a request is answered when the webview that sent it
// shows a document of the local origin (its subresources), or when it is the
// very document that the webview's navigation policy let the webview go to.
// A site page, a frame inside one or a download window gets nothing, whatever
// it asks for (fetch, image, script, frame).
#include <string_view>

namespace vessmark::platform::gtk {

// Whether `url` is of `origin` itself (not a blob: wrapping it): the origin,
// then the end, "/", "?" or "#".
bool on_origin(std::string_view url, std::string_view origin);

// Whether a request for `request` on `origin` is answered for a webview that
// shows `document` and was last allowed to navigate to `allowed_target`
// (empty: none). Fragments are not compared.
bool local_request_allowed(std::string_view origin, std::string_view request, std::string_view document,
                           std::string_view allowed_target);

}  // namespace vessmark::platform::gtk
