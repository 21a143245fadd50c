// Reads JSON lines {"input": text, "base": text or null} and answers each
// with one JSON line of the parsed URL's components in the shape of the DOM's
// URL object, or {"failure": true}. A line that is no such object is
// answered with {"error": text}.
#include <iostream>
#include <string>

#include "base/json.h"
#include "url/url.h"

namespace {

using vessmark::OrderedJson;
using vessmark::url::Url;

OrderedJson answer(const std::string& line) {
  OrderedJson request = OrderedJson::parse(line);
  if (!request.is_object() || !request.contains("input") || !request["input"].is_string())
    return {{"error", "expected {\"input\": text, \"base\": text or null}"}};
  std::optional<Url> base;
  if (request.contains("base") && request["base"].is_string()) {
    auto parsed = vessmark::url::parse(request["base"].get<std::string>());
    if (!parsed.ok()) return {{"failure", true}};
    base = std::move(parsed).value();
  }
  auto url = vessmark::url::parse(request["input"].get<std::string>(), base ? &*base : nullptr);
  if (!url.ok()) return {{"failure", true}};
  return {{"href", url->href()},
          {"origin", url->origin().ascii_serialization()},
          {"protocol", url->protocol()},
          {"username", url->username()},
          {"password", url->password()},
          {"host", url->host()},
          {"hostname", url->hostname()},
          {"port", url->port()},
          {"pathname", url->pathname()},
          {"search", url->search()},
          {"hash", url->hash()}};
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    OrderedJson reply;
    try {
      reply = answer(line);
    } catch (const OrderedJson::exception& e) {
      reply = {{"error", e.what()}};
    }
    std::cout << reply.dump(-1, ' ', false, OrderedJson::error_handler_t::replace) << '\n';
  }
  return 0;
}
