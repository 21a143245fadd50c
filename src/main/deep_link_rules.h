#pragma once
// Links of the application's own scheme: the sign-in return that carries a
// request id, and the route links that stand for a page of the site.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace vessmark::desktop {

inline constexpr std::string_view kAppScheme = "thevessmark";
inline constexpr std::string_view kLoginReturnHost = "desktop-login";
inline constexpr std::size_t LOGIN_REQUEST_ID_LEN = 43;
inline constexpr std::size_t DEEP_LINK_ID_MAX_CHARS = 100;

// The kinds of route links, each with the site path it stands for.
struct DeepLinkRoute {
  std::string_view kind;
  std::string_view path_template;  // "{id}" is replaced by the encoded id
};
inline constexpr DeepLinkRoute DEEP_LINK_ROUTES[] = {
    {"user", "/u/{id}"},
    {"card", "/card/{id}"},
    {"server", "/servidores/{id}"},
    {"resource", "/recursos/{id}"},
    {"group", "/social/grupos/{id}"},
    {"forum", "/social/foros/{id}"},
    {"messages", "/social/mensajes?chat={id}"},
    {"group-messages", "/social/mensajes?group={id}"},
    {"post", "/posts/{id}"},
    {"event", "/eventos/{id}"},
};

// The request id of "thevessmark://desktop-login/<43 characters>", else none.
std::optional<std::string> parse_login_return(const url::Url& url);

// The site page a route link stands for, on `site_url`; none for anything
// that is not a well-formed route link.
std::optional<url::Url> deep_link_route_url(const url::Url& url, const url::Url& site_url);

// True when the id (UTF-8) holds a character that is neither alphabetic, nor
// numeric (Nd, Nl, No), nor "-" nor "_". Invalid UTF-8 counts as such.
bool has_invalid_id_char(std::string_view id);

// The pages' events about links.
inline constexpr std::string_view kPendingNavigationScript =
    "window.dispatchEvent(new Event('vessmark:pending-navigation'))";
std::string login_return_script(std::string_view request_id);

}  // namespace vessmark::desktop
