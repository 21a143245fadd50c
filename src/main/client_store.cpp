/*
 * Adapts the embedded asset table to ClientFileStore: both callbacks share the table through the
 * captured pointer and turn a key such as "client/manifest.json" into the table path
 * "/client/manifest.json".
 */
#include "main/client_store.h"

#include <string>

#include "config/mime.h"

namespace vessmark::desktop {

ClientFileStore embedded_client_store(std::shared_ptr<const config::EmbeddedAssetTable> store) {
  ClientFileStore client;
  client.holds = [store](std::string_view key) { return store->contains("/" + std::string(key)); };
  client.lookup = [store](std::string_view key) -> std::optional<StoredFile> {
    std::string path = "/" + std::string(key);
    auto bytes = store->get(path);
    if (!bytes) return std::nullopt;
    // The MIME type is worked out from the bytes and the path together.
    std::string mime(config::mime_type_for(*bytes, path));
    return StoredFile{std::move(*bytes), std::move(mime)};
  };
  return client;
}

}  // namespace vessmark::desktop
