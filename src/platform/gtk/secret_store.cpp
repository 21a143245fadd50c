/*
 * Stores, reads and deletes one text secret per (service, user) pair through libsecret's
 * synchronous calls under a single schema. failed() maps every GError to a SecretFailure and frees
 * it, and no_entry() covers lookups and deletes that matched nothing.
 */
#include "secret_store.h"

#include <libsecret/secret.h>

namespace vessmark::platform::gtk {
namespace {

const SecretSchema* schema() {
  // Built once and shared by every call. The entry with a null name ends the attribute list.
  static const SecretSchema s = {
      "app.vessmark.desktop.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Takes ownership of error and frees it. D-Bus and I/O errors map to kUnreachable, a missing
// object maps to kNoEntry, and any other error maps to kPlatform.
SecretOutcome failed(GError* error) {
  SecretOutcome out;
  out.detail = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  if (error != nullptr && (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR)) {
    out.failure = SecretFailure::kUnreachable;
  } else if (error != nullptr && error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT) {
    out.failure = SecretFailure::kNoEntry;
  } else {
    out.failure = SecretFailure::kPlatform;
  }
  if (error != nullptr) g_error_free(error);
  return out;
}

SecretOutcome no_entry() {
  SecretOutcome out;
  out.failure = SecretFailure::kNoEntry;
  return out;
}

}  // namespace

// For example, service "mail" and user "me" give "me (mail)".
std::string secret_label(const std::string& service, const std::string& user) {
  return user + " (" + service + ")";
}

SecretOutcome secret_get(const std::string& service, const std::string& user) {
  GError* error = nullptr;
  // The binary form, so that a secret that is not text is told apart from
  // one that is missing.
  SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", service.c_str(),
                                                         "user", user.c_str(), nullptr);
  if (error != nullptr) return failed(error);
  // A lookup without an error that returns no value means nothing is stored under the pair.
  if (value == nullptr) return no_entry();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  SecretOutcome out;
  // Stored bytes that fail UTF-8 validation give kNotText rather than a truncated or garbled
  // value.
  if (!g_utf8_validate(bytes, static_cast<gssize>(length), nullptr)) {
    out.failure = SecretFailure::kNotText;
  } else {
    out.ok = true;
    out.value.assign(bytes, length);
  }
  secret_value_unref(value);
  return out;
}

SecretOutcome secret_set(const std::string& service, const std::string& user, const std::string& text) {
  GError* error = nullptr;
  std::string label = secret_label(service, user);
  // Stored by length, so that the whole text is kept whatever bytes it has.
  SecretValue* value = secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain");
  // New entries go to the default collection; the attributes identify the entry, and the label is
  // only shown to the user.
  gboolean stored = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                                      nullptr, &error, "service", service.c_str(), "user",
                                                      user.c_str(), nullptr);
  secret_value_unref(value);
  if (error != nullptr) return failed(error);
  SecretOutcome out;
  out.ok = stored != FALSE;
  if (!out.ok) out.detail = "the secret was not stored";
  return out;
}

SecretOutcome secret_delete(const std::string& service, const std::string& user) {
  GError* error = nullptr;
  gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "user",
                                                user.c_str(), nullptr);
  if (error != nullptr) return failed(error);
  // No error together with FALSE means no item matched the pair.
  if (!removed) return no_entry();
  SecretOutcome out;
  out.ok = true;
  return out;
}

}  // namespace vessmark::platform::gtk
