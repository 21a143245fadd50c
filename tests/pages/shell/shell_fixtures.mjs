// Replies and helpers shared by the shell page's tests.
export const SECTION_ROUTES = [
  '/', '/recursos', '/servidores', '/social', '/social/foros', '/social/grupos',
  '/social/mensajes', '/hosting', '/freelance', '/tienda', '/launchers', '/launchers/vessmark-client',
];

// The page's own sections table: path, Spanish and English labels.
export const SHELL_SECTIONS = [
  ['/', 'Inicio', 'Home'],
  ['/recursos', 'Recursos', 'Resources'],
  ['/servidores', 'Servidores', 'Servers'],
  ['/social', 'Feed', 'Feed'],
  ['/social/foros', 'Foros', 'Forums'],
  ['/social/grupos', 'Grupos', 'Groups'],
  ['/social/mensajes', 'Mensajes', 'Messages'],
  ['/hosting', 'Hosting', 'Hosting'],
  ['/freelance', 'Freelance', 'Freelance'],
  ['/tienda', 'Tienda', 'Store'],
  ['/launchers', 'Launchers', 'Launchers'],
];

export function preferences(overrides = {}) {
  return {
    locale: 'es',
    theme: 'dark',
    sidebarExpanded: true,
    restoreLastRoute: true,
    lastSection: '/',
    sections: [...SECTION_ROUTES],
    ...overrides,
  };
}

export function uiState(overrides = {}, version = '0.4.4') {
  return { preferences: preferences(overrides), initialized: true, version };
}

export function component(installed) {
  return {
    id: 'vessmark-client',
    version: '0.1.0',
    installedVersion: installed ? '0.1.0' : null,
    installed,
    updateAvailable: false,
    supported: true,
  };
}

export function windowState(maximized = false, customChrome = true, fullscreen = false) {
  return { maximized, customChrome, fullscreen };
}

// A bridge for a page that boots normally: stored preferences, launcher as
// given, custom chrome accepted, the site asked for successfully.
export function shellBridge({ prefs = {}, installed = false, state = windowState() } = {}) {
  return {
    desktop_ui_state: (args) => (args.preferences ? uiState(args.preferences) : uiState(prefs)),
    launcher_component: component(installed),
    desktop_control: () => state,
    retry_connection: null,
    launcher_surface: null,
  };
}

// Opens shell pages of `suite` and waits until the start has asked for custom
// chrome, its last awaited step: (path, shellBridge options, further bridge
// entries, further openPage options) -> session.
export function bootedOpener(suite) {
  return async (path, bridgeOptions = {}, extra = {}, openOptions = {}) => {
    const session = await suite.open(path, { bridge: { ...shellBridge(bridgeOptions), ...extra }, ...openOptions });
    await session.waitForCall('desktop_control');
    await session.idle();
    return session;
  };
}

// What the page shows, read in one go.
export async function pageState(session) {
  return session.page.evaluate(() => {
    const root = document.documentElement;
    const byId = (id) => document.getElementById(id);
    const nav = [...byId('sections').children].map((el) =>
      el.tagName === 'P'
        ? { heading: el.textContent, className: el.className }
        : {
            section: el.getAttribute('data-section'),
            label: el.querySelector('.nav-label').textContent,
            glyph: el.querySelector('.nav-icon').textContent,
            title: el.getAttribute('title'),
            aria: el.getAttribute('aria-label'),
            active: el.classList.contains('active'),
            current: el.getAttribute('aria-current'),
          },
    );
    const maximize = byId('maximize');
    return {
      lang: root.getAttribute('lang'),
      theme: root.getAttribute('data-theme'),
      compact: root.getAttribute('data-compact'),
      fullscreen: root.getAttribute('data-fullscreen'),
      title: byId('title').textContent,
      description: byId('description').textContent,
      connection: byId('connection').textContent,
      sectionTitle: byId('section-title').textContent,
      version: byId('version').textContent,
      retryDisabled: byId('retry').disabled,
      controlsHidden: byId('window-controls').hidden,
      maximize: { text: maximize.textContent, title: maximize.getAttribute('title') },
      dialogOpen: byId('settings').open,
      nav,
    };
  });
}

// The shown rows of the navigation as compact text: headings as "#Name",
// buttons by path, the active one marked with "*".
export function navOutline(state) {
  return state.nav.map((item) => (item.heading !== undefined ? '#' + item.heading : item.section + (item.active ? '*' : '')));
}

export function controlActions(session) {
  return session.argsOf('desktop_control').map((args) => args.action);
}

export function surfaceCalls(session) {
  return session.argsOf('launcher_surface').map((args) => args.surface);
}

// Chooses `value` in one of the settings dialog's selects (the page's own
// combobox and listbox) with the pointer, as a user does.
export async function chooseSelect(page, id, value) {
  await page.click(`#${id}`);
  await page.click(`#${id}-list [data-value="${value}"]`);
}

// What one of the page's selects holds and shows: its value, the text on
// it, and its options as [value, text, selected].
export async function selectState(page, id) {
  return page.evaluate((id) => {
    const button = document.getElementById(id);
    const list = document.getElementById(button.getAttribute('aria-controls'));
    return {
      value: button.value,
      shown: button.textContent,
      expanded: button.getAttribute('aria-expanded'),
      listShown: !list.hidden,
      active: button.getAttribute('aria-activedescendant'),
      focused: document.activeElement === button,
      options: [...list.querySelectorAll('[role="option"]')].map((o) => [o.dataset.value, o.textContent, o.getAttribute('aria-selected')]),
    };
  }, id);
}
