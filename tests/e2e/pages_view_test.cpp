// Where the launcher view lies over the shell page and how the keyboard
// moves between the two, in the application's own window (WebKitGTK under
// Xvfb, openbox where the window manager matters), read through AT-SPI as a
// screen reader reads it: the view covers exactly the shell's content area
// before, in and after fullscreen and at every text scale, a reload of the
// launcher page keeps the current language and theme, and Tab and Shift+Tab
// walk the shell's controls and the launcher's in reading order, stopping on
// nothing that the view covers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <thread>
#include <utility>

#include "pages_session.h"

namespace vessmark::e2e {
namespace {

constexpr const char* kToolbarName = "Herramientas de la aplicación";

std::string view_failure(const std::vector<Node>& tree) { return "\n" + describe(tree); }

// The launcher view's box as the tree shows it: the part of the launcher
// page's document inside the window. The document is as tall as the page's
// content where that does not fit the view (a large text scale: the page
// then scrolls), and AT-SPI gives the whole document.
std::optional<WindowRect> launcher_view(const std::vector<Node>& tree) {
  const Node* page = find_document(tree, kLauncherDocument);
  auto window = std::find_if(tree.begin(), tree.end(), [](const Node& node) { return node.role == "frame"; });
  if (page == nullptr || window == tree.end()) return std::nullopt;
  const WindowRect& a = page->box;
  const WindowRect& b = window->box;
  const int left = std::max(a.x, b.x);
  const int top = std::max(a.y, b.y);
  const int right = std::min(a.x + a.width, b.x + b.width);
  const int bottom = std::min(a.y + a.height, b.y + b.height);
  return WindowRect{left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

// The launcher view's box once the tree shows it as `expected`, or the last
// box seen.
std::optional<WindowRect> wait_for_view(pid_t pid, const WindowRect& expected, std::vector<Node>* last) {
  auto tree = read_tree_until(pid, [&](const std::vector<Node>& nodes) { return launcher_view(nodes) == expected; });
  if (last != nullptr) *last = tree;
  return launcher_view(tree);
}

TEST(PagesView, LauncherViewFollowsFullscreenBothWays) {
  WindowManager openbox;
  ASSERT_TRUE(openbox.running()) << "openbox did not start (scripts/install-deps.sh installs it)";
  prepare_launcher_session({});
  LauncherWindow session(1280, 850);
  ASSERT_EQ(session.failure(), "");

  struct Step {
    const char* name;
    WindowRect view;
  };
  // The screen is 1600 × 1000; the shell's window bar (28) goes away in
  // fullscreen, its toolbar (56) stays.
  const Step steps[] = {
      {"before fullscreen", {232, 84, 1048, 766}},
      {"in fullscreen", {232, 56, 1368, 944}},
      {"after fullscreen", {232, 84, 1048, 766}},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].name);
    if (i > 0) {
      ASSERT_TRUE(press_key("F11"));
    }
    std::vector<Node> tree;
    auto box = wait_for_view(session.pid(), steps[i].view, &tree);
    ASSERT_TRUE(box) << view_failure(tree);
    Image shot = screenshot(std::string("view-fullscreen-") + std::to_string(i) + ".png");
    EXPECT_EQ(*box, steps[i].view) << describe(*box) << " " << shot.path() << view_failure(tree);
    // And it stays there once the window has settled.
    std::this_thread::sleep_for(Millis{1500});
    tree = read_tree(session.pid());
    auto view = launcher_view(tree);
    ASSERT_TRUE(view) << view_failure(tree);
    EXPECT_EQ(*view, steps[i].view) << describe(*view);
    const Node* toolbar = find_node(tree, "landmark", kToolbarName);
    ASSERT_TRUE(toolbar) << view_failure(tree);
    EXPECT_EQ(toolbar->box.y + toolbar->box.height, view->y) << describe(toolbar->box);
  }
}

// The window's text scale (GDK_DPI_SCALE, what "Large text" sets) zooms both
// pages; the window's scale (GDK_SCALE) doubles every pixel.
struct Scale {
  const char* name;
  const char* variable;
  const char* value;
  // The window's size in the display's pixels.
  int width, height;
  // The view's box as AT-SPI gives it, in the window's logical pixels.
  WindowRect view;
};

void PrintTo(const Scale& scale, std::ostream* out) { *out << scale.name; }

class PagesViewScale : public testing::TestWithParam<Scale> {};

TEST_P(PagesViewScale, LauncherViewCoversTheShellContentArea) {
  const Scale& scale = GetParam();
  ASSERT_EQ(::setenv(scale.variable, scale.value, 1), 0);
  prepare_launcher_session({});
  LauncherWindow session(scale.width, scale.height);
  ASSERT_EQ(session.failure(), "");

  std::vector<Node> tree;
  auto box = wait_for_view(session.pid(), scale.view, &tree);
  ASSERT_TRUE(box) << view_failure(tree);
  EXPECT_EQ(*box, scale.view) << describe(*box) << view_failure(tree);
  // Right under the shell's toolbar, and as wide.
  const Node* toolbar = find_node(tree, "landmark", kToolbarName);
  ASSERT_TRUE(toolbar) << view_failure(tree);
  EXPECT_NEAR(box->x, toolbar->box.x, 1) << describe(toolbar->box);
  EXPECT_NEAR(box->y, toolbar->box.y + toolbar->box.height, 1) << describe(toolbar->box);
  EXPECT_NEAR(box->x + box->width, toolbar->box.x + toolbar->box.width, 1) << describe(toolbar->box);
  // Kept for a person to look at.
  screenshot(std::string("view-scale-") + scale.name + ".png");
}

const Scale kScales[] = {
    // 1280 × 850 window pixels are 1024 × 680 CSS pixels of the shell.
    {"text_125", "GDK_DPI_SCALE", "1.25", 1280, 850, {290, 105, 990, 745}},
    // 640 × 425 CSS pixels: the launcher page is taller and scrolls.
    {"text_200", "GDK_DPI_SCALE", "2", 1280, 850, {464, 168, 816, 682}},
    // The smallest window, 800 × 600, at twice the pixels: CSS pixels are
    // the window's logical pixels.
    {"window_200", "GDK_SCALE", "2", 1600, 1200, {232, 84, 568, 516}},
};

INSTANTIATE_TEST_SUITE_P(Scales, PagesViewScale, testing::ValuesIn(kScales),
                         [](const testing::TestParamInfo<Scale>& info) { return std::string(info.param.name); });

// Whether any object of the launcher page is in the accessibility tree at
// all (showing or not).
bool launcher_in_tree(const std::vector<Node>& tree) {
  return std::any_of(tree.begin(), tree.end(), [](const Node& node) {
    return node.document == kLauncherDocument || (is_web_document(node.role) && node.name == kLauncherDocument);
  });
}

// The shell's card while the launcher view has no room, as a screen reader
// reads it: its heading, and its Retry button (a push button of the shell).
const Node* no_room_heading(const std::vector<Node>& tree) {
  return find_node(tree, "heading", "Vessmark Client necesita más espacio");
}
// (Where the card is taller than the window the page scrolls: what lies
// below is in the tree but not showing.)
const Node* shell_retry(const std::vector<Node>& tree) {
  for (const auto& node : tree)
    if (node.document == kShellDocument && node.role == "push button" && node.name == "Reintentar") return &node;
  return nullptr;
}
const Node* in_tree(const std::vector<Node>& tree, const std::string& part) {
  for (const auto& node : tree)
    if (node.text.find(part) != std::string::npos) return &node;
  return nullptr;
}

// Large text (GDK_DPI_SCALE 2) in the smallest window: 800 × 600 window
// pixels are 400 × 300 CSS pixels, and beside the expanded sidebar the
// content area is 168 px wide, under the 200 px the launcher view needs.
// The view stays hidden and out of the accessibility tree, the shell says
// why and stays usable (its card whole in the window, Retry readable);
// collapsing the sidebar makes room. A view shown in a larger window is
// taken away when the window shrinks, and comes back when it grows.
struct LargeText {
  const char* name;
  bool expanded;
  // The window's size at the start, and the one it is resized to (none:
  // it stays).
  int width, height;
  std::optional<std::pair<int, int>> resized;
};

void PrintTo(const LargeText& c, std::ostream* out) { *out << c.name; }

class PagesViewLargeText : public testing::TestWithParam<LargeText> {};

TEST_P(PagesViewLargeText, TheViewFitsOrTheShellSaysWhy) {
  const LargeText& c = GetParam();
  ASSERT_EQ(::setenv("GDK_DPI_SCALE", "2", 1), 0);
  LauncherPrefs prefs;
  prefs.sidebar_expanded = c.expanded;
  prepare_launcher_session(prefs);
  const bool fits_at_start = !(c.expanded && c.width == 800);
  LauncherWindow session(c.width, c.height, fits_at_start);
  ASSERT_EQ(session.failure(), "");
  // The smallest window's view with the collapsed sidebar: 76 × 84 CSS
  // pixels in, 324 × 216 of them.
  const WindowRect collapsed_view{152, 168, 648, 432};
  const WindowRect window{0, 0, 800, 600};

  auto expect_no_room = [&](const char* step) {
    SCOPED_TRACE(step);
    auto tree = read_tree_until(session.pid(), [](const std::vector<Node>& nodes) {
      return no_room_heading(nodes) != nullptr && !launcher_in_tree(nodes);
    }, kLoadTimeout);
    Image shot = screenshot(std::string("view-large-text-") + c.name + "-" + step + ".png");
    EXPECT_FALSE(launcher_in_tree(tree)) << shot.path() << view_failure(tree);
    const Node* heading = no_room_heading(tree);
    ASSERT_TRUE(heading) << shot.path() << view_failure(tree);
    EXPECT_TRUE(in_tree(tree, "Contrae la barra lateral o agranda la ventana")) << view_failure(tree);
    const Node* retry = shell_retry(tree);
    ASSERT_TRUE(retry) << "the card is inert: " << shot.path() << view_failure(tree);
    // The card lies right of the sidebar (464 window pixels) and inside the
    // window.
    for (const Node* node : {heading, retry}) {
      EXPECT_GE(node->box.x, 464) << describe(node->box) << " " << shot.path();
      EXPECT_LE(node->box.x + node->box.width, window.width) << describe(node->box) << " " << shot.path();
    }
  };

  if (c.resized) {
    // Shown first at the window's size, right of the sidebar.
    const WindowRect before = c.expanded ? WindowRect{464, 168, c.width - 464, c.height - 168}
                                         : WindowRect{152, 168, c.width - 152, c.height - 168};
    std::vector<Node> tree;
    auto box = wait_for_view(session.pid(), before, &tree);
    ASSERT_EQ(box, std::optional<WindowRect>(before)) << view_failure(tree);
    ASSERT_TRUE(resize_window(session.window(), c.resized->first, c.resized->second));
    ASSERT_TRUE(wait_for_rect(session.window(), {0, 0, c.resized->first, c.resized->second}, kShortTimeout));
  }
  if (c.expanded) {
    expect_no_room("expanded");
    if (HasFatalFailure()) return;
    const Node* collapse = find_node(read_tree(session.pid()), "push button", "Contraer");
    ASSERT_TRUE(collapse);
    ASSERT_TRUE(click_node(*collapse));
  }
  std::vector<Node> tree;
  auto box = wait_for_view(session.pid(), collapsed_view, &tree);
  Image shot = screenshot(std::string("view-large-text-") + c.name + "-collapsed.png");
  ASSERT_TRUE(box) << shot.path() << view_failure(tree);
  EXPECT_EQ(*box, collapsed_view) << describe(*box) << " " << shot.path();
  // What the view covers is no longer read.
  tree = read_tree_until(session.pid(), [](const std::vector<Node>& nodes) { return shell_retry(nodes) == nullptr; });
  EXPECT_FALSE(shell_retry(tree)) << view_failure(tree);
  EXPECT_FALSE(no_room_heading(tree)) << view_failure(tree);

  if (c.resized) {
    // Back to the larger window: the view follows.
    ASSERT_TRUE(resize_window(session.window(), c.width, c.height));
    const WindowRect grown{152, 168, c.width - 152, c.height - 168};
    box = wait_for_view(session.pid(), grown, &tree);
    EXPECT_EQ(box, std::optional<WindowRect>(grown)) << view_failure(tree);
  }
}

const LargeText kLargeTexts[] = {
    {"start_expanded", true, 800, 600, std::nullopt},
    {"start_collapsed", false, 800, 600, std::nullopt},
    {"resized_expanded", true, 1280, 850, std::pair{800, 600}},
};

INSTANTIATE_TEST_SUITE_P(LargeText, PagesViewLargeText, testing::ValuesIn(kLargeTexts),
                         [](const testing::TestParamInfo<LargeText>& info) { return std::string(info.param.name); });

// While the shell's settings dialog is open the launcher view is hidden: a
// screen reader finds none of its page, and when the dialog closes the page
// is back as it was (not loaded again).
TEST(PagesView, AHiddenLauncherViewIsNotInTheAccessibilityTree) {
  prepare_launcher_session({});
  LauncherWindow session(1280, 850);
  ASSERT_EQ(session.failure(), "");
  const WindowRect view{232, 84, 1048, 766};
  std::vector<Node> tree;
  ASSERT_EQ(wait_for_view(session.pid(), view, &tree), std::optional<WindowRect>(view)) << view_failure(tree);
  const int loads = engine_requests_of("versions.list");

  const Node* settings = find_node(tree, "push button", "Ajustes de la app");
  ASSERT_TRUE(settings) << view_failure(tree);
  ASSERT_TRUE(click_node(*settings));
  tree = read_tree_until(session.pid(), [](const std::vector<Node>& nodes) {
    return find_node(nodes, "dialog", "Ajustes de la app") != nullptr && !launcher_in_tree(nodes);
  });
  ASSERT_TRUE(find_node(tree, "dialog", "Ajustes de la app")) << view_failure(tree);
  EXPECT_FALSE(launcher_in_tree(tree)) << "the hidden view is read:" << view_failure(tree);

  ASSERT_TRUE(press_key("Escape"));
  ASSERT_EQ(wait_for_view(session.pid(), view, &tree), std::optional<WindowRect>(view)) << view_failure(tree);
  EXPECT_TRUE(find_node(tree, "push button", "Jugar")) << view_failure(tree);
  EXPECT_EQ(engine_requests_of("versions.list"), loads) << "the launcher page started again";
}

// A screen reader reads a button's name and then its description: the
// shell's buttons say their name once, and its sections are a named
// navigation.
TEST(PagesView, ShellNamesItsSectionsAndSaysEachButtonOnce) {
  prepare_launcher_session({});
  LauncherWindow session(1280, 850);
  ASSERT_EQ(session.failure(), "");
  auto tree = read_tree_until(session.pid(), [](const std::vector<Node>& nodes) {
    return find_node(nodes, "push button", "Contraer") != nullptr && find_document(nodes, kLauncherDocument) != nullptr;
  });
  const Node* sections = find_node(tree, "landmark", "Secciones");
  ASSERT_TRUE(sections) << view_failure(tree);
  EXPECT_EQ(sections->landmark, "navigation");
  int buttons = 0;
  for (const auto& node : tree) {
    if (!node.showing || node.document != kShellDocument || node.role != "push button") continue;
    ++buttons;
    EXPECT_NE(node.name, "") << describe(node.box);
    EXPECT_EQ(node.description, "") << node.name << " is read twice";
  }
  // The window's three, the eleven sections, settings and collapse.
  EXPECT_EQ(buttons, 16) << view_failure(tree);
}

// The user switches the shell to English and the light theme while the
// launcher page shows its start failure; its Retry reloads the page, which
// comes back in the language and theme shown last.
TEST(PagesView, ReloadedLauncherPageKeepsTheCurrentAppearance) {
  LauncherPrefs prefs;
  prefs.engine_fails = true;
  prepare_launcher_session(prefs);
  LauncherWindow session(1280, 850, false);
  ASSERT_EQ(session.failure(), "");
  // A button of the launcher page (the shell has a "Reintentar" of its own).
  auto has_button = [](const std::string& name) {
    return [name](const std::vector<Node>& nodes) {
      return std::any_of(nodes.begin(), nodes.end(), [&](const Node& node) {
        return node.showing && node.role == "push button" && node.name == name && node.document == kLauncherDocument;
      });
    };
  };
  auto tree = read_tree_until(session.pid(), has_button("Reintentar"), kLoadTimeout);
  ASSERT_TRUE(has_button("Reintentar")(tree)) << view_failure(tree);

  // The settings dialog: its close button has the focus, then the language
  // and the appearance, each a list that Down opens and Enter chooses from;
  // Escape closes the dialog and the view comes back.
  const Node* settings = find_node(tree, "push button", "Ajustes de la app");
  ASSERT_TRUE(settings) << view_failure(tree);
  ASSERT_TRUE(click_at(settings->box.x + settings->box.width / 2, settings->box.y + settings->box.height / 2));
  // Open: both of its selects show.
  tree = read_tree_until(session.pid(), [](const std::vector<Node>& nodes) {
    return std::count_if(nodes.begin(), nodes.end(), [](const Node& node) {
             return node.showing && node.role == "combo box" && (node.name == "Idioma" || node.name == "Apariencia");
           }) == 2;
  });
  for (const char* key : {"Tab", "Down", "Down", "Return", "Tab", "Down", "Down", "Return", "Escape"}) {
    ASSERT_TRUE(press_key(key));
    std::this_thread::sleep_for(Millis{500});
  }
  tree = read_tree_until(session.pid(), has_button("Retry"));
  ASSERT_TRUE(has_button("Retry")(tree)) << "the launcher page is not in English" << view_failure(tree);

  const int starts = engine_requests_of("system.info");
  ASSERT_TRUE(press_button(session.pid(), "Retry"));
  tree = read_tree_until(session.pid(), [&](const std::vector<Node>& nodes) {
    return engine_requests_of("system.info") > starts &&
           (has_button("Retry")(nodes) || has_button("Reintentar")(nodes));
  }, kLoadTimeout);
  EXPECT_GT(engine_requests_of("system.info"), starts) << "the page did not load again";
  EXPECT_TRUE(has_button("Retry")(tree)) << view_failure(tree);
  EXPECT_FALSE(has_button("Reintentar")(tree)) << view_failure(tree);
  // The launcher page's light canvas, below its header.
  const Rgb light{0xF8, 0xF6, 0xFC};
  Image shot = screenshot_when("view-reloaded.png", [&](const Image& now) {
    return find_colour(now, {232, 84, 1048, 766}, light, 8).count > 1048L * 766 / 20;
  }, kShortTimeout);
  ASSERT_TRUE(shot.ok());
  EXPECT_GT(find_colour(shot, {232, 84, 1048, 766}, light, 8).count, 1048L * 766 / 20) << shot.path();
}

bool inside(const WindowRect& inner, const WindowRect& outer) {
  return inner.width > 0 && inner.height > 0 && inner.x >= outer.x && inner.y >= outer.y &&
         inner.x + inner.width <= outer.x + outer.width && inner.y + inner.height <= outer.y + outer.height;
}

std::string describe(const std::vector<std::optional<FocusStop>>& stops) {
  std::string out;
  for (const auto& stop : stops) out += "\n  " + describe(stop);
  return out;
}

// The stops whose focus event came in time to be told apart.
std::vector<std::optional<FocusStop>> seen(const std::vector<std::optional<FocusStop>>& stops) {
  std::vector<std::optional<FocusStop>> out;
  for (const auto& stop : stops)
    if (stop) out.push_back(stop);
  return out;
}

// One round of stops from the first stop named `first` to the next one.
std::vector<std::optional<FocusStop>> one_round(const std::vector<std::optional<FocusStop>>& stops,
                                                const std::string& first) {
  auto is_first = [&](const std::optional<FocusStop>& stop) {
    return stop && stop->document == kShellDocument && stop->name == first;
  };
  auto begin = std::find_if(stops.begin(), stops.end(), is_first);
  if (begin == stops.end()) return {};
  auto end = std::find_if(begin + 1, stops.end(), is_first);
  if (end == stops.end()) return {};
  return {begin, end};
}

// What a screen reader says of each stop.
std::vector<std::string> spoken(std::vector<std::optional<FocusStop>>::const_iterator begin,
                                std::vector<std::optional<FocusStop>>::const_iterator end) {
  std::vector<std::string> out;
  for (auto it = begin; it != end; ++it) out.push_back((*it)->role + " " + (*it)->name);
  return out;
}

// With the launcher shown, Tab goes from the window bar through the sidebar
// to the launcher's controls and round again, and Shift+Tab walks the same
// round backwards: from the window bar's first button to the launcher's
// last control. Every press lands on a control of one of the two pages,
// never on a view itself, nor on anything under the launcher view.
TEST(PagesView, TabWalksTheShellAndThenTheLauncherInReadingOrder) {
  prepare_launcher_session({});
  LauncherWindow session(1280, 850);
  ASSERT_EQ(session.failure(), "");
  const WindowRect view{232, 84, 1048, 766};
  auto tree = read_tree_until(session.pid(), [&](const std::vector<Node>& nodes) {
    const Node* launcher = find_document(nodes, kLauncherDocument);
    return launcher != nullptr && launcher->box == view && find_node(nodes, "push button", "Jugar") != nullptr;
  });
  ASSERT_TRUE(find_node(tree, "push button", "Jugar")) << view_failure(tree);

  // The keyboard goes to the window once the user has clicked into it: on
  // the toolbar's title, which does nothing.
  const Node* title = find_node(tree, "heading", "Launchers");
  ASSERT_TRUE(title) << view_failure(tree);
  ASSERT_TRUE(click_at(title->box.x + 4, title->box.y + title->box.height / 2));
  std::this_thread::sleep_for(Millis{500});
  const std::vector<std::string> shell_stops = {
      "Minimizar", "Maximizar", "Cerrar aplicación", "Inicio", "Recursos", "Servidores", "Feed", "Foros",
      "Grupos", "Mensajes", "Hosting", "Freelance", "Tienda", "Launchers", "Ajustes de la app", "Contraer"};
  auto walk = [&](const char* key, int presses) {
    auto stops = focus_walk(session.pid(), key, presses);
    EXPECT_EQ(stops.size(), static_cast<std::size_t>(presses)) << key;
    for (const auto& stop : stops) {
      if (!stop) continue;
      if (stop->document == kShellDocument) {
        EXPECT_FALSE(inside(stop->box, view)) << key << ": a stop under the launcher view: " << describe(stop);
      } else if (stop->document == kLauncherDocument) {
        EXPECT_TRUE(inside(stop->box, view)) << key << ": " << describe(stop);
      } else {
        ADD_FAILURE() << key << ": a stop on no control of either page: " << describe(stop);
      }
    }
    return seen(stops);
  };

  auto forward = walk("Tab", 60);
  auto round = one_round(forward, shell_stops.front());
  ASSERT_GT(round.size(), shell_stops.size()) << "no whole round:" << describe(forward);
  for (std::size_t i = 0; i < shell_stops.size(); ++i) {
    EXPECT_EQ(round[i]->document, kShellDocument) << i << describe(round);
    EXPECT_EQ(round[i]->name, shell_stops[i]) << i << describe(round);
  }
  for (std::size_t i = shell_stops.size(); i < round.size(); ++i)
    EXPECT_EQ(round[i]->document, kLauncherDocument) << i << describe(round);

  // Backwards: from the shell's first control to the launcher's last, from
  // the launcher's first to the shell's last, and the launcher's controls in
  // between from the last to the first. (A focus event that comes again
  // late is one stop, not two.)
  auto backward = walk("shift+Tab", 2 * static_cast<int>(round.size()) + 2);
  backward.erase(std::unique(backward.begin(), backward.end()), backward.end());
  const auto launcher_part = round.begin() + static_cast<std::ptrdiff_t>(shell_stops.size());
  std::vector<std::string> launcher_back = spoken(launcher_part, round.end());
  std::reverse(launcher_back.begin(), launcher_back.end());
  const std::vector<std::string> said = spoken(backward.begin(), backward.end());
  EXPECT_NE(std::search(said.begin(), said.end(), launcher_back.begin(), launcher_back.end()), said.end())
      << describe(backward);
  const std::string launcher_first = launcher_back.back();
  // Off either end the focus goes to the other page, never round inside the
  // same one; a late focus event of another stop may stand for one of them.
  int into_launcher = 0;
  int into_shell = 0;
  for (std::size_t i = 0; i + 1 < backward.size(); ++i) {
    const FocusStop& from = *backward[i];
    const FocusStop& to = *backward[i + 1];
    if (from.document == kShellDocument && from.name == shell_stops.front()) {
      EXPECT_NE(to.document, kShellDocument) << "round inside the shell:" << describe(backward);
      if (to.document == kLauncherDocument && said[i + 1] == launcher_back.front()) ++into_launcher;
    } else if (from.document == kLauncherDocument && said[i] == launcher_first) {
      EXPECT_NE(to.document, kLauncherDocument) << "round inside the launcher:" << describe(backward);
      if (to.document == kShellDocument && to.name == shell_stops.back()) ++into_shell;
    }
  }
  EXPECT_GT(into_launcher, 0) << describe(backward);
  EXPECT_GT(into_shell, 0) << describe(backward);
}

}  // namespace
}  // namespace vessmark::e2e
