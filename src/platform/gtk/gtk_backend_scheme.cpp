// The GTK backend's web context and what it serves: the application's
// scheme (local pages through the host, the site's client files on its
// client host), and the web-process extension that redirects the site's
// requests for those files there.
#include <libsoup/soup.h>

#include <cstdio>
#include <filesystem>

#include "base/executable_path.h"
#include "platform/gtk/gtk_backend_impl.h"

namespace vessmark::platform::gtk {

using Impl = GtkBackend::Impl;

namespace {

constexpr const char* kClientFilesMessage = "vessmark.client-files";

std::vector<std::filesystem::path> extension_folders_here() {
  std::optional<std::filesystem::path> program;
  if (auto found = current_executable_path(); found.ok()) program = std::move(found).value();
  return web_extension_folders(program);
}

GVariant* client_files_variant(const ClientFileSet& files) {
  GVariantBuilder paths;
  g_variant_builder_init(&paths, G_VARIANT_TYPE("as"));
  for (const auto& p : files.paths) g_variant_builder_add(&paths, "s", p.c_str());
  return g_variant_new("(ssas)", std::string(kScheme).c_str(), files.site_origin.c_str(), &paths);
}

std::string origin_of(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url.substr(0, url.find(':')));
  auto path = url.find_first_of("/?#", scheme_end + 3);
  return std::string(url.substr(0, path));
}

void finish(WebKitURISchemeRequest* request, int status, const std::vector<std::pair<std::string, std::string>>& headers,
            ByteBuffer body) {
  gsize size = body.size();
  // GLib takes the body's buffer as it is: it lives on inside the GBytes.
  auto* owned = new ByteBuffer(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer buffer) { delete static_cast<ByteBuffer*>(buffer); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  const char* phrase = soup_status_get_phrase(static_cast<guint>(status));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), phrase != nullptr ? phrase : "");
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
    soup_message_headers_append(h, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, h);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void serve_client_file(Impl& impl, WebKitURISchemeRequest* request, const std::string& label, const std::string& uri) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  std::optional<std::string> path;
  {
    std::lock_guard lock(impl.scheme.client_mutex);
    path = client_host_path(uri, impl.scheme.client_files, kScheme);
  }
  if (method == nullptr || std::string_view(method) != "GET" || !path) {
    finish(request, 404, {{"Access-Control-Allow-Origin", "*"}}, {});
    return;
  }
  framework::SiteFileAnswerer answer;
  std::string site_url;
  {
    std::lock_guard lock(impl.scheme.client_mutex);
    answer = impl.scheme.client_answer;
    // Back to the URL the page asked for: the site origin, the path and the
    // query that the redirect kept.
    std::string client_origin = std::string(kScheme) + "://" + std::string(kClientHost);
    std::string_view rest = std::string_view(uri).substr(client_origin.size());
    rest = rest.substr(0, rest.find('#'));
    site_url = impl.scheme.client_files.site_origin + std::string(rest);
  }
  if (answer) {
    std::optional<framework::LocalResponse> answered = answer(framework::SiteFileRequest{label, method, site_url});
    if (!answered) {
      finish(request, 404, {{"Access-Control-Allow-Origin", "*"}}, {});
      return;
    }
    // The page asked another origin; its scripts may read the file too.
    answered->headers.emplace_back("Access-Control-Allow-Origin", "*");
    finish(request, answered->status, answered->headers, std::move(answered->body));
    return;
  }
  // The store holds the client's files under "client" + their site path.
  std::string store_url = std::string(kScheme) + "://" + std::string(kLocalHost) + "/client" + *path;
  framework::LocalResponse found = impl.host->on_local_request(label, store_url);
  std::string type = "application/octet-stream";
  for (const auto& [name, value] : found.headers)
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) type = value;
  if (found.status != 200) {
    finish(request, found.status, {{"Access-Control-Allow-Origin", "*"}}, {});
    return;
  }
  finish(request, 200,
         {{"Content-Type", type},
          {"Cache-Control", "public, max-age=31536000, immutable"},
          {"X-Content-Type-Options", "nosniff"},
          {"Access-Control-Allow-Origin", "*"}},
         std::move(found.body));
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  WebviewRec* rec = view != nullptr ? self->webviews.of(view) : nullptr;
  std::string label = rec != nullptr ? rec->label : std::string();
  if (self->host == nullptr) {
    finish(request, 503, {}, {});
    return;
  }
  std::string client_origin = std::string(kScheme) + "://" + std::string(kClientHost);
  if (origin_of(uri) == client_origin) {
    serve_client_file(*self, request, label, uri);
    return;
  }
  framework::LocalResponse response = self->host->on_local_request(label, uri);
  finish(request, response.status, response.headers, std::move(response.body));
}

void on_initialize_extensions(WebKitWebContext* ctx, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  std::string dir = find_web_extension_dir(self->options.web_extension_dir).value_or("");
  if (!dir.empty()) webkit_web_context_set_web_extensions_directory(ctx, dir.c_str());
  std::lock_guard lock(self->scheme.client_mutex);
  GVariant* files = client_files_variant(self->scheme.client_files);
  webkit_web_context_set_web_extensions_initialization_user_data(
      ctx, g_variant_new("(@(ssas)s)", files, self->gate.name.c_str()));
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self_ptr) {
  webview_download_started(*static_cast<Impl*>(self_ptr), webkit_download_get_web_view(download));
}

}  // namespace

Result<std::string> find_web_extension_dir(const std::string& configured) {
  std::vector<std::filesystem::path> folders;
  if (!configured.empty())
    folders.emplace_back(configured);
  else
    folders = extension_folders_here();
  std::string looked;
  for (const auto& folder : folders) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return folder.string();
    looked += (looked.empty() ? "" : ", ") + folder.string();
  }
  return make_error("The web-process extension was not found (looked in " + looked + ")");
}

std::vector<std::filesystem::path> web_extension_folders(const std::optional<std::filesystem::path>& program) {
  std::vector<std::filesystem::path> out;
  if (program && program->has_parent_path()) out.push_back(program->parent_path() / kWebExtensionFolder);
#ifdef VESSMARK_WEB_EXTENSION_INSTALL_DIR
  out.emplace_back(VESSMARK_WEB_EXTENSION_INSTALL_DIR);
#endif
#ifdef VESSMARK_WEB_EXTENSION_BUILD_DIR
  out.emplace_back(VESSMARK_WEB_EXTENSION_BUILD_DIR);
#endif
  return out;
}

void LocalScheme::ensure_context(Impl& impl) {
  if (context != nullptr) return;
  std::string data_dir = std::string(g_get_user_data_dir()) + "/" + impl.options.app_name + "/webkit";
  std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + impl.options.app_name + "/webkit";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(),
                                                                   nullptr);
  context = webkit_web_context_new_with_website_data_manager(data);
  std::string cookies = data_dir + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                               cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_object_unref(data);

  webkit_web_context_register_uri_scheme(context, std::string(kScheme).c_str(), &on_scheme_request, &impl,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kScheme).c_str());

  for (const auto& trusted : impl.options.trusted_certificates) {
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(trusted.pem_file.c_str(), &error);
    if (certificate == nullptr) {
      std::fprintf(stderr, "Could not read the certificate %s: %s\n", trusted.pem_file.c_str(),
                   error != nullptr ? error->message : "unknown error");
      if (error != nullptr) g_error_free(error);
      continue;
    }
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, trusted.host.c_str());
    g_object_unref(certificate);
  }

  if (!impl.gate.open(impl)) std::fprintf(stderr, "Could not open the gate of the top frame's requests\n");
  g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(&on_initialize_extensions), &impl);
  g_signal_connect(context, "download-started", G_CALLBACK(&on_download_started), &impl);
}

void LocalScheme::send_client_files() {
  if (context == nullptr) return;
  GVariant* params = nullptr;
  {
    std::lock_guard lock(client_mutex);
    params = client_files_variant(client_files);
  }
  webkit_web_context_send_message_to_all_extensions(context, webkit_user_message_new(kClientFilesMessage, params));
}

void GtkBackend::serve_site_files(framework::SiteFiles files) {
  ClientFileSet client;
  if (!files.empty()) {
    client.site_origin = files.origin;
    client.paths = files.paths;
  }
  {
    std::lock_guard lock(impl_->scheme.client_mutex);
    impl_->scheme.client_answer = client.empty() ? framework::SiteFileAnswerer() : std::move(files.answer);
  }
  set_client_files(std::move(client));
}

void GtkBackend::set_client_files(ClientFileSet files) {
  {
    std::lock_guard lock(impl_->scheme.client_mutex);
    impl_->scheme.client_files = std::move(files);
  }
  Impl* impl = impl_.get();
  if (impl->loop.running) {
    impl->loop.push([impl] { impl->scheme.send_client_files(); });
  }
}

std::string GtkBackend::local_origin() const { return std::string(kScheme) + "://" + std::string(kLocalHost); }

}  // namespace vessmark::platform::gtk
