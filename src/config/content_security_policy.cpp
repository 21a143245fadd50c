#include "config/content_security_policy.h"

#include <iterator>
#include <random>
#include <vector>

#include "base/utf8.h"

namespace vessmark::config {
namespace {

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

// Whether `page` holds a nonce placeholder: one pass over it for the start
// both have in common.
bool has_placeholder(std::string_view page) {
  constexpr std::string_view kCommon = "__VESSMARK_";
  static_assert(SCRIPT_NONCE_PLACEHOLDER.starts_with(kCommon) && STYLE_NONCE_PLACEHOLDER.starts_with(kCommon));
  for (std::size_t at = 0; (at = page.find(kCommon, at)) != std::string_view::npos; ++at) {
    const std::string_view rest = page.substr(at);
    if (rest.starts_with(SCRIPT_NONCE_PLACEHOLDER) || rest.starts_with(STYLE_NONCE_PLACEHOLDER)) return true;
  }
  return false;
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

// Sources a page adds to one directive: "'self'" unless the directive has
// it, then its nonces, then its hashes.
struct Addition {
  std::string_view directive;
  PolicyHashKind kind;
  const std::vector<std::uint64_t>& nonces;
  std::span<const PolicyHash> hashes;
  bool wanted = false;  // whether it has nonces or hashes
  bool done = false;    // only the first directive of the name takes them

  void append(std::string& policy, bool has_self) {
    if (!has_self) policy += " 'self'";
    for (std::uint64_t nonce : nonces) {
      policy += " 'nonce-";
      policy += std::to_string(nonce);
      policy += '\'';
    }
    for (const PolicyHash& hash : hashes) {
      if (hash.kind != kind) continue;
      policy += ' ';
      policy += hash.source;
    }
    done = true;
  }
};

}  // namespace

NonceSource system_nonce_source() {
  return [] {
    static thread_local std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ static_cast<std::uint64_t>(device());
  };
}

PagePolicy build_page_policy(std::string_view configured_policy, std::span<const PolicyHash> hashes,
                             std::span<const std::uint8_t> page_bytes, const NonceSource& nonces) {
  PagePolicy out;
  // The placeholders are ASCII, which the replacement of invalid UTF-8 never
  // touches: a page without one is served as stored, and its text is not needed.
  const std::string_view stored(reinterpret_cast<const char*>(page_bytes.data()), page_bytes.size());
  std::vector<std::uint64_t> script_nonces;
  std::vector<std::uint64_t> style_nonces;
  if (has_placeholder(stored)) {
    out.page = utf8::decode_lossy(stored);
    script_nonces = replace_nonces(out.page, SCRIPT_NONCE_PLACEHOLDER, nonces);
    style_nonces = replace_nonces(out.page, STYLE_NONCE_PLACEHOLDER, nonces);
    out.page_changed = true;
  }
  Addition additions[] = {{"script-src", PolicyHashKind::script, script_nonces, hashes},
                          {"style-src", PolicyHashKind::style, style_nonces, hashes}};
  // Room for the policy as configured, with its blanks, and every addition.
  std::size_t length = configured_policy.size() + 2 * (std::size(additions) + 1) * std::size("'self' ");
  for (Addition& addition : additions) {
    addition.wanted = !addition.nonces.empty();
    length += addition.nonces.size() * std::size(" 'nonce-18446744073709551615'");
  }
  for (const PolicyHash& hash : hashes) {
    additions[hash.kind == PolicyHashKind::script ? 0 : 1].wanted = true;
    length += hash.source.size() + 1;
  }
  std::string& policy = out.policy;
  policy.reserve(length);

  // Each directive of the configured policy as "name source ...", the pieces
  // between ";" trimmed and the words between spaces single-spaced; the
  // directives joined by "; ". A directive written single-spaced, as they
  // usually are, is copied whole.
  for_each_piece(configured_policy, ';', [&](std::string_view piece) {
    piece = trim_blanks(piece);
    if (piece.empty()) return;
    if (!policy.empty()) policy += "; ";
    const std::size_t start = policy.size();
    if (piece.find("  ") == std::string_view::npos) {
      policy += piece;
    } else {
      bool first = true;
      for_each_piece(piece, ' ', [&](std::string_view word) {
        if (word.empty()) return;
        if (!first) policy += ' ';
        first = false;
        policy += word;
      });
    }
    const std::string_view directive = std::string_view(policy).substr(start);
    const std::string_view name = directive.substr(0, directive.find(' '));
    for (Addition& addition : additions) {
      if (!addition.wanted || addition.done || name != addition.directive) continue;
      bool has_self = false;
      for_each_piece(directive.substr(name.size()), ' ',
                     [&](std::string_view word) { has_self = has_self || word == "'self'"; });
      addition.append(policy, has_self);  // may move the text `name` views
      break;
    }
  });
  // A directive the configured policy lacks comes at the end.
  for (Addition& addition : additions) {
    if (!addition.wanted || addition.done) continue;
    if (!policy.empty()) policy += "; ";
    policy += addition.directive;
    addition.append(policy, false);
  }
  return out;
}

}  // namespace vessmark::config
