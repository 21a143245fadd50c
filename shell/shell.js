// The local interface of the main window: window bar, section sidebar,
// connection card, settings dialog and the area the launcher view covers.
// It talks to the native side only through __DESKTOP_BRIDGE__.invoke and the
// "vessmark:window-state" page event.
(function () {
  'use strict';

  var SECTIONS = [
    { path: '/', glyph: '\u2302', es: 'Inicio', en: 'Home' },
    { path: '/recursos', glyph: '\u25C7', es: 'Recursos', en: 'Resources' },
    { path: '/servidores', glyph: '\u25A4', es: 'Servidores', en: 'Servers' },
    { path: '/social', glyph: '\u25D4', es: 'Feed', en: 'Feed' },
    { path: '/social/foros', glyph: '\u2637', es: 'Foros', en: 'Forums' },
    { path: '/social/grupos', glyph: '\u25B1', es: 'Grupos', en: 'Groups' },
    { path: '/social/mensajes', glyph: '\u2667', es: 'Mensajes', en: 'Messages' },
    { path: '/hosting', glyph: '\u25A3', es: 'Hosting', en: 'Hosting' },
    { path: '/freelance', glyph: '\u25A2', es: 'Freelance', en: 'Freelance' },
    { path: '/tienda', glyph: '\u25A5', es: 'Tienda', en: 'Store' },
    { path: '/launchers', glyph: '\u2667', es: 'Launchers', en: 'Launchers' }
  ];

  var LAUNCHERS = '/launchers';

  // Headings placed directly before a shown row.
  var HEADINGS = {
    '/social': { es: 'Social', en: 'Social' },
    '/hosting': { es: 'Servicios', en: 'Services' }
  };

  var TEXTS = {
    es: {
      tagline: 'Tu comunidad',
      settings: 'Ajustes de la app',
      collapse: 'Contraer',
      expand: 'Expandir',
      language: 'Idioma',
      appearance: 'Apariencia',
      dark: 'Oscuro',
      light: 'Claro',
      expanded: 'Barra lateral expandida',
      restore: 'Restaurar última sección al abrir',
      titleConnecting: 'Conectando con The Vessmark',
      titleOffline: 'Sin conexión',
      descriptionConnecting: 'Tu interfaz de escritorio está lista. Estamos conectando con tu comunidad.',
      descriptionOffline: 'Tu interfaz de escritorio está disponible incluso sin conexión a internet.',
      connectionConnecting: 'Conectando…',
      connectionOffline: 'Sin conexión',
      retry: 'Reintentar',
      note: 'Puedes usar la navegación y los ajustes. Los contenidos y tu cuenta estarán disponibles al recuperar la conexión.',
      noLaunchersTitle: 'Todavía no hay launchers instalados',
      noLaunchersDescription: 'Abre Tienda cuando tengas conexión para instalar Vessmark Client.',
      versionSuffix: 'Interfaz local',
      home: 'Inicio'
    },
    en: {
      tagline: 'Your community',
      settings: 'App settings',
      collapse: 'Collapse',
      expand: 'Expand',
      language: 'Language',
      appearance: 'Appearance',
      dark: 'Dark',
      light: 'Light',
      expanded: 'Expanded sidebar',
      restore: 'Restore last section on startup',
      titleConnecting: 'Connecting to The Vessmark',
      titleOffline: 'You are offline',
      descriptionConnecting: 'Your desktop interface is ready. We are connecting to your community.',
      descriptionOffline: 'Your desktop interface is available even without an internet connection.',
      connectionConnecting: 'Connecting…',
      connectionOffline: 'Offline',
      retry: 'Reconnect',
      note: 'You can use navigation and settings. Content and your account will be available when the connection returns.',
      noLaunchersTitle: 'No launchers installed',
      noLaunchersDescription: 'Open Store when connected to install Vessmark Client.',
      versionSuffix: 'Local interface',
      home: 'Home'
    }
  };

  // The maximize button's texts stay Spanish in both languages.
  var MAXIMIZE = { glyph: '\u25A1', label: 'Maximizar' };
  var RESTORE = { glyph: '\u25A3', label: 'Restaurar ventana' };

  // The toolbar's height: the launcher view starts below it.
  var TOOLBAR_HEIGHT = 56;
  var SECOND_SYNC_DELAY_MS = 750;

  var offline = new URLSearchParams(window.location.search).get('state') === 'offline';
  var preferences = {
    locale: 'es',
    theme: 'dark',
    sidebarExpanded: true,
    restoreLastRoute: true,
    lastSection: '/',
    sections: SECTIONS.map(function (row) { return row.path; })
  };
  var customChrome = false;
  var busy = false;
  var launcherInstalled = false;
  var launcherVisible = false;

  function $(id) { return document.getElementById(id); }

  var root = document.documentElement;
  var dialog = $('settings');
  var content = document.querySelector('main');

  function invoke(command, args) {
    try {
      return Promise.resolve(window.__DESKTOP_BRIDGE__.invoke(command, args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function english() { return preferences.locale === 'en'; }
  function texts() { return english() ? TEXTS.en : TEXTS.es; }
  function labelOf(row) { return english() ? row.en : row.es; }

  function setText(id, text) { $(id).textContent = text; }

  // A button's title is its tooltip and, with everything inside it hidden
  // from assistive technology, its accessible name: a screen reader says it
  // once (a separate aria-label would make the title its description too).
  function setLabel(element, text) {
    element.setAttribute('title', text);
  }

  function sectionButton(row) {
    var button = document.createElement('button');
    button.type = 'button';
    button.className = 'nav-item';
    button.setAttribute('data-section', row.path);
    setLabel(button, labelOf(row));
    var icon = document.createElement('span');
    icon.className = 'nav-icon';
    icon.setAttribute('aria-hidden', 'true');
    icon.textContent = row.glyph;
    var label = document.createElement('span');
    label.className = 'nav-label';
    label.setAttribute('aria-hidden', 'true');
    label.textContent = labelOf(row);
    button.appendChild(icon);
    button.appendChild(label);
    if (row.path === preferences.lastSection) {
      button.classList.add('active');
      button.setAttribute('aria-current', 'page');
    }
    button.addEventListener('click', function () { chooseSection(row.path); });
    return button;
  }

  function renderSections() {
    var nav = $('sections');
    nav.replaceChildren();
    SECTIONS.forEach(function (row) {
      var shown = row.path === LAUNCHERS || preferences.sections.indexOf(row.path) !== -1;
      if (!shown) return;
      var heading = HEADINGS[row.path];
      if (heading) {
        var paragraph = document.createElement('p');
        paragraph.className = 'nav-heading';
        paragraph.textContent = english() ? heading.en : heading.es;
        nav.appendChild(paragraph);
      }
      nav.appendChild(sectionButton(row));
    });
  }

  function render() {
    var t = texts();
    root.setAttribute('lang', preferences.locale);
    root.setAttribute('data-theme', preferences.theme);
    root.setAttribute('data-compact', preferences.sidebarExpanded ? 'false' : 'true');

    renderSections();

    var current = SECTIONS.filter(function (row) { return row.path === preferences.lastSection; })[0];
    setText('section-title', current ? labelOf(current) : t.home);

    setText('tagline', t.tagline);
    setText('settings-button-label', t.settings);
    setLabel($('settings-button'), t.settings);
    setText('settings-title', t.settings);
    var collapseText = preferences.sidebarExpanded ? t.collapse : t.expand;
    setText('collapse-label', collapseText);
    setLabel($('collapse'), collapseText);
    setText('language-label', t.language);
    setText('appearance-label', t.appearance);
    $('appearance').options[0].textContent = t.dark;
    $('appearance').options[1].textContent = t.light;
    setText('expanded-label', t.expanded);
    setText('restore-label', t.restore);
    setText('title', offline ? t.titleOffline : t.titleConnecting);
    setText('description', offline ? t.descriptionOffline : t.descriptionConnecting);
    setText('connection', offline ? t.connectionOffline : t.connectionConnecting);
    setText('retry', t.retry);
    setText('note', t.note);

    $('language').value = preferences.locale;
    $('appearance').value = preferences.theme;
    $('expanded').checked = preferences.sidebarExpanded;
    $('restore').checked = preferences.restoreLastRoute;
  }

  function save() {
    render();
    if (launcherVisible) syncLauncher();
    return invoke('desktop_ui_state', { preferences: preferences }).catch(function () {});
  }

  function connect(section) {
    if (busy) return Promise.resolve();
    launcherVisible = false;
    syncLauncher();
    busy = true;
    $('retry').disabled = true;
    var request = section === undefined ? invoke('retry_connection') : invoke('retry_connection', { section: section });
    return request.catch(function () {
      setText('title', texts().titleOffline);
    }).then(function () {
      busy = false;
      $('retry').disabled = false;
    });
  }

  function control(action) {
    return invoke('desktop_control', { action: action }).then(windowState).catch(function () {});
  }

  function windowState(state) {
    if (!state) return;
    var fullscreen = state.fullscreen === true ? 'true' : 'false';
    // The window bar comes and goes with fullscreen, and the launcher view's
    // top with it: placed again at once, not only at the next resize.
    var barChanged = root.getAttribute('data-fullscreen') !== fullscreen;
    root.setAttribute('data-fullscreen', fullscreen);
    if (barChanged && launcherVisible) syncLauncher();
    customChrome = state.customChrome === true;
    $('window-controls').hidden = !customChrome;
    var look = state.maximized === true ? RESTORE : MAXIMIZE;
    var maximize = $('maximize');
    maximize.firstElementChild.textContent = look.glyph;
    setLabel(maximize, look.label);
  }

  function cssPixels(name) {
    return parseFloat(getComputedStyle(root).getPropertyValue(name)) || 0;
  }

  function syncLauncher() {
    var x = cssPixels('--sidebar');
    var y = cssPixels('--windowbar') + TOOLBAR_HEIGHT;
    var visible = launcherVisible && !dialog.open;
    // What the view covers can be neither focused nor read: Tab goes from
    // the sidebar straight to the launcher's controls.
    content.inert = visible;
    var surface = {
      visible: visible,
      x: x,
      y: y,
      width: window.innerWidth - x,
      height: window.innerHeight - y,
      locale: preferences.locale,
      theme: preferences.theme
    };
    return invoke('launcher_surface', { surface: surface }).catch(function () {});
  }

  function showLaunchers() {
    if (!launcherInstalled) {
      var t = texts();
      setText('title', t.noLaunchersTitle);
      setText('description', t.noLaunchersDescription);
      return Promise.resolve();
    }
    launcherVisible = true;
    return syncLauncher().then(function () {
      setTimeout(function () {
        if (launcherVisible) syncLauncher();
      }, SECOND_SYNC_DELAY_MS);
    });
  }

  function chooseSection(path) {
    preferences.lastSection = path;
    save();
    if (path === LAUNCHERS) showLaunchers();
    else connect(path);
  }

  function onKey(event) {
    if (event.repeat || window.__VESSMARK_NATIVE_KEYS__ === true) return;
    var macToggle = window.__VESSMARK_PLATFORM__ === 'macos' && event.metaKey && event.ctrlKey &&
      (event.key === 'f' || event.key === 'F');
    if (event.key === 'F11' || macToggle) {
      event.preventDefault();
      control('toggle_fullscreen');
    } else if (event.key === 'Escape') {
      control('exit_fullscreen');
    }
  }

  function wire() {
    document.querySelectorAll('#window-controls [data-control]').forEach(function (button) {
      button.addEventListener('click', function () { control(button.getAttribute('data-control')); });
    });

    var drag = $('drag-region');
    drag.addEventListener('mousedown', function (event) {
      if (event.button === 0 && event.detail === 1 && customChrome) control('start_drag');
    });
    drag.addEventListener('dblclick', function () {
      if (customChrome) control('toggle_maximize');
    });

    window.addEventListener('vessmark:window-state', function () { control('state'); });
    window.addEventListener('keydown', onKey);
    window.addEventListener('resize', function () {
      if (launcherVisible) syncLauncher();
    });

    $('retry').addEventListener('click', function () { connect(); });
    $('collapse').addEventListener('click', function () {
      preferences.sidebarExpanded = !preferences.sidebarExpanded;
      save();
    });

    $('language').addEventListener('change', function (event) {
      preferences.locale = event.target.value;
      save();
    });
    $('appearance').addEventListener('change', function (event) {
      preferences.theme = event.target.value;
      save();
    });
    $('expanded').addEventListener('change', function (event) {
      preferences.sidebarExpanded = event.target.checked;
      save();
    });
    $('restore').addEventListener('change', function (event) {
      preferences.restoreLastRoute = event.target.checked;
      save();
    });

    $('settings-button').addEventListener('click', function () {
      dialog.showModal();
      syncLauncher();
    });
    $('settings-close').addEventListener('click', function () {
      dialog.close();
      syncLauncher();
    });
    dialog.addEventListener('close', function () { syncLauncher(); });
  }

  async function boot() {
    try {
      var state = await invoke('desktop_ui_state');
      if (state && state.preferences && typeof state.preferences === 'object') {
        preferences = state.preferences;
        var suffix = preferences.locale === 'en' ? TEXTS.en.versionSuffix : TEXTS.es.versionSuffix;
        setText('version', 'Desktop ' + state.version + ' \u00B7 ' + suffix);
      }
    } catch (error) {
      // The page keeps its own defaults and shows no version.
    }
    try {
      var component = await invoke('launcher_component', { action: 'list' });
      launcherInstalled = !!component && component.installed === true;
    } catch (error) {
      // Treated as not installed.
    }
    render();
    await control('enable_custom_chrome');
    if (offline && launcherInstalled) showLaunchers();
    else if (!offline) connect();
  }

  wire();
  boot();
})();
