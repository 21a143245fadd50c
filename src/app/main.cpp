// The desktop application on GTK and WebKitGTK.
#include <string>
#include <vector>

#include "config/built_in_config.h"
#include "launcher/mod/install.h"
#include "main/desktop_main.h"
#include "platform/gtk/gtk_backend.h"
#include "social/wiring.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  vessmark::desktop::DesktopMainOptions options;
  options.make_backend = [] {
    vessmark::platform::gtk::GtkBackendOptions gtk;
    gtk.ipc_origins = {"vessmark://localhost", std::string(vessmark::config::SITE_ORIGIN)};
    gtk.desktop_entry = std::string(vessmark::config::APP_IDENTIFIER);
#ifdef VESSMARK_TRUSTED_SITE_CERTIFICATE
    // Test builds against a stand-in site on loopback trust its one certificate.
    gtk.trusted_certificates.push_back({VESSMARK_TRUSTED_SITE_HOST, VESSMARK_TRUSTED_SITE_CERTIFICATE});
#endif
    return std::make_unique<vessmark::platform::gtk::GtkBackend>(std::move(gtk));
  };
  options.add_subsystems = [](vessmark::desktop::ShellWiring& wiring, vessmark::desktop::CommandTable& commands) {
    vessmark::launcher::install_launcher(wiring, commands);
    vessmark::social::add_social(wiring, commands);
  };
  return vessmark::desktop::desktop_main(args, options);
}
