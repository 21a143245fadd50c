#include "config/content_security_policy.h"

#include <algorithm>
#include <random>
#include <vector>

#include "base/utf8.h"

namespace vessmark::config {
namespace {

// Views into the configured policy, the page's hashes and the nonce sources.
struct Directive {
  std::string_view name;
  std::vector<std::string_view> sources;
};

std::string_view trim_blanks(std::string_view text) {
  const auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Calls `each` with every piece of `text` between `separator`s, empty ones too.
template <typename Each>
void for_each_piece(std::string_view text, char separator, Each each) {
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    each(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
}

std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> out;
  for_each_piece(policy, ';', [&](std::string_view piece) {
    piece = trim_blanks(piece);
    if (piece.empty()) return;
    Directive& directive = out.emplace_back();
    for_each_piece(piece, ' ', [&](std::string_view word) {
      if (word.empty()) return;
      if (directive.name.empty())
        directive.name = word;
      else
        directive.sources.push_back(word);
    });
  });
  return out;
}

// Replaces every occurrence of `placeholder` with a fresh nonce; returns the
// nonces in page order.
std::vector<std::uint64_t> replace_nonces(std::string& page, std::string_view placeholder, const NonceSource& nonces) {
  std::vector<std::uint64_t> out;
  std::size_t at = 0;
  while ((at = page.find(placeholder, at)) != std::string::npos) {
    std::uint64_t nonce = nonces();
    std::string text = std::to_string(nonce);
    page.replace(at, placeholder.size(), text);
    at += text.size();
    out.push_back(nonce);
  }
  return out;
}

// `nonce_sources` keeps the texts of the nonce sources the directive refers
// to; it has room for all of them, so that none moves.
void add_sources(std::vector<Directive>& directives, std::string_view name, const std::vector<std::uint64_t>& nonces,
                 const std::vector<std::string_view>& hashes, std::vector<std::string>& nonce_sources) {
  if (nonces.empty() && hashes.empty()) return;
  auto it = std::find_if(directives.begin(), directives.end(), [&](const Directive& d) { return d.name == name; });
  if (it == directives.end()) {
    directives.push_back({name, {}});
    it = std::prev(directives.end());
  }
  auto& sources = it->sources;
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.emplace_back("'self'");
  for (std::uint64_t nonce : nonces) sources.push_back(nonce_sources.emplace_back("'nonce-" + std::to_string(nonce) + "'"));
  sources.insert(sources.end(), hashes.begin(), hashes.end());
}

}  // namespace

NonceSource system_nonce_source() {
  return [] {
    static thread_local std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ static_cast<std::uint64_t>(device());
  };
}

PagePolicy build_page_policy(std::string_view configured_policy, std::span<const PolicyHash> hashes,
                             std::span<const std::uint8_t> page_bytes, const NonceSource& nonces) {
  std::vector<Directive> directives = parse_policy(configured_policy);
  std::vector<std::string_view> script_hashes;
  std::vector<std::string_view> style_hashes;
  for (const PolicyHash& hash : hashes)
    (hash.kind == PolicyHashKind::script ? script_hashes : style_hashes).push_back(hash.source);

  PagePolicy out;
  // The placeholders are ASCII, which the replacement of invalid UTF-8 never
  // touches: a page without one is served as stored, and its text is not needed.
  const std::string_view stored(reinterpret_cast<const char*>(page_bytes.data()), page_bytes.size());
  std::vector<std::uint64_t> script_nonces;
  std::vector<std::uint64_t> style_nonces;
  if (stored.find(SCRIPT_NONCE_PLACEHOLDER) != std::string_view::npos ||
      stored.find(STYLE_NONCE_PLACEHOLDER) != std::string_view::npos) {
    out.page = utf8::decode_lossy(stored);
    script_nonces = replace_nonces(out.page, SCRIPT_NONCE_PLACEHOLDER, nonces);
    style_nonces = replace_nonces(out.page, STYLE_NONCE_PLACEHOLDER, nonces);
    out.page_changed = true;
  }
  std::vector<std::string> nonce_sources;
  nonce_sources.reserve(script_nonces.size() + style_nonces.size());
  add_sources(directives, "script-src", script_nonces, script_hashes, nonce_sources);
  add_sources(directives, "style-src", style_nonces, style_hashes, nonce_sources);

  std::size_t length = 0;
  for (const Directive& directive : directives) {
    length += directive.name.size() + 2;
    for (std::string_view source : directive.sources) length += source.size() + 1;
  }
  out.policy.reserve(length);
  for (const Directive& directive : directives) {
    if (!out.policy.empty()) out.policy += "; ";
    out.policy += directive.name;
    for (std::string_view source : directive.sources) {
      out.policy += ' ';
      out.policy += source;
    }
  }
  return out;
}

}  // namespace vessmark::config
