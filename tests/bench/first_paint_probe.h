#pragma once
// The page-side probe of the first-paint benchmark, shared by the floor
// program and the application-side program: at the first contentful paint it
// puts the paint's wall-clock time (Unix epoch, milliseconds) in the title.
#include <optional>
#include <string>
#include <string_view>

namespace vessmark::bench {

inline constexpr std::string_view kFirstPaintTitlePrefix = "vessmark-first-paint:";

inline constexpr const char* kFirstPaintProbe = R"JS((function () {
  const report = (entry) => {
    const at = performance.timeOrigin + entry.startTime;
    const set = () => { document.title = 'vessmark-first-paint:' + at.toFixed(3); };
    if (document.head) set(); else document.addEventListener('DOMContentLoaded', set);
  };
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) if (e.name === 'first-contentful-paint') report(e);
  }).observe({ type: 'paint', buffered: true });
})();)JS";

inline std::optional<std::string> first_paint_from_title(std::string_view title) {
  if (!title.starts_with(kFirstPaintTitlePrefix)) return std::nullopt;
  return std::string(title.substr(kFirstPaintTitlePrefix.size()));
}

}  // namespace vessmark::bench
