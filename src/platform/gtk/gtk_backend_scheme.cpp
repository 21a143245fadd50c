// The GTK backend's web context and what it serves: the application's
// scheme (local pages through the host, the site's client files on its
// client host), and the web-process extension that redirects the site's
// requests for those files there.
#include <libsoup/soup.h>

#include <cstdio>
#include <filesystem>

#include "base/executable_path.h"
#include "platform/gtk/download_files.h"
#include "platform/gtk/local_access.h"
#include "platform/gtk/gtk_backend_impl.h"

namespace vessmark::platform::gtk {

using Impl = GtkBackend::Impl;

namespace {

// The name of the message that carries a new client file set to every web process; its parameters
// have the same (ssas) shape as in the extensions' initialization data.
constexpr const char* kClientFilesMessage = "vessmark.client-files";

// A missing executable path is not an error here: the folder next to the program is then just left
// out of the candidates.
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

// Finishes a scheme request with a complete in-memory body; a status libsoup has no phrase for
// gets an empty one. A Content-Type header also becomes the response's content type, and every
// header, that one included, goes into the header set.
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

// One request of the application's scheme, answered on a worker thread (a
// store lookup decompresses the file) and finished back on the loop thread.
struct SchemeJob {
  WebKitURISchemeRequest* request = nullptr;  // held
  framework::BackendHost* host = nullptr;
  std::string label;
  std::string method;
  std::string uri;
  // Client files: the listed path and the site URL the page asked for.
  std::optional<std::string> client_path;
  std::string site_url;
  framework::SiteFileAnswerer answer;
  bool client = false;

  // Stays 404 unless an answer sets it, so a request that no answer accepts reaches the page as
  // not found.
  int status = 404;
  std::vector<std::pair<std::string, std::string>> headers;
  ByteBuffer body;

  ~SchemeJob() { g_clear_object(&request); }
};

const std::pair<std::string, std::string> kAnyOrigin{"Access-Control-Allow-Origin", "*"};

// A non-GET method or a path outside the listed set stays 404 with only the any-origin header. A
// set answerer decides alone and may decline with no response; otherwise the file comes from the
// host's local store, whose non-200 status is passed on without its headers or body.
void answer_client_file(SchemeJob& job) {
  job.headers = {kAnyOrigin};
  if (job.method != "GET" || !job.client_path) return;
  if (job.answer) {
    std::optional<framework::LocalResponse> answered =
        job.answer(framework::SiteFileRequest{job.label, job.method, job.site_url});
    if (!answered) return;
    // The page asked another origin; its scripts may read the file too.
    job.status = answered->status;
    job.headers = std::move(answered->headers);
    job.headers.push_back(kAnyOrigin);
    job.body = std::move(answered->body);
    return;
  }
  // The store holds the client's files under "client" + their site path.
  std::string store_url = local_pages_origin() + "/client" + *job.client_path;
  framework::LocalResponse found = job.host->on_local_request(job.label, store_url);
  if (found.status != 200) {
    job.status = found.status;
    return;
  }
  std::string type = "application/octet-stream";
  for (const auto& [name, value] : found.headers)
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) type = value;
  // A found file takes only its content type from the store, octet-stream when none, and is marked
  // cacheable for a year and not to be sniffed.
  job.status = 200;
  job.headers = {{"Content-Type", type},
                 {"Cache-Control", "public, max-age=31536000, immutable"},
                 {"X-Content-Type-Options", "nosniff"},
                 kAnyOrigin};
  job.body = std::move(found.body);
}

// Runs on a GLib worker thread, so slow host lookups do not stall the loop; it only fills the job,
// and the answer reaches WebKit in finish_answered.
void answer_on_worker(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<SchemeJob*>(data);
  if (job->client) {
    answer_client_file(*job);
  } else {
    framework::LocalResponse response = job->host->on_local_request(job->label, job->uri);
    job->status = response.status;
    job->headers = std::move(response.headers);
    // Kept by no cache: the engine would hand a file the shell page loaded
    // to the next document of the process without asking again.
    job->headers.emplace_back("Cache-Control", "no-store");
    job->body = std::move(response.body);
  }
  g_task_return_boolean(task, TRUE);
}

// Runs in the main context of the thread that made the task, the loop thread; the job stays owned
// by the task and is freed with it, which also drops its reference to the request.
void finish_answered(GObject*, GAsyncResult* result, gpointer) {
  auto* job = static_cast<SchemeJob*>(g_task_get_task_data(G_TASK(result)));
  finish(job->request, job->status, job->headers, std::move(job->body));
}

void answer_off_loop(std::unique_ptr<SchemeJob> job) {
  GTask* task = g_task_new(nullptr, nullptr, &finish_answered, nullptr);
  g_task_set_task_data(task, job.release(), [](gpointer p) { delete static_cast<SchemeJob*>(p); });
  g_task_run_in_thread(task, &answer_on_worker);
  g_object_unref(task);
}

constexpr std::string_view kNotForThisDocument = "not a file for this document";

// The label is empty when the request has no view or the view has no record; with no host yet the
// answer is 503 at once.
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
  auto job = std::make_unique<SchemeJob>();
  job->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  job->host = self->host;
  job->label = label;
  std::string client_origin = std::string(kScheme) + "://" + std::string(kClientHost);
  // Client-host requests are served whatever document asks; the path lookup and the copy of the
  // answerer are taken under the lock, so the worker never reads the shared set.
  if (origin_of(uri) == client_origin) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    job->client = true;
    job->method = method != nullptr ? method : "";
    std::lock_guard lock(self->scheme.client_mutex);
    job->client_path = client_host_path(uri, self->scheme.client_files, kScheme);
    job->answer = self->scheme.client_answer;
    // Back to the URL the page asked for: the site origin, the path and the
    // query that the redirect kept.
    std::string_view rest = std::string_view(uri).substr(client_origin.size());
    // For a client origin O and the URI O/js/a.js?v=1#top, rest becomes /js/a.js?v=1, and the site
    // URL is the site origin followed by it; the fragment is dropped.
    rest = rest.substr(0, rest.find('#'));
    job->site_url = self->scheme.client_files.site_origin + std::string(rest);
  } else {
    // The local origin answers the application's own documents only.
    const std::string local_origin = local_pages_origin();
    // Any other URL of the scheme is refused with 403 unless the requesting webview is known and
    // local_request_allowed accepts it for the document shown and its last allowed top-level
    // target.
    if (rec == nullptr || !local_request_allowed(local_origin, uri, document_uri(*rec), rec->allowed_target)) {
      std::string text(kNotForThisDocument);
      finish(request, 403, {{"Content-Type", "text/plain"}}, ByteBuffer(text.begin(), text.end()));
      return;
    }
  }
  job->uri = std::move(uri);
  answer_off_loop(std::move(job));
}

// Each new web process gets the extension folder, when one is found, and a (client files, gate
// socket name) tuple; the name is empty when the gate did not open, and ensure_context opens it
// before connecting this signal.
void on_initialize_extensions(WebKitWebContext* ctx, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  std::string dir = find_web_extension_dir(self->options.web_extension_dir).value_or("");
  if (!dir.empty()) webkit_web_context_set_web_extensions_directory(ctx, dir.c_str());
  std::lock_guard lock(self->scheme.client_mutex);
  GVariant* files = client_files_variant(self->scheme.client_files);
  webkit_web_context_set_web_extensions_initialization_user_data(
      ctx, g_variant_new("(@(ssas)s)", files, self->gate.name.c_str()));
}

// ---- downloads: never over a file that is there (download_files.h) ----

constexpr const char* kDownloadKey = "vessmark-download";

// Per-download state, attached to the WebKitDownload and freed with it: a download lands first in
// a staging folder of its own and is moved into the target folder only when it finishes without
// failure.
struct DownloadRec {
  std::filesystem::path folder;
  std::filesystem::path staging;  // empty until the destination is decided
  std::string name;
  bool failed = false;
};

DownloadRec& download_rec(WebKitDownload* download) {
  return *static_cast<DownloadRec*>(g_object_get_data(G_OBJECT(download), kDownloadKey));
}

// The suggested name is made safe first. If no staging folder can be made, the download is
// cancelled and marked failed; in both cases TRUE tells WebKit the destination was handled here.
gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
  DownloadRec& rec = download_rec(download);
  rec.name = safe_download_name(suggested != nullptr ? suggested : "");
  auto staging = make_staging_folder(rec.folder);
  if (!staging.ok()) {
    std::fprintf(stderr, "Could not save the download %s in %s: %s\n", rec.name.c_str(), rec.folder.c_str(),
                 staging.error().message().c_str());
    rec.failed = true;
    webkit_download_cancel(download);
    return TRUE;
  }
  rec.staging = std::move(staging).value();
  // The staging folder is the download's own: nothing else is in it.
  webkit_download_set_allow_overwrite(download, TRUE);
  std::string staged = (rec.staging / rec.name).string();
  gchar* uri = g_filename_to_uri(staged.c_str(), nullptr, nullptr);
  webkit_download_set_destination(download, uri != nullptr ? uri : staged.c_str());
  g_free(uri);
  return TRUE;
}

void on_download_failed(WebKitDownload* download, GError*, gpointer) { download_rec(download).failed = true; }

void on_download_finished(WebKitDownload* download, gpointer) {
  DownloadRec& rec = download_rec(download);
  // An empty staging path means no destination was decided, or this already ran, so there is
  // nothing to publish or remove. A failed download is not published, but its staging folder is
  // discarded all the same.
  if (rec.staging.empty()) return;
  if (!rec.failed) {
    auto saved = publish_download(rec.staging / rec.name, rec.folder, rec.name);
    if (!saved.ok())
      std::fprintf(stderr, "Could not save the download %s in %s: %s\n", rec.name.c_str(), rec.folder.c_str(),
                   saved.error().message().c_str());
  }
  discard_staging(rec.staging);
  rec.staging.clear();
}

// The target folder is worked out when the download starts, from the user's download directory and
// home folder; webview_download_started is then given the view that started it.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self_ptr) {
  auto* rec = new DownloadRec();
  rec->folder = download_folder(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir());
  g_object_set_data_full(G_OBJECT(download), kDownloadKey, rec,
                         [](gpointer p) { delete static_cast<DownloadRec*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(&on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(&on_download_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(&on_download_finished), nullptr);
  webview_download_started(*static_cast<Impl*>(self_ptr), webkit_download_get_web_view(download));
}

}  // namespace

// A configured folder is the only candidate, with no fallback; otherwise the candidates are tried
// in order and the first existing directory wins. The error lists every folder tried.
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

// The order is: the extension folder next to the running program, then an install folder and a
// build folder, each only when the build defines it.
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

// Later calls return at once. Website data and cache live in a folder named after the application
// under the user's data and cache directories, and cookies are kept there in SQLite.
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
  // The scheme counts as a secure origin and may take part in CORS, which the any-origin header of
  // client files relies on.
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kScheme).c_str());

  // Each trusted certificate is accepted for its own host only; one that cannot be read is logged
  // and skipped.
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

  // Opened before the signal below is connected, so that web processes find the socket name in
  // their initialization data; a failure is only logged.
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

// An empty SiteFiles clears both the client file set and the answerer.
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
  // Running web processes hear of the new set from the loop thread; before the loop runs, only
  // processes started later get it, through their initialization data.
  if (impl->loop.running) {
    impl->loop.push([impl] { impl->scheme.send_client_files(); });
  }
}

std::string GtkBackend::local_origin() const { return local_pages_origin(); }

}  // namespace vessmark::platform::gtk
