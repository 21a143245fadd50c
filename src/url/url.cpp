/*
 * Serializes and edits the parts of a Url and derives its origin. Getters build their strings from
 * the stored scheme, credentials, optional host and port, path string, and optional query and
 * fragment. The pathname, query and fragment setters first reset the stored part and then restart
 * the shared parser in the matching state, so the parser appends the new, encoded value to this
 * Url. Also defines Origin's tuple form and a free percent_decode.
 */
#include "url/url.h"

#include <charconv>

#include "url/encoding.h"
#include "url/parser_internal.h"

namespace vessmark::url {

Origin Origin::tuple(std::string scheme, std::string host, std::optional<uint16_t> port) {
  Origin origin;
  origin.opaque_ = false;
  origin.scheme_ = std::move(scheme);
  origin.host_ = std::move(host);
  origin.port_ = port;
  return origin;
}

std::string Origin::ascii_serialization() const {
  // An opaque origin serializes as "null"; a tuple writes its port only when one is set.
  if (opaque_) return "null";
  std::string out = scheme_ + "://" + host_;
  if (port_) out += ':' + std::to_string(*port_);
  return out;
}

bool Origin::operator==(const Origin& other) const {
  // An opaque origin is unequal to every origin, including itself.
  if (opaque_ || other.opaque_) return false;
  return scheme_ == other.scheme_ && host_ == other.host_ && port_ == other.port_;
}

namespace {

// Appends ":" and the port number.
void append_port(std::string& out, uint16_t port) {
  // Six bytes hold the ":" and the at most five digits of a uint16_t, for example ":65535".
  char digits[6] = {':'};
  const auto end = std::to_chars(digits + 1, digits + sizeof digits, port).ptr;
  out.append(digits, static_cast<size_t>(end - digits));
}

}  // namespace

std::string Url::href() const {
  std::string out;
  // This is only a capacity estimate; the 6 extra bytes after the host leave room for ":" and a
  // five-digit port.
  out.reserve(scheme_.size() + 1 + (host_ ? 2 + host_->size() + 6 : 2) + username_.size() + password_.size() + 2 +
              path_.size() + (query_ ? 1 + query_->size() : 0) + (fragment_ ? 1 + fragment_->size() : 0));
  out += scheme_;
  out += ':';
  if (host_) {
    out += "//";
    if (has_credentials()) {
      out += username_;
      if (!password_.empty()) {
        out += ':';
        out += password_;
      }
      out += '@';
    }
    out += *host_;
    if (port_) append_port(out, *port_);
  } else if (!opaque_path_ && path_.starts_with("//")) {
    // Keeps "sc:/.//p" from reading back as a URL with the host "p".
    out += "/.";
  }
  out += path_;
  if (query_) {
    out += '?';
    out += *query_;
  }
  if (fragment_) {
    out += '#';
    out += *fragment_;
  }
  return out;
}

std::string Url::host() const {
  // host() is the hostname plus any explicit port, for example "site.example:8080"; without a host
  // it is empty.
  if (!host_) return std::string();
  std::string out = *host_;
  if (port_) append_port(out, *port_);
  return out;
}

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

std::string Url::pathname() const { return path_; }

std::string Url::search() const {
  // An absent query and an empty one both give "", so search() cannot tell "x" from "x?".
  if (!query_ || query_->empty()) return std::string();
  return '?' + *query_;
}

std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return std::string();
  return '#' + *fragment_;
}

Origin Url::origin() const {
  if (scheme_ == "blob") {
    // A blob URL's origin is that of the URL in its path, but only when that URL is http or https;
    // anything else, including a path that fails to parse, gives an opaque origin.
    auto inner = parse(pathname());
    if (inner.ok() && (inner->scheme_ == "http" || inner->scheme_ == "https"))
      return inner->origin();
    return Origin::opaque();
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
      scheme_ == "ftp")
    return Origin::tuple(scheme_, host_.value_or(std::string()), port_);
  // Every scheme that is not listed above, file included, gives an opaque origin.
  return Origin::opaque();
}

void Url::shorten_path() {
  if (opaque_path_) return;
  // A file URL keeps its path when that is one normalized drive letter ("/C:").
  if (scheme_ == "file" && path_.size() == 3 && detail::is_ascii_alpha(static_cast<unsigned char>(path_[1])) &&
      path_[2] == ':')
    return;
  // Cuts the path at its last "/", removing the last segment, so "/a/b" becomes "/a" and "/a"
  // becomes "".
  if (!path_.empty()) path_.resize(path_.rfind('/'));
}

void Url::set_pathname(std::string_view value) {
  if (opaque_path_) return;
  // The path is cleared first because the parser appends the segments it reads to this Url's path.
  path_.clear();
  const detail::PreparedInput input(value, false);
  (void)detail::run_parser(input.bytes(), nullptr, *this, State::kPathStart);
}

void Url::set_query(std::optional<std::string_view> value) {
  if (!value) {
    query_.reset();
    return;
  }
  // The query is set to empty first so that the parser, started in kQuery, appends the encoded
  // value to it.
  query_ = std::string();
  const detail::PreparedInput input(*value, false);
  (void)detail::run_parser(input.bytes(), nullptr, *this, State::kQuery);
}

void Url::set_fragment(std::optional<std::string_view> value) {
  if (!value) {
    fragment_.reset();
    return;
  }
  fragment_ = std::string();
  const detail::PreparedInput input(*value, false);
  (void)detail::run_parser(input.bytes(), nullptr, *this, State::kFragment);
}

void Url::set_search(std::string_view value) {
  // Unlike set_query, an empty value removes the query; "?" alone leaves an empty query that is
  // present.
  if (value.empty()) {
    query_.reset();
    return;
  }
  if (value.front() == '?') value.remove_prefix(1);
  set_query(value);
}

void Url::set_hash(std::string_view value) {
  if (value.empty()) {
    fragment_.reset();
    return;
  }
  if (value.front() == '#') value.remove_prefix(1);
  set_fragment(value);
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    // Only "%" followed by two hex digits is decoded, for example "%41" gives 4 * 16 + 1 = 65;
    // "%4" or "%zz" are copied unchanged.
    if (input[i] == '%' && i + 2 < input.size() &&
        detail::is_ascii_hex(static_cast<unsigned char>(input[i + 1])) &&
        detail::is_ascii_hex(static_cast<unsigned char>(input[i + 2]))) {
      out += static_cast<char>(detail::hex_value(static_cast<unsigned char>(input[i + 1])) * 16 +
                               detail::hex_value(static_cast<unsigned char>(input[i + 2])));
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

}  // namespace vessmark::url
