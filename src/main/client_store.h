#pragma once
// The client files of the embedded store, read by their exact key.
#include <memory>

#include "config/embedded_assets.h"
#include "main/client_files.h"

namespace vessmark::desktop {

// Keys are the store's paths without their leading "/" ("client/manifest.json");
// the MIME type is the one the store's lookup gives that path.
ClientFileStore embedded_client_store(std::shared_ptr<const config::EmbeddedAssetTable> store);

}  // namespace vessmark::desktop
