/*
 * Stores each window's size, position and maximized flag as a JSON object keyed by window label,
 * and runs a service that keeps this data in a map guarded by a mutex. on_build picks the file and
 * loads it. on_window_created records the label, applies any saved geometry, then takes a first
 * reading. Resize and move events read the window again, and a close request, destruction or exit
 * writes the whole map through save. observe updates states_ under mutex_, while save and state_of
 * copy the map out under the same lock so that disk writes and window calls run without holding
 * it.
 */
#include "framework/services/window_geometry.h"

#include <algorithm>
#include <limits>

#include "base/files.h"
#include "base/json.h"
#include "base/known_folders.h"

namespace vessmark::framework::services {

namespace {

// Used for every shape failure, whether at the top level or in one entry, so the error does not
// say which field was wrong.
constexpr std::string_view kMalformed = "malformed window state";

// Reads `key` of `object` as an integer that fits I.
template <typename I>
bool read_integer(const OrderedJson& object, const char* key, I& out) {
  auto it = object.find(key);
  // Missing keys and non-integer numbers such as 12.5 both fail here, and out is left unchanged.
  if (it == object.end() || !it->is_number_integer()) return false;
  // Unsigned JSON values are read as uint64 so that large ones are compared without a signed
  // conversion; only the upper bound can fail.
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) return false;
    out = static_cast<I>(v);
    return true;
  }
  // Signed path: for I = uint32_t, -1 is below the minimum 0 and fails; for I = int32_t,
  // -3000000000 is below the minimum and fails.
  auto v = it->get<std::int64_t>();
  if (v < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
      v > static_cast<std::int64_t>(std::numeric_limits<I>::max()))
    return false;
  out = static_cast<I>(v);
  return true;
}

Result<SavedWindowState> decode_state(const OrderedJson& value) {
  // Exactly five members are required, and the five lookups below each need their key, so any
  // extra key rejects the entry.
  if (!value.is_object() || value.size() != 5) return Error(std::string(kMalformed));
  SavedWindowState state;
  auto maximized = value.find("maximized");
  // A zero width or height is rejected so that restore never applies a zero size; x and y may be
  // any int32, negative included.
  if (!read_integer(value, "width", state.width) || !read_integer(value, "height", state.height) ||
      !read_integer(value, "x", state.x) || !read_integer(value, "y", state.y) ||
      state.width == 0 || state.height == 0 || maximized == value.end() ||
      !maximized->is_boolean())
    return Error(std::string(kMalformed));
  state.maximized = maximized->get<bool>();
  return state;
}

// Length of the intersection of [a0,a1) and [b0,b1), clamped at 0: overlap(0,100,80,300) is 20,
// and overlap(0,10,20,30) is 0.
std::int64_t overlap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
  return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

}  // namespace

// One malformed entry fails the whole parse, so load_window_state then drops the geometry of every
// window, not only that one.
Result<WindowStateMap> parse_window_state(std::string_view text) {
  VM_TRY_ASSIGN(OrderedJson value, json::parse<OrderedJson>(text));
  if (!value.is_object()) return Error(std::string(kMalformed));
  WindowStateMap out;
  for (auto it = value.begin(); it != value.end(); ++it) {
    VM_TRY_ASSIGN(SavedWindowState state, decode_state(it.value()));
    // The result is a std::map, so file order is lost and entries end up sorted by label.
    out.emplace(it.key(), state);
  }
  return out;
}

Result<std::string> write_window_state(const WindowStateMap& states) {
  // Each entry is written with exactly the five keys decode_state requires, so a written file
  // parses back to an equal map.
  OrderedJson out = OrderedJson::object();
  for (const auto& [label, s] : states)
    out[label] = OrderedJson{{"width", s.width},
                             {"height", s.height},
                             {"x", s.x},
                             {"y", s.y},
                             {"maximized", s.maximized}};
  VM_TRY_ASSIGN(std::string text, json::to_pretty(out));
  return text + "\n";
}

Result<void> save_window_state(const std::filesystem::path& file, const WindowStateMap& states) {
  VM_TRY_ASSIGN(std::string text, write_window_state(states));
  VM_TRY(create_dir_all(file.parent_path()));
  // The text is fully produced before any disk work, so a serialization failure leaves the
  // existing file untouched.
  return replace_file(file, text, with_extension(file, "tmp"));
}

WindowStateMap load_window_state(const std::filesystem::path& file) {
  auto text = read_file_capped(file, kMaxWindowStateBytes);
  // A missing file, an unreadable one and one over kMaxWindowStateBytes all end here with an empty
  // map, the same as a first run.
  if (!text.ok()) return {};
  auto parsed = parse_window_state(text.value());
  if (!parsed.ok()) return {};
  return std::move(parsed).value();
}

bool position_visible(const SavedWindowState& s, const std::vector<MonitorInfo>& monitors) {
  // Widened to int64 so that x + width cannot overflow: x = 2147483000 with width 1000 stays
  // exact.
  std::int64_t x0 = s.x, y0 = s.y;
  std::int64_t x1 = x0 + s.width, y1 = y0 + s.height;
  // A window narrower than kMinVisiblePixels needs only its own width on screen: width 30 needs
  // 30, width 800 needs 50.
  std::int64_t need_w = std::min<std::int64_t>(kMinVisiblePixels, s.width);
  std::int64_t need_h = std::min<std::int64_t>(kMinVisiblePixels, s.height);
  for (const auto& m : monitors) {
    std::int64_t mx0 = m.rect.position.x, my0 = m.rect.position.y;
    std::int64_t mx1 = mx0 + m.rect.size.width, my1 = my0 + m.rect.size.height;
    // Both axes must overlap the same monitor. Example: monitor 0,0 1920x1080 and window at x=1900
    // with width 800 gives an x overlap of 20 < 50, so it fails. The need > 0 checks reject a
    // zero-sized rectangle, which would otherwise pass with zero overlap.
    if (overlap(x0, x1, mx0, mx1) >= need_w && overlap(y0, y1, my0, my1) >= need_h &&
        need_w > 0 && need_h > 0)
      return true;
  }
  return false;
}

WindowGeometry::WindowGeometry(WindowGeometryOptions options) : options_(std::move(options)) {}

Result<void> WindowGeometry::on_build(App& app) {
  // An explicit file wins; otherwise a path under the config home needs both that folder and a
  // non-empty app identifier.
  if (options_.file) {
    file_ = options_.file;
  } else if (auto home = config_home(); home.ok() && !app.context().identifier.empty()) {
    file_ = home.value() / app.context().identifier / kWindowStateFileName;
  }
  // Without a folder to keep it in, geometry is simply not remembered.
  if (file_) {
    std::lock_guard lock(mutex_);
    // Replaces states_ wholesale, so a bad file leaves it empty.
    states_ = load_window_state(*file_);
  }
  return {};
}

bool WindowGeometry::tracked(const std::string& label) const {
  // With no filter, every label is tracked.
  return !options_.filter || options_.filter(label);
}

void WindowGeometry::on_window_created(App& app, const Window& window) {
  if (!tracked(window.label())) return;
  {
    std::lock_guard lock(mutex_);
    // Each label is kept once, even if a window with the same label is built again, so on_exit
    // observes it only once.
    if (std::find(live_.begin(), live_.end(), window.label()) == live_.end())
      live_.push_back(window.label());
  }
  // restore runs before observe, so the first reading is taken after the saved geometry has been
  // applied.
  restore(app, window);
  observe(window);
}

void WindowGeometry::restore(App& app, const Window& window) {
  // state_of returns a copy, so the window calls below run without mutex_ held.
  std::optional<SavedWindowState> saved = state_of(window.label());
  if (!saved) return;
  if (options_.flags & kStateSize)
    (void)window.set_inner_size(PhysicalSize{saved->width, saved->height});
  if (options_.flags & kStatePosition) {
    auto monitors = app.backend().monitors();
    // The position is used only when some monitor still shows enough of the saved rectangle. A
    // failed monitor query skips only the position.
    if (monitors.ok() && position_visible(*saved, monitors.value()))
      (void)window.set_outer_position(PhysicalPosition{saved->x, saved->y});
  }
  // Applied last, after the normal size and position have been set from the saved values.
  if ((options_.flags & kStateMaximized) && saved->maximized) (void)window.maximize();
}

void WindowGeometry::observe(const Window& window) {
  auto fullscreen = window.is_fullscreen();
  auto minimized = window.is_minimized();
  auto maximized = window.is_maximized();
  // If any query fails, the stored state stays as it was.
  if (!fullscreen.ok() || !minimized.ok() || !maximized.ok()) return;
  // Fullscreen and minimized readings are ignored, so the last normal rectangle and the maximized
  // flag survive them.
  if (fullscreen.value() || minimized.value()) return;
  std::lock_guard lock(mutex_);
  // fresh is true only when this label had no entry yet.
  auto [it, fresh] = states_.try_emplace(window.label());
  SavedWindowState& state = it->second;
  if (maximized.value()) {
    state.maximized = true;
    // A maximized window keeps its earlier rectangle. Only a label with no entry yet goes on to
    // record the maximized rectangle, so that it has something to restore.
    if (!fresh) return;
  } else {
    state.maximized = false;
  }
  // The rectangle of a normal window (or the first one seen at all).
  auto size = window.inner_size();
  auto position = window.outer_position();
  if (!size.ok() || !position.ok()) {
    // A newly inserted entry is removed again, so states_ never keeps an entry whose rectangle was
    // never read.
    if (fresh) states_.erase(it);
    return;
  }
  // A zero-sized reading is refused for the same reason decode_state refuses one.
  if (size.value().width == 0 || size.value().height == 0) {
    if (fresh) states_.erase(it);
    return;
  }
  state.width = size.value().width;
  state.height = size.value().height;
  state.x = position.value().x;
  state.y = position.value().y;
}

void WindowGeometry::on_window_event(App& app, const Window& window, const WindowEvent& event) {
  (void)app;
  if (!tracked(window.label())) return;
  if (std::holds_alternative<WindowResized>(event) || std::holds_alternative<WindowMoved>(event)) {
    observe(window);
  } else if (std::holds_alternative<WindowCloseRequested>(event)) {
    // The window is read once more before saving so that its final rectangle is written. After
    // WindowDestroyed it can no longer be queried, so that branch only saves.
    observe(window);
    (void)save();
  } else if (std::holds_alternative<WindowDestroyed>(event)) {
    (void)save();
  }
}

void WindowGeometry::on_exit(App& app, int code) {
  (void)code;
  std::vector<std::string> live;
  {
    std::lock_guard lock(mutex_);
    // Copied and released before observe runs, because observe locks mutex_ itself and std::mutex
    // is not recursive.
    live = live_;
  }
  for (const auto& label : live)
    if (auto window = app.get_window(label)) observe(*window);
  (void)save();
}

Result<void> WindowGeometry::save() {
  // With no file there is nothing to write, and the call reports success.
  if (!file_) return {};
  WindowStateMap states;
  {
    std::lock_guard lock(mutex_);
    // A copy is taken under the lock so that the disk write happens without holding mutex_.
    states = states_;
  }
  return save_window_state(*file_, states);
}

std::optional<SavedWindowState> WindowGeometry::state_of(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = states_.find(label);
  if (it == states_.end()) return std::nullopt;
  return it->second;
}

}  // namespace vessmark::framework::services
