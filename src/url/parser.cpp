// The basic URL parser: one pass of a state machine over the code points of
// the input, writing into a URL record.
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "url/encoding.h"
#include "url/host.h"
#include "url/parser_internal.h"
#include "url/url.h"

namespace vessmark::url {

using detail::EncodeSet;
using detail::append_percent_encoded;
using detail::ascii_lower;
using detail::is_ascii_alnum;
using detail::is_ascii_alpha;
using detail::is_ascii_digit;

namespace {

constexpr char32_t kEof = 0xFFFFFFFF;

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

bool is_windows_drive_letter(std::u32string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

// Whether the code points from `pos` start with a Windows drive letter that
// ends there or is followed by "/", "\", "?" or "#".
bool starts_with_windows_drive_letter(std::u32string_view input, size_t pos) {
  if (pos + 2 > input.size()) return false;
  if (!is_windows_drive_letter(input.substr(pos, 2))) return false;
  if (pos + 2 == input.size()) return true;
  char32_t c = input[pos + 2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(static_cast<unsigned char>(a[i])) != ascii_lower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool is_single_dot(std::string_view s) { return s == "." || equals_ignoring_ascii_case(s, "%2e"); }

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

class Parser {
 public:
  Parser(std::u32string_view input, const Url* base, Url& url, std::optional<State> override)
      : input_(input), base_(base), url_(url), override_(override) {}

  bool run();

 private:
  char32_t at(size_t i) const { return i < input_.size() ? input_[i] : kEof; }
  bool remaining_starts_with(char32_t c) const { return at(pointer_ + 1) == c; }
  void set_host(detail::Host host) {
    url_.host_ = std::move(host.serialized);
  }

  std::u32string_view input_;
  const Url* base_;
  Url& url_;
  std::optional<State> override_;
  size_t pointer_ = 0;
  std::string buffer_;
  size_t buffer_start_ = 0;  // pointer at which the authority buffer began
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

bool Parser::run() {
  State state = override_.value_or(State::kSchemeStart);
  // The pointer runs one past the end so that the EOF code point is seen.
  for (; pointer_ <= input_.size(); ++pointer_) {
    const char32_t c = at(pointer_);
    const bool special = url_.special_;
    switch (state) {
      case State::kSchemeStart:
        if (is_ascii_alpha(c)) {
          buffer_ += static_cast<char>(ascii_lower(c));
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          --pointer_;
        }
        break;

      case State::kScheme:
        if (is_ascii_alnum(c) || c == '+' || c == '-' || c == '.') {
          buffer_ += static_cast<char>(ascii_lower(c));
        } else if (c == ':') {
          url_.scheme_ = std::move(buffer_);
          url_.special_ = is_special_scheme(url_.scheme_);
          buffer_.clear();
          if (url_.scheme_ == "file") {
            state = State::kFile;
          } else if (url_.special_ && base_ && base_->scheme_ == url_.scheme_) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (url_.special_) {
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining_starts_with('/')) {
            state = State::kPathOrAuthority;
            ++pointer_;
          } else {
            url_.opaque_path_ = true;
            url_.path_.assign(1, std::string());
            state = State::kOpaquePath;
          }
        } else {
          buffer_.clear();
          state = State::kNoScheme;
          pointer_ = static_cast<size_t>(-1);  // start over from the first code point
        }
        break;

      case State::kNoScheme:
        if (!base_ || (base_->opaque_path_ && c != '#')) return false;
        if (base_->opaque_path_ && c == '#') {
          url_.scheme_ = base_->scheme_;
          url_.special_ = base_->special_;
          url_.opaque_path_ = true;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          url_.fragment_ = std::string();
          state = State::kFragment;
        } else if (base_->scheme_ != "file") {
          state = State::kRelative;
          --pointer_;
        } else {
          state = State::kFile;
          --pointer_;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && remaining_starts_with('/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state = State::kRelative;
          --pointer_;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
          buffer_start_ = pointer_ + 1;
        } else {
          state = State::kPath;
          --pointer_;
        }
        break;

      case State::kRelative:
        url_.scheme_ = base_->scheme_;
        url_.special_ = base_->special_;
        if (c == '/' || (url_.special_ && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          url_.username_ = base_->username_;
          url_.password_ = base_->password_;
          url_.host_ = base_->host_;
          url_.port_ = base_->port_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = std::string();
            state = State::kQuery;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state = State::kFragment;
          } else if (c != kEof) {
            url_.query_.reset();
            url_.shorten_path();
            state = State::kPath;
            --pointer_;
          }
        }
        break;

      case State::kRelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
          buffer_start_ = pointer_ + 1;
        } else {
          url_.username_ = base_->username_;
          url_.password_ = base_->password_;
          url_.host_ = base_->host_;
          url_.port_ = base_->port_;
          state = State::kPath;
          --pointer_;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        state = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining_starts_with('/'))
          ++pointer_;
        else
          --pointer_;
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          buffer_start_ = pointer_;
          --pointer_;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          for (char b : buffer_) {
            if (b == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            std::string& target = password_token_seen_ ? url_.password_ : url_.username_;
            append_percent_encoded(target, std::string_view(&b, 1), EncodeSet::kUserinfo);
          }
          buffer_.clear();
          buffer_start_ = pointer_ + 1;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen_ && buffer_.empty()) return false;
          pointer_ = buffer_start_ - 1;
          buffer_.clear();
          state = State::kHost;
        } else {
          utf8::append_code_point(buffer_, c);
        }
        break;

      case State::kHost:
        if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) return false;
          auto host = detail::parse_host(buffer_, !special);
          if (!host) return false;
          set_host(std::move(*host));
          buffer_.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --pointer_;
          if (special && buffer_.empty()) return false;
          auto host = detail::parse_host(buffer_, !special);
          if (!host) return false;
          set_host(std::move(*host));
          buffer_.clear();
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          utf8::append_code_point(buffer_, c);
        }
        break;

      case State::kPort:
        if (is_ascii_digit(c)) {
          buffer_ += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (!buffer_.empty()) {
            uint32_t port = 0;
            for (char d : buffer_) {
              port = port * 10 + static_cast<uint32_t>(d - '0');
              if (port > 65535) return false;
            }
            auto fallback = default_port(url_.scheme_);
            if (fallback && *fallback == port)
              url_.port_.reset();
            else
              url_.port_ = static_cast<uint16_t>(port);
            buffer_.clear();
          }
          state = State::kPathStart;
          --pointer_;
        } else {
          return false;
        }
        break;

      case State::kFile:
        url_.scheme_ = "file";
        url_.special_ = true;
        url_.host_ = std::string();
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base_ && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = std::string();
            state = State::kQuery;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state = State::kFragment;
          } else if (c != kEof) {
            url_.query_.reset();
            if (!starts_with_windows_drive_letter(input_, pointer_))
              url_.shorten_path();
            else
              url_.path_.clear();
            state = State::kPath;
            --pointer_;
          }
        } else {
          state = State::kPath;
          --pointer_;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base_ && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            if (!starts_with_windows_drive_letter(input_, pointer_) && !base_->path_.empty() &&
                is_normalized_windows_drive_letter(base_->path_[0]))
              url_.path_.push_back(base_->path_[0]);
          }
          state = State::kPath;
          --pointer_;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer_;
          if (!override_ && is_windows_drive_letter(std::string_view(buffer_))) {
            // Not a host: the buffer is the first path segment.
            state = State::kPath;
          } else if (buffer_.empty()) {
            url_.host_ = std::string();
            state = State::kPathStart;
          } else {
            auto host = detail::parse_host(buffer_, !special);
            if (!host) return false;
            if (host->serialized == "localhost") host->serialized.clear();
            set_host(std::move(*host));
            buffer_.clear();
            state = State::kPathStart;
          }
        } else {
          utf8::append_code_point(buffer_, c);
        }
        break;

      case State::kPathStart:
        if (special) {
          state = State::kPath;
          if (c != '/' && c != '\\') --pointer_;
        } else if (!override_ && c == '?') {
          url_.query_ = std::string();
          state = State::kQuery;
        } else if (!override_ && c == '#') {
          url_.fragment_ = std::string();
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --pointer_;
        } else if (override_ && !url_.host_) {
          url_.path_.emplace_back();
        }
        break;

      case State::kPath:
        if (c == kEof || c == '/' || (special && c == '\\') ||
            (!override_ && (c == '?' || c == '#'))) {
          const bool slash = c == '/' || (special && c == '\\');
          if (is_double_dot(buffer_)) {
            url_.shorten_path();
            if (!slash) url_.path_.emplace_back();
          } else if (is_single_dot(buffer_)) {
            if (!slash) url_.path_.emplace_back();
          } else {
            if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(std::string_view(buffer_)))
              buffer_[1] = ':';
            url_.path_.push_back(std::move(buffer_));
          }
          buffer_.clear();
          if (c == '?') {
            url_.query_ = std::string();
            state = State::kQuery;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state = State::kFragment;
          }
        } else {
          append_percent_encoded(buffer_, c, EncodeSet::kPath);
        }
        break;

      case State::kOpaquePath:
        if (c == '?') {
          url_.query_ = std::string();
          state = State::kQuery;
        } else if (c == '#') {
          url_.fragment_ = std::string();
          state = State::kFragment;
        } else if (c == ' ') {
          char32_t next = at(pointer_ + 1);
          url_.path_[0] += (next == '?' || next == '#') ? "%20" : " ";
        } else if (c != kEof) {
          append_percent_encoded(url_.path_[0], c, EncodeSet::kC0Control);
        }
        break;

      case State::kQuery:
        if ((!override_ && c == '#') || c == kEof) {
          append_percent_encoded(*url_.query_, buffer_,
                                 special ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
          buffer_.clear();
          if (c == '#') {
            url_.fragment_ = std::string();
            state = State::kFragment;
          }
        } else {
          utf8::append_code_point(buffer_, c);
        }
        break;

      case State::kFragment:
        if (c != kEof) append_percent_encoded(*url_.fragment_, c, EncodeSet::kFragment);
        break;
    }
  }
  return true;
}

namespace detail {

std::u32string prepare_input(std::string_view input, bool trim) {
  if (trim) {
    while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  }
  std::u32string cps = decode_utf8_lossy(input);
  std::erase_if(cps, [](char32_t c) { return c == '\t' || c == '\n' || c == '\r'; });
  return cps;
}

bool run_parser(std::u32string_view input, const Url* base, Url& url,
                std::optional<State> state_override) {
  Parser parser(input, base, url, state_override);
  return parser.run();
}

}  // namespace detail

Result<Url> parse(std::string_view input, const Url* base) {
  std::u32string cps = detail::prepare_input(input, true);
  Url url;
  if (!detail::run_parser(cps, base, url, std::nullopt)) return make_error(std::string(kInvalidUrl));
  return url;
}

}  // namespace vessmark::url
