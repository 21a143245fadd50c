#include "config/content_security_policy.h"

#include <algorithm>
#include <random>
#include <vector>

#include "base/utf8.h"
#include "config/text.h"

namespace vessmark::config {
namespace {

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

std::string_view trim_blanks(std::string_view text) {
  const auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> out;
  for (std::string_view piece : split_any(policy, ";")) {
    piece = trim_blanks(piece);
    if (piece.empty()) continue;
    Directive directive;
    bool first = true;
    for (std::string_view word : split_any(piece, " ")) {
      if (word.empty()) continue;
      if (first) {
        directive.name = std::string(word);
        first = false;
      } else {
        directive.sources.emplace_back(word);
      }
    }
    out.push_back(std::move(directive));
  }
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

void add_sources(std::vector<Directive>& directives, std::string_view name, const std::vector<std::uint64_t>& nonces,
                 const std::vector<std::string_view>& hashes) {
  if (nonces.empty() && hashes.empty()) return;
  auto it = std::find_if(directives.begin(), directives.end(), [&](const Directive& d) { return d.name == name; });
  if (it == directives.end()) {
    directives.push_back({std::string(name), {}});
    it = std::prev(directives.end());
  }
  auto& sources = it->sources;
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.emplace_back("'self'");
  for (std::uint64_t nonce : nonces) sources.push_back("'nonce-" + std::to_string(nonce) + "'");
  for (std::string_view hash : hashes) sources.emplace_back(hash);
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
  out.page = utf8::decode_lossy({reinterpret_cast<const char*>(page_bytes.data()), page_bytes.size()});
  std::vector<std::uint64_t> script_nonces = replace_nonces(out.page, SCRIPT_NONCE_PLACEHOLDER, nonces);
  std::vector<std::uint64_t> style_nonces = replace_nonces(out.page, STYLE_NONCE_PLACEHOLDER, nonces);
  out.page_changed = !script_nonces.empty() || !style_nonces.empty();
  add_sources(directives, "script-src", script_nonces, script_hashes);
  add_sources(directives, "style-src", style_nonces, style_hashes);

  for (const Directive& directive : directives) {
    if (!out.policy.empty()) out.policy += "; ";
    out.policy += directive.name;
    for (const std::string& source : directive.sources) {
      out.policy += ' ';
      out.policy += source;
    }
  }
  return out;
}

}  // namespace vessmark::config
