// The basic URL parser: one pass of a state machine over the bytes of the
// input, writing into a URL record. Every delimiter the states look for is
// ASCII and never part of a multi-byte UTF-8 sequence, so the states that
// take text (user info, host, path, query, fragment) take it as runs of bytes
// between delimiters, found by table scans and copied or percent-encoded in
// bulk.
#include <cstring>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "url/encoding.h"
#include "url/host.h"
#include "url/parser_internal.h"
#include "url/url.h"

namespace vessmark::url {

using detail::ByteClasses;
using detail::ByteTable;
using detail::EncodeSet;
using detail::append_percent_encoded;
using detail::append_percent_encoded_until;
using detail::ascii_lower;
using detail::byte_classes;
using detail::byte_table;
using detail::find_first_of;
using detail::is_ascii_alnum;
using detail::is_ascii_alpha;
using detail::is_ascii_digit;

namespace {

// The value at() gives one past the last byte, so every state sees the end of input as one more
// code point and compares it with this.
constexpr int kEof = -1;

// Compared exactly: the scheme state lower-cases the scheme before it asks, so "HTTP:" counts as
// well.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// Exactly two bytes, an ASCII letter then ":" or "|"; "c|" is a drive letter as much as "C:".
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

// Whether the bytes from `pos` start with a Windows drive letter that ends
// there or is followed by "/", "\", "?" or "#".
bool starts_with_windows_drive_letter(std::string_view input, size_t pos) {
  // Fewer than two bytes left from `pos` cannot hold one.
  if (pos + 2 > input.size()) return false;
  if (!is_windows_drive_letter(input.substr(pos, 2))) return false;
  if (pos + 2 == input.size()) return true;
  char c = input[pos + 2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// The first segment of a serialized path ("/C:/x" gives "C:").
std::string_view first_segment(std::string_view path) {
  if (path.empty()) return path;
  // With no second "/", find gives npos, and npos - 1 as a length takes the rest, so "/C:" gives
  // "C:" too; the path is taken to begin with "/".
  return path.substr(1, path.find('/', 1) - 1);
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(static_cast<unsigned char>(a[i])) != ascii_lower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Dot segments. Encoding leaves every form of them as it is.
bool is_single_dot(std::string_view s) {
  // "%2e" matches in any case, so "%2E" is a single dot as well.
  return (s.size() == 1 && s[0] == '.') || (s.size() == 3 && equals_ignoring_ascii_case(s, "%2e"));
}

bool is_double_dot(std::string_view s) {
  // Sorted by length first so that most segments cost one comparison; the percent forms match in
  // any case, e.g. "%2E%2e" or ".%2E".
  switch (s.size()) {
    case 2: return s == "..";
    case 4: return equals_ignoring_ascii_case(s, ".%2e") || equals_ignoring_ascii_case(s, "%2e.");
    case 6: return equals_ignoring_ascii_case(s, "%2e%2e");
    default: return false;
  }
}

// Bytes 0x00 to 0x20, the ones PreparedInput trims from both ends.
bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Eight bytes a step.
bool is_ascii(std::string_view text) {
  const size_t n = text.size();
  size_t i = 0;
  uint64_t high = 0;
  // memcpy loads each eight-byte word without an alignment rule; OR-ing them all keeps any high
  // bit, and the mask then tests the top bit of every byte at once. Empty text is ASCII.
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    high |= word;
  }
  for (; i < n; ++i) high |= static_cast<unsigned char>(text[i]);
  return (high & 0x8080808080808080ull) == 0;
}

// Where the runs of each state end.
constexpr ByteTable kAuthorityEnd = byte_table("/?#");
constexpr ByteTable kSpecialAuthorityEnd = byte_table("/\\?#");
// Brackets and backslashes stop the host scan too; the state decides.
constexpr ByteTable kHostEnd = byte_table(":/?#\\[]");
constexpr ByteTable kFileHostEnd = byte_table("/\\?#");

// Path bytes, [special][state override]. Separators are copied along with
// the segments; the path loop looks at "." and "%", which may start a dot
// segment, and at a special URL's "\", a separator written as "/".
constexpr uint8_t kLook = 3;
constexpr ByteClasses path_classes(bool special, bool override) {
  // Without a state override "?" and "#" stop the path; with one they are left in the path encode
  // set and so are encoded. "%" is copied under kPath alone, and is turned into kLook here.
  ByteClasses classes = byte_classes(EncodeSet::kPath, override ? "" : "?#");
  classes['.'] = kLook;
  classes['%'] = kLook;
  if (special) classes['\\'] = kLook;
  return classes;
}
// Indexed [special][has override], as append_path reads it.
constexpr ByteClasses kPathClasses[2][2] = {{path_classes(false, false), path_classes(false, true)},
                                            {path_classes(true, false), path_classes(true, true)}};
// The space stops the scan rather than being copied, because the opaque-path state writes it as
// "%20" or " " depending on what follows.
constexpr ByteClasses kOpaquePathClasses = byte_classes(EncodeSet::kC0Control, "?# ");
// Queries: [special][state override].
constexpr ByteClasses kQueryClasses[2][2] = {
    {byte_classes(EncodeSet::kQuery, "#"), byte_classes(EncodeSet::kQuery)},
    {byte_classes(EncodeSet::kSpecialQuery, "#"), byte_classes(EncodeSet::kSpecialQuery)},
};
// No stops: a fragment runs to the end of the input.
constexpr ByteClasses kFragmentClasses = byte_classes(EncodeSet::kFragment);

}  // namespace

// Only http, ws, https, wss and ftp have one; "file" and every other scheme get nothing, so a port
// given for them is always kept.
std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Runs the state machine over one prepared input; run() walks pointer_ through input_ and writes
// each component straight into url_.
class Parser {
 public:
  // `base` may be null; `url` is written in place and must outlive the parser.
  Parser(std::string_view input, const Url* base, Url& url, std::optional<State> override)
      : input_(input), base_(base), url_(url), override_(override) {}

  bool run();

 private:
  // A byte as 0 to 255, or kEof past the end, so no state can read out of range.
  int at(size_t i) const { return i < input_.size() ? static_cast<unsigned char>(input_[i]) : kEof; }
  // Looks at the byte after pointer_, not at it.
  bool remaining_starts_with(char c) const { return at(pointer_ + 1) == c; }
  // Host text as the host parser takes it: UTF-8, ill-formed bytes replaced.
  bool set_host(std::string_view text, bool special);
  // Appends the path from `from` up to "?" or "#" (without a state
  // override) or the end, and returns where it stopped.
  size_t append_path(size_t from, bool special);
  // Whether the byte at `i` ends a path segment (the end does too).
  bool ends_segment(size_t i, bool special) const;
  // A file URL's first segment: a drive letter at `i` is written as "X:";
  // returns where the segment's rest begins.
  size_t append_drive_letter(size_t i, bool special);
  void append_userinfo(std::string_view text);
  // At "?" or "#": starts the query or the fragment.
  bool begin_query_or_fragment(int c, State& state);
  // Dereferences base_: reached only from the relative states, which come only from kNoScheme or
  // kSpecialRelativeOrAuthority, both after a non-null base is seen.
  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  std::string_view input_;
  const Url* base_;
  Url& url_;
  std::optional<State> override_;
  // Unsigned: a state that re-reads the current byte decrements it, and at position 0 this wraps
  // to the largest value, which the loop's increment brings back to 0.
  size_t pointer_ = 0;
  // Set by the file-host state when the host text is a drive letter; append_path writes its letter
  // and ":" (so "C|" becomes "C:") and clears it.
  std::string buffer_;  // a drive letter that becomes the first segment
  // Kept across the host scan's steps, since "[" and "]" may come from different find_first_of
  // calls.
  bool inside_brackets_ = false;
};

bool Parser::set_host(std::string_view text, bool special) {
  std::string valid;
  // ASCII text, the common case, goes to the host parser without a copy.
  if (!is_ascii(text)) {
    valid = utf8::decode_lossy(text);
    text = valid;
  }
  // A non-special scheme's host is parsed as opaque; only the serialized text is kept, the kind is
  // dropped.
  auto host = detail::parse_host(text, !special);
  if (!host) return false;
  url_.host_ = std::move(host->serialized);
  return true;
}

bool Parser::ends_segment(size_t i, bool special) const {
  if (i >= input_.size()) return true;
  const char c = input_[i];
  // "?" and "#" end a segment only without a state override, matching kPathClasses.
  return c == '/' || (special && c == '\\') || (!override_ && (c == '?' || c == '#'));
}

size_t Parser::append_drive_letter(size_t i, bool special) {
  // "C|/x" writes "C:" and returns i + 2; "C|x" is not a drive letter (no segment end after it)
  // and leaves the path as it was.
  if (i + 2 > input_.size() || !is_windows_drive_letter(input_.substr(i, 2)) || !ends_segment(i + 2, special))
    return i;
  url_.path_ += input_[i];
  url_.path_ += ':';
  return i + 2;
}

size_t Parser::append_path(size_t from, bool special) {
  std::string& path = url_.path_;
  const ByteClasses& classes = kPathClasses[special][override_.has_value()];
  const bool file = url_.scheme_ == "file";
  const size_t n = input_.size();
  // Each segment follows its "/" in the path: the first one's is written
  // here, the later ones are copied from the input with the segments.
  const bool empty = path.empty();
  // The only separator written here; those of later segments are copied with the segments, and a
  // special URL's "\" is turned into "/" below.
  path += '/';
  size_t i = from;
  if (!buffer_.empty()) {
    path += buffer_[0];
    path += ':';
    buffer_.clear();
  } else if (file && empty) {
    i = append_drive_letter(i, special);
  }
  // `run` marks where the bytes not yet appended begin; flush appends input_[run, i) in one piece,
  // with make_room reserving for the rest of the run ahead.
  size_t run = i;
  const auto flush = [&] {
    detail::make_room(path, i - run, input_, run, classes);
    path.append(input_.data() + run, i - run);
  };
  while (true) {
    i = detail::skip_copied(input_, i, classes);
    if (i == n) break;
    const auto b = static_cast<unsigned char>(input_[i]);
    const uint8_t kind = classes[b];
    if (kind == kLook && b != '\\') {
      // A "." or "%": is it the start of a dot segment?
      size_t end = i;
      // Only a "." or "%" that starts a segment can begin a dot segment. The scan stops at seven
      // bytes: the longest dot form, "%2e%2e", has six, so a longer segment is cut to seven bytes,
      // which match no form.
      if (i == from || input_[i - 1] == '/' || (special && input_[i - 1] == '\\'))
        while (end < n && end < i + 7 && !ends_segment(end, special)) ++end;
      const std::string_view segment = input_.substr(i, end - i);
      const bool double_dot = is_double_dot(segment);
      if (!double_dot && !is_single_dot(segment)) {
        // Not a dot segment: the byte stays in the pending run and is copied with it later.
        ++i;
        continue;
      }
      flush();
      // The "/" before the segment is always the path's last byte here, since the previous byte
      // was a separator and has been flushed or written.
      path.pop_back();  // the segment's "/"
      if (double_dot) url_.shorten_path();
      i = end;
      // E.g. "/a/." at the end: path "/a/", the "/" popped gives "/a", then this "/" gives "/a/".
      // When a separator follows, `i` stays on it so it is copied (or, for "\", converted) with
      // the next segment.
      if (end == n || !(input_[end] == '/' || (special && input_[end] == '\\'))) {
        path += '/';  // the path ends in an empty segment
      } else if (file && path.empty()) {
        path += '/';
        // The path was shortened to nothing, so the next segment is the first again and may be a
        // drive letter; the separator at `end` is skipped since "/" is written here.
        i = append_drive_letter(end + 1, special);
      }
      run = i;
      continue;
    }
    flush();
    if (kind == detail::kStop) return i;
    if (kind == detail::kEncode) {
      // append_encoded_character returns how many input bytes it used: the whole UTF-8 sequence,
      // or the ill-formed part written as U+FFFD.
      i += detail::append_encoded_character(path, input_, i);
    } else {
      path += '/';  // a special URL's "\"
      ++i;
    }
    run = i;
  }
  flush();
  return n;
}

// The user info: its first ":" separates the password; every other ":"
// and every "@" but the last is part of the text (and encoded).
void Parser::append_userinfo(std::string_view text) {
  // With no ":", substr(0, npos) is the whole text and the password is left as it was. Both parts
  // are appended to, not assigned.
  const size_t colon = text.find(':');
  append_percent_encoded(url_.username_, text.substr(0, colon), EncodeSet::kUserinfo);
  if (colon != std::string_view::npos)
    append_percent_encoded(url_.password_, text.substr(colon + 1), EncodeSet::kUserinfo);
}

// Sets the component to an empty string, so it is present even if nothing follows; any other byte,
// kEof included, returns false and leaves the state.
bool Parser::begin_query_or_fragment(int c, State& state) {
  if (c == '?') {
    url_.query_ = std::string();
    state = State::kQuery;
  } else if (c == '#') {
    url_.fragment_ = std::string();
    state = State::kFragment;
  } else {
    return false;
  }
  return true;
}

bool Parser::run() {
  // With an override the machine starts in the given state, and several states then skip "?" and
  // "#" handling.
  State state = override_.value_or(State::kSchemeStart);
  const size_t n = input_.size();
  // The pointer runs one past the end so that the EOF code point is seen.
  for (; pointer_ <= n; ++pointer_) {
    int c = at(pointer_);
    const bool special = url_.special_;
    switch (state) {
      case State::kSchemeStart:
        if (is_ascii_alpha(c)) {
          state = State::kScheme;
          --pointer_;
        } else {
          state = State::kNoScheme;
          --pointer_;
        }
        break;

      case State::kScheme: {
        // The whole scheme is scanned in one step; if no ":" follows it, there was no scheme and
        // the input is read again from its first byte.
        size_t end = pointer_;
        while (end < n && (is_ascii_alnum(static_cast<unsigned char>(input_[end])) || input_[end] == '+' ||
                           input_[end] == '-' || input_[end] == '.'))
          ++end;
        c = at(end);
        if (c == ':') {
          url_.scheme_.assign(input_.substr(pointer_, end - pointer_));
          for (char& ch : url_.scheme_) ch = static_cast<char>(ascii_lower(static_cast<unsigned char>(ch)));
          pointer_ = end;
          url_.special_ = is_special_scheme(url_.scheme_);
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
            // E.g. "mailto:x": a non-special scheme not followed by "/".
            url_.opaque_path_ = true;
            url_.path_.clear();
            state = State::kOpaquePath;
          }
        } else {
          state = State::kNoScheme;
          pointer_ = static_cast<size_t>(-1);  // start over from the first byte
        }
        break;
      }

      case State::kNoScheme:
        // Without a base, or with an opaque-path base and anything but "#", a scheme-less input
        // cannot be resolved.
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
        } else {
          state = State::kPath;
          --pointer_;
        }
        break;

      case State::kRelative:
        url_.scheme_ = base_->scheme_;
        url_.special_ = base_->special_;
        // At kEof the base's authority, path and query are kept whole and no fragment is set; "?"
        // or "#" replace just that part.
        if (c == '/' || (url_.special_ && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          copy_authority_from_base();
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (!begin_query_or_fragment(c, state) && c != kEof) {
            url_.query_.reset();
            // Any other byte starts a relative path: the base's query goes and shorten_path runs
            // before the new segment is appended.
            url_.shorten_path();
            state = State::kPath;
            --pointer_;
          }
        }
        break;

      case State::kRelativeSlash:
        // A second slash (either kind for special schemes) starts a new authority; otherwise the
        // path is absolute under the base's authority.
        if (special && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          copy_authority_from_base();
          state = State::kPath;
          --pointer_;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        state = State::kSpecialAuthorityIgnoreSlashes;
        // "//" is skipped; anything else is read again by the next state.
        if (c == '/' && remaining_starts_with('/'))
          ++pointer_;
        else
          --pointer_;
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --pointer_;
        }
        break;

      case State::kAuthority: {
        // User info runs up to the last "@" before the host.
        const size_t end = find_first_of(input_, pointer_, special ? kSpecialAuthorityEnd : kAuthorityEnd);
        // E.g. "a@b@c/": rfind gives 3, so the user info is "a@b" (its inner "@" encoded) and the
        // host "c".
        const size_t at_sign = input_.substr(pointer_, end - pointer_).rfind('@');
        if (at_sign != std::string_view::npos) {
          append_userinfo(input_.substr(pointer_, at_sign));
          // pointer_ rests on the "@" so the loop's increment starts the host after it; an "@"
          // right before the authority's end leaves an empty host, which fails.
          pointer_ += at_sign;
          if (pointer_ + 1 == end) return false;
        } else {
          // No user info: the host state reads this same byte.
          --pointer_;
        }
        state = State::kHost;
        break;
      }

      case State::kHost: {
        size_t end = pointer_;
        // Brackets toggle the flag and the scan goes on past them; ":" inside brackets and "\" in
        // a non-special URL are part of the host. Anything else, or the end, ends it.
        for (;; ++end) {
          end = find_first_of(input_, end, kHostEnd);
          const int d = at(end);
          if (d == '[')
            inside_brackets_ = true;
          else if (d == ']')
            inside_brackets_ = false;
          else if (!(d == ':' && inside_brackets_) && !(d == '\\' && !special))
            break;
        }
        const std::string_view text = input_.substr(pointer_, end - pointer_);
        c = at(end);
        if (c == ':') {
          if (text.empty() || !set_host(text, special)) return false;
          pointer_ = end;
          state = State::kPort;
        } else {
          // A special URL needs a host; a non-special one may have an empty opaque host.
          if (special && text.empty()) return false;
          if (!set_host(text, special)) return false;
          // The next iteration then reads the delimiter itself in kPathStart.
          pointer_ = end - 1;
          state = State::kPathStart;
        }
        break;
      }

      case State::kPort: {
        size_t end = pointer_;
        uint32_t port = 0;
        for (; end < n && is_ascii_digit(static_cast<unsigned char>(input_[end])); ++end) {
          // Checking after each digit bounds `port` below 65536 * 10, so the uint32_t never
          // overflows; ":99999" fails at its fifth digit.
          port = port * 10 + static_cast<uint32_t>(input_[end] - '0');
          if (port > 65535) return false;
        }
        c = at(end);
        // E.g. ":8080x" fails here; an empty port (":/") is allowed.
        if (!(c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\'))) return false;
        if (end != pointer_) {
          auto fallback = default_port(url_.scheme_);
          if (fallback && *fallback == port)
            url_.port_.reset();
          else
            url_.port_ = static_cast<uint16_t>(port);
        }
        pointer_ = end - 1;
        state = State::kPathStart;
        break;
      }

      case State::kFile:
        url_.scheme_ = "file";
        url_.special_ = true;
        // Every file URL gets a host, empty unless set later.
        url_.host_ = std::string();
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base_ && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (!begin_query_or_fragment(c, state) && c != kEof) {
            url_.query_.reset();
            // A drive letter at the start replaces the base's path instead of shortening it.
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
            const std::string_view base_first = first_segment(base_->path_);
            if (!starts_with_windows_drive_letter(input_, pointer_) && !base_->path_.empty() &&
                base_first.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(base_first[0])) &&
                base_first[1] == ':') {
              url_.path_ += '/';
              url_.path_ += base_first;
            }
          }
          state = State::kPath;
          --pointer_;
        }
        break;

      case State::kFileHost: {
        const size_t end = find_first_of(input_, pointer_, kFileHostEnd);
        const std::string_view text = input_.substr(pointer_, end - pointer_);
        // The next state reads the delimiter; for empty text this re-reads the same byte.
        pointer_ = end - 1;
        if (!override_ && is_windows_drive_letter(text)) {
          // Not a host: the text is the first path segment.
          buffer_.assign(text);
          state = State::kPath;
        } else if (text.empty()) {
          url_.host_ = std::string();
          state = State::kPathStart;
        } else {
          if (!set_host(text, special)) return false;
          // set_host succeeded, so host_ is set; "localhost" becomes the empty host.
          if (*url_.host_ == "localhost") url_.host_->clear();
          state = State::kPathStart;
        }
        break;
      }

      case State::kPathStart:
        if (special) {
          state = State::kPath;
          // A special path always begins with one separator, consumed here if present.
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
          url_.path_ += '/';
        }
        break;

      case State::kPath:
        // append_path stops at "?", "#" or the end; the loop's increment then steps past the "?"
        // or "#".
        pointer_ = append_path(pointer_, special);
        begin_query_or_fragment(at(pointer_), state);
        break;

      case State::kOpaquePath:
        pointer_ = append_percent_encoded_until(url_.path_, input_, pointer_, kOpaquePathClasses);
        c = at(pointer_);
        if (c == ' ') {
          const int next = at(pointer_ + 1);
          // E.g. "a ?q" writes "a%20" and starts a query, while "a b" keeps "a b"; the loop's
          // increment moves past the space in both.
          url_.path_ += (next == '?' || next == '#') ? "%20" : " ";
        } else {
          begin_query_or_fragment(c, state);
        }
        break;

      case State::kQuery:
        // "#" stops a query only without a state override.
        pointer_ = append_percent_encoded_until(*url_.query_, input_, pointer_,
                                                kQueryClasses[special][override_.has_value()]);
        if (at(pointer_) == '#') {
          url_.fragment_ = std::string();
          state = State::kFragment;
        }
        break;

      case State::kFragment:
        pointer_ = append_percent_encoded_until(*url_.fragment_, input_, pointer_, kFragmentClasses);
        break;
    }
  }
  return true;
}

namespace detail {

PreparedInput::PreparedInput(std::string_view input, bool trim) {
  // Trimming is the caller's choice; parse() always trims.
  if (trim) {
    while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  }
  const auto has = [&](char c) { return std::memchr(input.data(), c, input.size()) != nullptr; };
  // Without tab, LF or CR the input is only viewed, not copied; any ill-formed UTF-8 in it is then
  // handled later by the encoding helpers.
  if (input.empty() || (!has('\t') && !has('\n') && !has('\r'))) {
    bytes_ = input;
    return;
  }
  storage_.reserve(input.size());
  for (size_t i = 0; i < input.size();) {
    const auto b = static_cast<unsigned char>(input[i]);
    // Tab, LF and CR are dropped wherever they appear, even inside a component.
    if (b < 0x80) {
      if (b != '\t' && b != '\n' && b != '\r') storage_ += static_cast<char>(b);
      ++i;
      continue;
    }
    size_t bad;
    // b is 0x80 or more here, as utf8_sequence_length requires; an ill-formed part becomes one
    // U+FFFD and `bad` bytes are skipped.
    if (const size_t length = utf8_sequence_length(input, i, &bad); length != 0) {
      storage_.append(input.substr(i, length));
      i += length;
    } else {
      storage_.append(kReplacementCharacter);
      i += bad;
    }
  }
  // bytes_ views storage_, so it is valid only as long as this object.
  bytes_ = storage_;
}

bool run_parser(std::string_view input, const Url* base, Url& url, std::optional<State> state_override) {
  // A new Parser per call: pointer_, buffer_ and the bracket flag always start fresh.
  Parser parser(input, base, url, state_override);
  return parser.run();
}

}  // namespace detail

Result<Url> parse(std::string_view input, const Url* base) {
  const detail::PreparedInput prepared(input, true);
  // The record is parsed in the place it is returned in.
  Result<Url> result{Url()};
  // On failure the partly written record is replaced by the kInvalidUrl error.
  if (!detail::run_parser(prepared.bytes(), base, *result, std::nullopt)) result = make_error(std::string(kInvalidUrl));
  return result;
}

}  // namespace vessmark::url
