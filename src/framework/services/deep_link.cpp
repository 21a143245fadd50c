/*
 * Finds deep links in command lines. The configured schemes are read at build, the start's own
 * command line seeds the current link, and a later command line with a link replaces it and
 * notifies listeners. A mutex guards the current links, while schemes_ is written only in
 * on_build.
 */
#include "framework/services/deep_link.h"

#include <algorithm>

namespace vessmark::framework::services {

namespace {

// Only ASCII letters change, so the bytes of multi-byte UTF-8 characters pass through untouched.
std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

std::vector<std::string> configured_schemes(const OrderedJson& service_config) {
  std::vector<std::string> out;
  if (!service_config.is_object()) return out;
  auto entry = service_config.find(std::string(kDeepLinkServiceName));
  if (entry == service_config.end() || !entry->is_object()) return out;
  auto desktop = entry->find("desktop");
  if (desktop == entry->end() || !desktop->is_object()) return out;
  auto schemes = desktop->find("schemes");
  if (schemes == desktop->end() || !schemes->is_array()) return out;
  // Entries that are not strings or are empty are skipped without failing the build.
  for (const auto& scheme : *schemes)
    if (scheme.is_string() && !scheme.get_ref<const std::string&>().empty())
      out.push_back(lower_ascii(scheme.get<std::string>()));
  return out;
}

std::optional<url::Url> deep_link_of(const std::vector<std::string>& args,
                                     const std::vector<std::string>& schemes) {
  if (args.size() != 2) return std::nullopt;
  auto parsed = url::parse(args[1]);
  if (!parsed.ok()) return std::nullopt;
  // The parser lower-cases the scheme.
  const std::string& scheme = parsed.value().scheme();
  // The configured schemes are lower-cased too, so "MyApp:" on the command line matches a
  // configured "myapp".
  if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end()) return std::nullopt;
  return std::move(parsed).value();
}

DeepLink::DeepLink(std::vector<std::string> args) : args_(std::move(args)) {}

Result<void> DeepLink::on_build(App& app) {
  schemes_ = configured_schemes(app.context().service_config);
  std::lock_guard lock(mutex_);
  // Cleared first so that a repeated build does not keep an earlier link.
  current_.clear();
  if (auto link = deep_link_of(args_, schemes_)) current_.push_back(link->href());
  return {};
}

std::vector<std::string> DeepLink::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

// schemes_ is read without the lock and is set only in on_build, so handle_cli finds no link until
// the build has run.
bool DeepLink::handle_cli(App& app, const std::vector<std::string>& args) {
  auto link = deep_link_of(args, schemes_);
  if (!link) return false;
  std::vector<std::string> links{link->href()};
  {
    std::lock_guard lock(mutex_);
    // The lock is released before the emit, so a listener that calls current() does not block on
    // this mutex.
    current_ = links;
  }
  OrderedJson payload = OrderedJson::array();
  for (const auto& text : links) payload.push_back(text);
  app.emit(std::string(kNewUrlEvent), payload);
  return true;
}

}  // namespace vessmark::framework::services
