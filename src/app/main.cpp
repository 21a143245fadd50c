// The desktop application on GTK and WebKitGTK.
#include <string>
#include <string_view>
#include <vector>

#include "app/desktop_subsystems.h"
#include "base/executable_path.h"

#include "config/built_in_config.h"
#include "main/desktop_main.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/notification_relay.h"

int main(int argc, char** argv) {
  // The process that shows this program's notifications (started by it).
  if (argc >= 2 && std::string_view(argv[1]) == vessmark::platform::gtk::kNotificationRelayFlag)
    return vessmark::platform::gtk::run_notification_relay(argc, argv);
  std::vector<std::string> args(argv, argv + argc);
  vessmark::desktop::DesktopMainOptions options;
  options.make_backend = [] {
    vessmark::platform::gtk::GtkBackendOptions gtk;
    gtk.ipc_origins = {vessmark::platform::gtk::local_pages_origin(), std::string(vessmark::config::SITE_ORIGIN)};
    gtk.desktop_entry = std::string(vessmark::config::APP_IDENTIFIER);
    if (auto program = vessmark::current_executable_path(); program.ok())
      gtk.notification_relay_program = program->string();
#ifdef VESSMARK_TRUSTED_SITE_CERTIFICATE
    // Test builds against a stand-in site on loopback trust its one certificate.
    gtk.trusted_certificates.push_back({VESSMARK_TRUSTED_SITE_HOST, VESSMARK_TRUSTED_SITE_CERTIFICATE});
#endif
    return std::make_unique<vessmark::platform::gtk::GtkBackend>(std::move(gtk));
  };
  options.add_subsystems = vessmark::app::add_desktop_subsystems;
  return vessmark::desktop::desktop_main(args, options);
}
