/*
 * Escapes a deep link for an XML attribute and builds the toast XML with the fixed title, the body
 * and silent audio.
 */
#include "social/toast.h"

#include <utility>

#include "social/social_commands.h"

namespace vessmark::social {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  // Occurrences are replaced left to right without overlap: "a&b&" with "&" to "&amp;" gives
  // "a&amp;b&amp;".
  for (std::size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size()) {
    out.append(text, start, at - start);
    out.append(to);
  }
  out.append(text, start, std::string::npos);
  text = std::move(out);
}

}  // namespace

std::string toast_launch_value(const url::Url& link) {
  std::string launch = link.href();
  // "&" first, so that the entities brought in after it stay as they are.
  replace_all(launch, "&", "&amp;");
  replace_all(launch, "\"", "&quot;");
  replace_all(launch, "<", "&lt;");
  replace_all(launch, ">", "&gt;");
  return launch;
}

std::string toast_document(std::string_view launch, std::string_view body) {
  // With protocol activation, clicking the toast launches the escaped link.
  std::string xml = "<toast activationType=\"protocol\" launch=\"";
  xml.append(launch);
  xml.append("\"><visual><binding template=\"ToastGeneric\"><text>");
  xml.append(kNotificationTitle);
  xml.append("</text><text>");
  xml.append(body);
  xml.append("</text></binding></visual><audio silent=\"true\"/></toast>");
  return xml;
}

}  // namespace vessmark::social
