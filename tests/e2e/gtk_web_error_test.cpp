/*
 * Checks web_error_status, which maps an error's domain and code to the framework's navigation
 * statuses. Cancellation in the network, policy and GIO domains becomes kOperationCanceled. Both
 * resolver failures count as an unresolved host name. A domain the function does not know gives
 * kUnknown.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "framework/types.h"
#include "platform/gtk/gtk_backend.h"

namespace vessmark::platform::gtk {
namespace {

namespace we = framework::web_error;

// A GError domain and code, with the status expected for them.
struct Case {
  GQuark domain;
  int code;
  int status;
};

TEST(GtkWebErrorStatus, EngineAndNetworkErrorsMapToNavigationStatuses) {
  const Case cases[] = {
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, we::kOperationCanceled},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, we::kUnexpectedError},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, we::kOperationCanceled},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, we::kUnexpectedError},
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, we::kOperationCanceled},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, we::kCannotConnect},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, we::kTimeout},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, we::kServerUnreachable},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, we::kConnectionReset},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, we::kHostNameNotResolved},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, we::kHostNameNotResolved},
      {G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, we::kCertificateIsInvalid},
      {g_quark_from_static_string("some-other-domain"), 7, we::kUnknown},
  };
  for (const auto& c : cases) {
    // The function takes the domain's registered name rather than the quark, so each quark is
    // turned into its string first. A failure prints domain and code.
    EXPECT_EQ(web_error_status(g_quark_to_string(c.domain), c.code), c.status)
        << g_quark_to_string(c.domain) << " " << c.code;
  }
}

}  // namespace
}  // namespace vessmark::platform::gtk
