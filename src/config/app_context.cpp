/*
 * Builds the application context from the embedded store and runs that build on a separate thread
 * with a chosen stack size. spawn_context_thread starts run_job on a ThreadJob held on the
 * caller's stack and joins it. It turns a thrown exception or a missing result into an error,
 * which context_or_exit prints before ending the process.
 */
#include "config/app_context.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "base/os_error.h"

namespace vessmark::config {
namespace {

// Shared between the caller and the context thread; the caller reads result and panicked only
// after pthread_join returns, so no locking is needed.
struct ThreadJob {
  std::function<AppContext()> body;
  std::optional<AppContext> result;
  bool panicked = false;
};

void* run_job(void* raw) {
  auto* job = static_cast<ThreadJob*>(raw);
  pthread_setname_np(pthread_self(), std::string(CONTEXT_THREAD_NAME).c_str());
  try {
    job->result.emplace(job->body());
  } catch (...) {
    job->panicked = true;
  }
  return nullptr;
}

}  // namespace

AppContext build_app_context(const EmbeddedAssetTable& store) {
  AppContext context;
  context.config = built_in_config();
  context.assets = std::make_shared<const EmbeddedAssetTable>(store);
  context.default_window_icon = default_window_icon(store);
  context.package_info = package_info();
  // Built from literals only: a failure here is a programming error.
  context.authority = build_command_authority(SITE_ORIGIN).value();
  return context;
}

AppContext create_app_context(const EmbeddedAssetTable& store) { return build_app_context(store); }

Result<AppContext> spawn_context_thread(std::function<AppContext()> body, std::size_t stack_bytes) {
  ThreadJob job{std::move(body), std::nullopt, false};
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, run_job, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return make_error(std::string(CONTEXT_THREAD_START_FAILED) + ": " + os_error_text(rc));
  // Joining before returning keeps job, and anything body captured by reference, alive for the
  // whole run of the thread.
  pthread_join(thread, nullptr);
  if (job.panicked || !job.result) return make_error(std::string(CONTEXT_THREAD_PANICKED));
  return std::move(*job.result);
}

AppContext create_app_context_or_exit(const EmbeddedAssetTable& store) {
  // The store is captured by reference; this holds because spawn_context_thread joins the thread
  // before it returns.
  return context_or_exit(spawn_context_thread([&store] { return create_app_context(store); }));
}

AppContext context_or_exit(Result<AppContext> context) {
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().message().c_str());
    std::fflush(stderr);
    // _Exit skips atexit handlers and stream flushing, which is why stderr is flushed just before
    // it.
    std::_Exit(CONTEXT_EXIT_CODE);
  }
  return std::move(context).value();
}

}  // namespace vessmark::config
