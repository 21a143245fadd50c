// Both pages in the application's own window and engine (WebKitGTK under
// Xvfb): the stand-in site goes away, so the window shows the offline shell
// page with the installed launcher's page over its content area, driving the
// stand-in engine. At the smallest window (800 × 600) and at 1280 × 850, in
// both themes and languages, the test takes screenshots of the main view,
// every dialog and an error box (kept in the artifacts folder for a person
// to look at), checks colours and places in them, and reads the window as a
// screen reader does, through AT-SPI (atspi_read.py).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <thread>

#include "pages_session.h"

namespace vessmark::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIdentifier = "com.thevessmark.desktop";
// Where the shell page lays the launcher view: right of the expanded
// sidebar, under the window bar and the toolbar.
constexpr int kLauncherLeft = 232;
constexpr int kLauncherTop = 84;
// The launcher page's header, at its top.
constexpr int kHeaderHeight = 90;

struct Look {
  const char* name;
  const char* locale;
  const char* theme;
  int width;
  int height;
};

void PrintTo(const Look& look, std::ostream* out) { *out << look.name; }

struct Texts {
  std::vector<std::string> sections;
  std::string settings_button;
  std::string offline_title;
  std::vector<std::string> shell_selects;   // the settings dialog's, by their labels
  std::vector<std::string> header_buttons;  // Versions, Downloads, Settings, Account
  std::vector<std::string> dialog_titles;   // in the same order
  std::string hero_heading;
  // The width of the heading's first line in ems as Chromium draws it in the
  // bundled Inter (in DejaVu Sans, the machine's fallback, it is 16 % wider).
  double hero_line_ems;
  std::string status;
  std::string play;
  std::string error_details;  // the error box's last control, its disclosure
};

const Texts& texts_of(const std::string& locale) {
  static const Texts es{{"Inicio", "Recursos", "Servidores", "Feed", "Foros", "Grupos", "Mensajes", "Hosting",
                         "Freelance", "Tienda", "Launchers"},
                        "Ajustes de la app",
                        "Sin conexión",
                        {"Idioma", "Apariencia"},
                        {"Versiones", "Descargas", "Configuración", "Cuenta"},
                        {"Versiones de Minecraft", "Preparación y descargas", "Configuración", "Cuenta de Minecraft"},
                        "Tu próximo mundo empieza aquí.",
                        4.915,
                        "Conecta una cuenta con Minecraft Java para jugar.",
                        "Jugar",
                        "Información técnica"};
  static const Texts en{{"Home", "Resources", "Servers", "Feed", "Forums", "Groups", "Messages", "Hosting",
                         "Freelance", "Store", "Launchers"},
                        "App settings",
                        "You are offline",
                        {"Language", "Appearance"},
                        {"Versions", "Downloads", "Settings", "Account"},
                        {"Minecraft versions", "Preparation and downloads", "Settings", "Minecraft account"},
                        "Your next world starts here.",
                        4.211,
                        "Connect an account with Minecraft Java to play.",
                        "Play",
                        "Technical details"};
  return locale == "en" ? en : es;
}

fs::path env_dir(const char* name) {
  const char* value = std::getenv(name);
  return fs::path(value ? value : "");
}

fs::path game_dir() {
  return env_dir("XDG_DATA_HOME") / kIdentifier / "launchers" / "vessmark-client" / "vessmark-minecraft";
}

void prepare(const Look& look) { prepare_launcher_session({look.locale, look.theme, true, false}); }

pid_t engine_pid() {
  Json started = Json::parse(read_text_file((game_dir() / "argv.json").string()), nullptr, false);
  return started.is_object() ? started.value("pid", 0) : 0;
}

bool inside(const WindowRect& inner, const WindowRect& outer) {
  return inner.width > 0 && inner.height > 0 && inner.x >= outer.x && inner.y >= outer.y &&
         inner.x + inner.width <= outer.x + outer.width && inner.y + inner.height <= outer.y + outer.height;
}

// The launcher page's error box (an alert), as a screen reader finds it.
const Node* error_box_of(const std::vector<Node>& tree) {
  for (const auto& node : tree)
    if (node.showing && node.document == kLauncherDocument && (node.role == "notification" || node.role == "alert"))
      return &node;
  return nullptr;
}

bool overlap(const WindowRect& a, const WindowRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The controls and headings of the launcher page that `box` lies over, its
// own content left out.
std::vector<const Node*> covered_by(const std::vector<Node>& tree, const Node& box) {
  static const std::vector<std::string> kReachable = {"push button", "toggle button", "combo box", "entry",
                                                      "check box", "link", "heading", "spin button"};
  std::vector<const Node*> out;
  const Node* end_of_box = &box;
  for (std::size_t i = static_cast<std::size_t>(&box - tree.data()) + 1; i < tree.size() && tree[i].depth > box.depth; ++i)
    end_of_box = &tree[i];
  for (const auto& node : tree) {
    if (&node >= &box && &node <= end_of_box) continue;
    if (!node.showing || node.document != kLauncherDocument) continue;
    if (std::find(kReachable.begin(), kReachable.end(), node.role) == kReachable.end()) continue;
    if (overlap(node.box, box.box)) out.push_back(&node);
  }
  return out;
}

// ---- the display ----

bool near(Rgb a, Rgb b, int tolerance = 4) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string colour_text(Rgb c) {
  std::ostringstream out;
  out << "rgb(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
  return out.str();
}

int brightness(Rgb c) { return c.r + c.g + c.b; }

// The pixels inside `rect` that differ between two screenshots.
long differing(const Image& a, const Image& b, const WindowRect& rect) {
  long count = 0;
  for (int y = rect.y; y < rect.y + rect.height; ++y)
    for (int x = rect.x; x < rect.x + rect.width; ++x) {
      Rgb p = a.at(x, y), q = b.at(x, y);
      count += p.r != q.r || p.g != q.g || p.b != q.b ? 1 : 0;
    }
  return count;
}

// Nothing moved in the window between two screenshots.
bool same_window(const Image& a, const Image& b, int width, int height) {
  return a.ok() && b.ok() && differing(a, b, {0, 0, width, height}) == 0;
}

class PagesLook : public testing::TestWithParam<Look> {
 protected:
  // A screenshot of the display, and beside it the window alone.
  Image shot(const std::string& what) { return cropped(screenshot(shot_name(what))); }

  // The same, once the window has come to rest (two screenshots in a row
  // alike: a dialog's fade has ended, the page has painted) and `ready`
  // holds for it; the last one taken when that does not come in the short
  // time-out.
  Image shot_when(const std::string& what, const std::function<bool(const Image&)>& ready = {}) {
    return cropped(at_rest(shot_name(what), ready).image);
  }

  // Waits until the window has come to rest and `ready` holds for it; the
  // screenshots go to one file, whose path is kept for a failure message.
  bool rests_when(const std::function<bool(const Image&)>& ready, std::string* path) {
    Rest rest = at_rest(shot_name("at-rest"), ready);
    *path = rest.image.path();
    return rest.held;
  }

  WindowRect launcher_view() const {
    const Look& look = GetParam();
    return {kLauncherLeft, kLauncherTop, look.width - kLauncherLeft, look.height - kLauncherTop};
  }

  // A point of the launcher view beside its left edge, half way down: no
  // control lies there, and a dialog's backdrop darkens it.
  int margin_x() const { return kLauncherLeft + 4; }
  int margin_y() const { return kLauncherTop + launcher_view().height / 2; }

  // The launcher view below its header, whose buttons keep the focus and
  // the pointer.
  WindowRect below_header() const {
    WindowRect view = launcher_view();
    return {view.x, view.y + kHeaderHeight, view.width, view.height - kHeaderHeight};
  }

  // The launcher view shows again what it showed in `before` but for a few
  // pixels (the hover of its select, its hero's drawing): neither a
  // backdrop nor the shell's content is over it.
  bool view_as_in(const Image& now, const Image& before) const {
    WindowRect area = below_header();
    return differing(now, before, area) < static_cast<long>(area.width) * area.height / 50;
  }

 private:
  struct Rest {
    Image image;
    bool held = false;
  };

  Rest at_rest(const std::string& name, const std::function<bool(const Image&)>& ready) {
    const Look& look = GetParam();
    Rest rest;
    Image last;
    rest.image = screenshot_when(
        name,
        [&](const Image& now) {
          bool resting = same_window(last, now, look.width, look.height);
          last = now;
          rest.held = resting && (!ready || ready(now));
          return rest.held;
        },
        kShortTimeout);
    return rest;
  }

  std::string shot_name(const std::string& what) const {
    return std::string("pages-") + GetParam().name + "-" + what + ".png";
  }

  Image cropped(Image image) {
    const Look& look = GetParam();
    std::string crop = "convert " + image.path() + " -crop " + std::to_string(look.width) + "x" +
                       std::to_string(look.height) + "+0+0 +repage " + artifacts_dir() + "/window-" +
                       fs::path(image.path()).filename().string();
    EXPECT_EQ(std::system(crop.c_str()), 0) << crop;
    return image;
  }
};

TEST_P(PagesLook, BothPagesShowWholeAndReadAloud) {
  const Look& look = GetParam();
  const Texts& t = texts_of(look.locale);
  const bool dark = std::string(look.theme) == "dark";
  const Rgb shell_surface = dark ? Rgb{0x15, 0x13, 0x1B} : Rgb{0xFC, 0xFA, 0xFF};
  const Rgb launcher_surface = dark ? Rgb{21, 19, 27} : Rgb{252, 250, 255};
  prepare(look);

  StandInSite site;
  ASSERT_TRUE(site.start()) << site.describe();
  RunningApp app({});
  ASSERT_TRUE(app.started()) << app.output();
  auto window = wait_for_window(app.pid(), kLoadTimeout);
  ASSERT_TRUE(window) << app.output();
  ASSERT_TRUE(move_window(*window, 0, 0));
  ASSERT_TRUE(resize_window(*window, look.width, look.height));
  ASSERT_TRUE(wait_for_rect(*window, {0, 0, look.width, look.height}, kShortTimeout))
      << describe(window_rect(*window).value_or(WindowRect{}));
  // The site goes away while its page reloads: the offline page shows the
  // launcher, whose page starts the engine.
  ASSERT_TRUE(site.wait_for(
      [](const Json& r) { return r.value("type", "") == "report" && r.value("kind", "") == "page"; }, kLoadTimeout))
      << site.describe() << app.output();
  int reload = site.post("retry_connection", Json::object(), Millis{1500});
  ASSERT_TRUE(site.wait_command(reload, "received")) << site.describe();
  site.stop();
  ASSERT_TRUE(wait_for_output(app, "[motor] listo", kLoadTimeout))
      << app.output() << window_title(*window) << " " << shot("no-engine").path();

  auto tree = read_tree_until(app.pid(), [&](const std::vector<Node>& nodes) {
    return find_text(nodes, t.status) != nullptr && find_node(nodes, "landmark", "Secciones") != nullptr;
  });
  const Node* profile = nullptr;
  for (const auto& node : tree)
    if (node.showing && node.role == "combo box" && inside(node.box, launcher_view())) profile = &node;
  auto select_colour_in = [&](const Image& image) {
    return image.at(profile->box.x + profile->box.width - 40, profile->box.y + 2);
  };
  // The page has painted what the tree holds: its surface under the dock.
  Image main = shot_when("main", [&](const Image& now) { return !profile || near(select_colour_in(now), launcher_surface); });
  ASSERT_TRUE(main.ok());
  const Rgb margin = main.at(margin_x(), margin_y());

  // What a screen reader gets: the shell's sections in the interface
  // language, and the launcher page with its landmark, its first heading,
  // its buttons and the status line.
  for (const auto& section : t.sections)
    EXPECT_TRUE(find_node(tree, "push button", section)) << section << "\n" << describe(tree);
  // The shell's card lies under the launcher view: it is not read.
  EXPECT_FALSE(find_node(tree, "heading", t.offline_title)) << describe(tree);
  // The hero's two lines, read as one heading of the first level, drawn in
  // the page's own Inter: its first line is as wide as in Inter (the heading
  // is 4.4 % of the view's width, between 36 and 66 px).
  const Node* hero_heading = nullptr;
  for (const auto& node : tree) {
    std::string text = node.text;
    std::replace(text.begin(), text.end(), '\n', ' ');
    if (node.showing && node.role == "heading" && node.level == 1 && text == t.hero_heading) hero_heading = &node;
  }
  EXPECT_TRUE(hero_heading) << describe(tree);
  if (hero_heading) {
    const double size = std::clamp(0.044 * launcher_view().width, 36.0, 66.0);
    const double ems = hero_heading->line_width / size;
    EXPECT_NEAR(ems, t.hero_line_ems, 0.04 * t.hero_line_ems) << hero_heading->line_width << " px at " << size << " px";
  }
  // One main landmark: the launcher page's (the shell's is under the view).
  int mains = 0;
  for (const auto& node : tree) mains += node.showing && node.landmark == "main" ? 1 : 0;
  EXPECT_EQ(mains, 1) << describe(tree);
  const Node* play = find_node(tree, "push button", t.play);
  EXPECT_TRUE(play) << describe(tree);

  // The launcher's page fits its view: the status line and the dock are in
  // it, and the dock's select is drawn in the surface colour.
  const Node* status = find_text(tree, t.status);
  ASSERT_TRUE(status) << describe(tree);
  EXPECT_TRUE(inside(status->box, launcher_view())) << e2e::describe(status->box) << " " << main.path();
  if (play) {
    EXPECT_TRUE(inside(play->box, launcher_view())) << e2e::describe(play->box) << " " << main.path();
  }
  ASSERT_TRUE(profile) << describe(tree);
  Rgb select_colour = select_colour_in(main);
  EXPECT_TRUE(near(select_colour, launcher_surface)) << colour_text(select_colour) << " " << main.path();

  // Every dialog of the launcher, opened from its header button.
  std::vector<WindowRect> header_buttons;
  for (std::size_t i = 0; i < t.header_buttons.size(); ++i) {
    SCOPED_TRACE(t.header_buttons[i]);
    const Node* button = find_node(tree, "push button", t.header_buttons[i]);
    ASSERT_TRUE(button) << describe(tree);
    ASSERT_TRUE(click_node(*button));
    // The dialog's backdrop over the view.
    shot_when("dialog-" + std::to_string(i + 1), [&](const Image& now) {
      return brightness(now.at(margin_x(), margin_y())) * 10 < brightness(margin) * 8;
    });
    if (i == 0) {
      auto with_dialog = read_tree_until(
          app.pid(), [&](const std::vector<Node>& nodes) { return find_node(nodes, "dialog", t.dialog_titles[i]) != nullptr; });
      EXPECT_TRUE(find_node(with_dialog, "dialog", t.dialog_titles[i])) << describe(with_dialog);
    }
    ASSERT_TRUE(press_key("Escape"));
    // The dialog and its backdrop gone: the view is as before, and the next
    // click reaches the header.
    std::string at_rest;
    EXPECT_TRUE(rests_when([&](const Image& now) { return view_as_in(now, main); }, &at_rest))
        << "the dialog is still open: " << at_rest;
  }

  // The shell's settings dialog: the launcher view steps aside, and the
  // selects are the page's own.
  const Node* settings = find_node(tree, "push button", t.settings_button);
  ASSERT_TRUE(settings) << describe(tree);
  ASSERT_TRUE(click_node(*settings));
  auto shell_selects_of = [&](const std::vector<Node>& nodes) {
    std::vector<const Node*> found;
    for (const auto& node : nodes)
      if (node.showing && node.role == "combo box" &&
          std::find(t.shell_selects.begin(), t.shell_selects.end(), node.name) != t.shell_selects.end())
        found.push_back(&node);
    return found;
  };
  auto shell_select_colour = [](const Image& image, const Node& node) {
    return image.at(node.box.x + node.box.width - 40, node.box.y + node.box.height / 2 - 6);
  };
  auto with_settings = read_tree_until(
      app.pid(), [&](const std::vector<Node>& nodes) { return shell_selects_of(nodes).size() == t.shell_selects.size(); });
  // The launcher view has stepped aside from the dialog's selects.
  Image dialog = shot_when("shell-settings", [&](const Image& now) {
    for (const Node* node : shell_selects_of(with_settings))
      if (!near(shell_select_colour(now, *node), shell_surface, 3)) return false;
    return true;
  });
  int selects = 0;
  for (const Node* node : shell_selects_of(with_settings)) {
    ++selects;
    Rgb colour = shell_select_colour(dialog, *node);
    EXPECT_TRUE(near(colour, shell_surface, 3)) << colour_text(colour) << " " << dialog.path();
  }
  EXPECT_EQ(selects, 2) << describe(with_settings);
  // A screen reader hears a list to choose from, not a text to type, in
  // both pages.
  for (const Node* node : shell_selects_of(with_settings)) EXPECT_FALSE(node->editable) << node->name << " is editable";
  EXPECT_FALSE(profile->editable) << "the dock's select is editable";

  // The appearance's list, opened with the keyboard: the page's own, in the
  // dialog's colour, its two options read as a list box.
  const std::vector<const Node*> shown_selects = shell_selects_of(with_settings);
  ASSERT_EQ(shown_selects.size(), 2u) << describe(with_settings);
  const Node appearance_select = *shown_selects[1];
  ASSERT_TRUE(click_node(appearance_select));
  auto with_list = read_tree_until(app.pid(), [&](const std::vector<Node>& nodes) {
    return find_node(nodes, "list box", t.shell_selects[1]) != nullptr;
  });
  const Node* list = find_node(with_list, "list box", t.shell_selects[1]);
  ASSERT_TRUE(list) << "no list of the page's own: " << shot("shell-list-missing").path() << describe(with_list);
  std::vector<const Node*> options;
  for (const auto& node : with_list)
    if (node.showing && node.role == "list item" && inside(node.box, list->box)) options.push_back(&node);
  ASSERT_EQ(options.size(), 2u) << describe(with_list);
  std::sort(options.begin(), options.end(), [](const Node* a, const Node* b) { return a->box.y < b->box.y; });
  const Rgb elevated = dark ? Rgb{0x1A, 0x17, 0x21} : Rgb{0xFF, 0xFF, 0xFF};
  // Beside the text of the option not chosen (dark comes first), at the
  // list's right end.
  const Node other = *options[dark ? 1 : 0];
  auto list_colour = [&](const Image& image) {
    return image.at(other.box.x + other.box.width - 12, other.box.y + other.box.height / 2);
  };
  Image opened = shot_when("shell-settings-list", [&](const Image& now) { return near(list_colour(now), elevated, 3); });
  EXPECT_TRUE(near(list_colour(opened), elevated, 3)) << colour_text(list_colour(opened)) << " " << opened.path();
  // Escape closes the list, then the dialog.
  ASSERT_TRUE(press_key("Escape"));
  with_list = read_tree_until(app.pid(), [&](const std::vector<Node>& nodes) {
    return find_node(nodes, "list box", t.shell_selects[1]) == nullptr;
  });
  EXPECT_TRUE(find_node(with_list, "dialog", t.settings_button)) << "Escape on the list closed the dialog" << describe(with_list);
  ASSERT_TRUE(press_key("Escape"));
  // The dialog gone and the launcher view back over the content as before.
  std::string at_rest;
  EXPECT_TRUE(rests_when([&](const Image& now) { return view_as_in(now, main); }, &at_rest))
      << "the settings dialog is still open: " << at_rest;

  // The engine goes down: the error box appears in view. It goes down just
  // after the page's sessions poll, whose next round (4 s later) starts the
  // engine again and takes the box away.
  const int polls = engine_requests_of("game.sessions");
  const auto poll_deadline = std::chrono::steady_clock::now() + kShortTimeout;
  while (engine_requests_of("game.sessions") == polls && std::chrono::steady_clock::now() < poll_deadline)
    std::this_thread::sleep_for(Millis{50});
  pid_t engine = engine_pid();
  ASSERT_GT(engine, 0);
  ASSERT_EQ(::kill(engine, SIGKILL), 0);
  auto with_error = read_tree_until(app.pid(), [&](const std::vector<Node>& nodes) {
    return find_text(nodes, "ENGINE_DOWN") != nullptr;
  });
  // At once: the next poll takes the box away, sooner than the window
  // would be seen at rest.
  Image error = shot("error");
  const Node* alert = error_box_of(with_error);
  ASSERT_TRUE(alert) << describe(with_error);
  EXPECT_TRUE(inside(alert->box, launcher_view())) << e2e::describe(alert->box) << " " << error.path();
  // It comes after the status line and lies over nothing: no control or
  // heading of the page is under it (what Tab would reach unseen).
  const Node* status_now = find_text(with_error, t.status);
  ASSERT_TRUE(status_now) << describe(with_error);
  EXPECT_GE(alert->box.y, status_now->box.y + status_now->box.height) << e2e::describe(alert->box) << " " << error.path();
  // It is seen whole, down to its last control: the box is as tall as
  // what it holds (the page scrolls rather than squeeze it).
  bool details_seen = false;
  for (std::size_t i = static_cast<std::size_t>(alert - with_error.data()) + 1;
       i < with_error.size() && with_error[i].depth > alert->depth; ++i) {
    const Node& inner = with_error[i];
    if (!inner.showing || (inner.text.empty() && inner.name.empty())) continue;
    EXPECT_TRUE(inside(inner.box, alert->box)) << inner.role << " \"" << inner.name << inner.text << "\" "
                                               << e2e::describe(inner.box) << " is cut off by the error box "
                                               << e2e::describe(alert->box) << " " << error.path();
    details_seen = details_seen || inner.name == t.error_details;
  }
  EXPECT_TRUE(details_seen) << "the error box " << e2e::describe(alert->box) << " hides its \"" << t.error_details
                            << "\": " << error.path() << describe(with_error);
  for (const Node* node : covered_by(with_error, *alert))
    ADD_FAILURE() << node->role << " \"" << node->name << "\" " << e2e::describe(node->box) << " is under the error box "
                  << e2e::describe(alert->box) << " " << error.path();
}

const Look kLooks[] = {
    {"1280x850-dark-es", "es", "dark", 1280, 850},  {"1280x850-light-es", "es", "light", 1280, 850},
    {"1280x850-dark-en", "en", "dark", 1280, 850},  {"1280x850-light-en", "en", "light", 1280, 850},
    {"800x600-dark-es", "es", "dark", 800, 600},    {"800x600-light-es", "es", "light", 800, 600},
    {"800x600-dark-en", "en", "dark", 800, 600},    {"800x600-light-en", "en", "light", 800, 600},
};

INSTANTIATE_TEST_SUITE_P(Looks, PagesLook, testing::ValuesIn(kLooks), [](const testing::TestParamInfo<Look>& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
});

}  // namespace
}  // namespace vessmark::e2e
