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
      home: 'Inicio',
      roomTitle: 'Vessmark Client necesita más espacio',
      roomExpanded: 'Contrae la barra lateral o agranda la ventana para mostrarlo.',
      roomCollapsed: 'Agranda la ventana para mostrarlo.'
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
      home: 'Home',
      roomTitle: 'Vessmark Client needs more room',
      roomExpanded: 'Collapse the sidebar or make the window larger to show it.',
      roomCollapsed: 'Make the window larger to show it.'
    }
  };

  // The maximize button's texts stay Spanish in both languages.
  var MAXIMIZE = { glyph: '\u25A1', label: 'Maximizar' };
  var RESTORE = { glyph: '\u25A3', label: 'Restaurar ventana' };

  // The toolbar's height: the launcher view starts below it.
  var TOOLBAR_HEIGHT = 56;
  var SECOND_SYNC_DELAY_MS = 750;
  // The smallest width and height the native side places the launcher view
  // at; a smaller content area (a small window with large text) keeps the
  // view hidden and says so.
  var LAUNCHER_MIN_SIZE = 200;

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
  // The content area is too small for the launcher view, which stays hidden.
  var noRoom = false;
  // The number of the latest launcher_surface call: only its outcome counts.
  var surfaceCalls = 0;

  function $(id) { return document.getElementById(id); }

  var root = document.documentElement;
  var dialog = $('settings');
  var content = document.querySelector('main');

  // Below this many pixels under a select its list opens above it, when
  // there is more room there; typed letters within this time make one word.
  var LIST_ROOM_BELOW = 120;
  var TYPEAHEAD_MS = 500;

  // A select drawn by the page in both themes: a combobox button that keeps
  // the focus, with the chosen option's text, and a listbox of its own (the
  // engine's select would open its list as a pop-up in the system's
  // colours). The list opens with the arrows, Enter, Space, Home, End, a
  // typed letter or a click; the active option is the button's active
  // descendant; Enter, Space, Tab or a click chooses, Escape closes it.
  // `onChoose` hears of a value the user chose.
  function comboBox(button, onChoose) {
    var list = $(button.getAttribute('aria-controls'));
    var options = Array.prototype.slice.call(list.querySelectorAll('[role="option"]'));
    var open = false;
    var active = 0;
    var typed = { text: '', at: 0 };

    function valueOf(i) { return options[i].getAttribute('data-value'); }
    function indexOf(value) {
      for (var i = 0; i < options.length; i++) if (valueOf(i) === value) return i;
      return 0;
    }
    function shown() { return button.firstElementChild; }

    function set(value) {
      button.value = value;
      var chosen = indexOf(value);
      options.forEach(function (option, i) { option.setAttribute('aria-selected', i === chosen ? 'true' : 'false'); });
      shown().textContent = options[chosen].textContent;
    }

    function setActive(i) {
      active = Math.min(Math.max(i, 0), options.length - 1);
      options.forEach(function (option, j) { option.classList.toggle('active', j === active); });
      button.setAttribute('aria-activedescendant', options[active].id);
      options[active].scrollIntoView({ block: 'nearest' });
    }

    // Fixed to the button, below it or above: the list lies over the
    // dialog's edges instead of making the dialog scroll.
    function place() {
      var r = button.getBoundingClientRect();
      var below = window.innerHeight - r.bottom;
      var up = below < LIST_ROOM_BELOW && r.top > below;
      list.style.left = r.left + 'px';
      list.style.width = r.width + 'px';
      list.style.top = up ? '' : (r.bottom + 4) + 'px';
      list.style.bottom = up ? (window.innerHeight - r.top + 4) + 'px' : '';
      list.style.maxHeight = Math.max(48, Math.floor((up ? r.top : below) - 12)) + 'px';
    }

    function show(i) {
      if (!open) {
        open = true;
        list.hidden = false;
        button.setAttribute('aria-expanded', 'true');
        place();
      }
      setActive(i);
    }

    function close() {
      if (!open) return;
      open = false;
      list.hidden = true;
      button.setAttribute('aria-expanded', 'false');
      button.removeAttribute('aria-activedescendant');
    }

    function choose(i) {
      close();
      var value = valueOf(i);
      if (value === button.value) return;
      set(value);
      onChoose(value);
    }

    // The next option whose text (or a word of it) starts with what was typed.
    function typeahead(key) {
      var now = Date.now();
      var text = (now - typed.at > TYPEAHEAD_MS ? '' : typed.text) + key.toLowerCase();
      typed = { text: text, at: now };
      var from = open ? active : indexOf(button.value);
      for (var n = 0; n < options.length; n++) {
        var i = (from + (text.length === 1 ? 1 : 0) + n) % options.length;
        var words = [options[i].textContent].concat(options[i].textContent.split(/\s+/));
        if (words.some(function (w) { return w.toLowerCase().indexOf(text) === 0; })) return i;
      }
      return -1;
    }

    function letter(event) {
      return event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey;
    }

    button.addEventListener('keydown', function (event) {
      var last = options.length - 1;
      var key = event.key;
      if (!open) {
        if (key === 'ArrowDown' || key === 'ArrowUp' || key === 'Enter' || key === ' ') show(indexOf(button.value));
        else if (key === 'Home') show(0);
        else if (key === 'End') show(last);
        else if (letter(event)) {
          var found = typeahead(key);
          if (found < 0) return;
          show(found);
        } else return;
        event.preventDefault();
        return;
      }
      if (key === 'ArrowDown') {
        if (event.altKey) choose(active);
        else setActive(active + 1);
      } else if (key === 'ArrowUp') {
        if (event.altKey) choose(active);
        else setActive(active - 1);
      } else if (key === 'Home' || key === 'PageUp') {
        setActive(0);
      } else if (key === 'End' || key === 'PageDown') {
        setActive(last);
      } else if (key === 'Enter' || key === ' ') {
        choose(active);
      } else if (key === 'Escape') {
        // Closes the list only: not the dialog around it, and not fullscreen.
        close();
        event.stopPropagation();
      } else if (key === 'Tab') {
        choose(active);
        return;
      } else if (letter(event)) {
        var hit = typeahead(key);
        if (hit >= 0) setActive(hit);
      } else {
        return;
      }
      event.preventDefault();
    });
    // Clicks made by the keyboard (detail 0) were handled as keys.
    button.addEventListener('click', function (event) {
      if (event.detail === 0) return;
      if (open) close();
      else show(indexOf(button.value));
    });
    button.addEventListener('blur', close);
    options.forEach(function (option, i) {
      // The focus stays on the button.
      option.addEventListener('mousedown', function (event) { event.preventDefault(); });
      option.addEventListener('mousemove', function () { if (i !== active) setActive(i); });
      option.addEventListener('click', function () { choose(i); });
    });
    // A press outside the select closes its list; so does a resize, which
    // would leave it away from its button.
    document.addEventListener('pointerdown', function (event) {
      if (open && !button.contains(event.target) && !list.contains(event.target)) close();
    }, true);
    window.addEventListener('resize', close);
    // Its label puts the focus on it, as a select's does.
    $(button.getAttribute('aria-labelledby')).addEventListener('click', function () { button.focus(); });

    return { set: set };
  }

  var language = comboBox($('language'), function (value) {
    preferences.locale = value;
    save();
  });
  var appearance = comboBox($('appearance'), function (value) {
    preferences.theme = value;
    save();
  });

  // The controls of the settings dialog that Tab stops on, in order.
  function dialogStops() {
    return Array.prototype.slice.call(dialog.querySelectorAll('button:not([disabled]), input:not([disabled])'))
      .filter(function (el) { return el.getClientRects().length > 0; });
  }

  // Tab and Shift+Tab go round the dialog's controls: never onto the dialog
  // itself, and never out of the page (to the launcher view behind it).
  function keepTabInDialog(event) {
    if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return;
    var stops = dialogStops();
    if (stops.length === 0) return;
    var first = stops[0];
    var last = stops[stops.length - 1];
    var focused = document.activeElement;
    var next = null;
    if (focused === dialog || !dialog.contains(focused)) next = event.shiftKey ? last : first;
    else if (event.shiftKey && focused === first) next = last;
    else if (!event.shiftKey && focused === last) next = first;
    if (next === null) return;
    event.preventDefault();
    next.focus();
  }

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

  // The section shown: the launchers while their view is up (also when the
  // offline start shows it over another last section), else the last one.
  function markPlace() {
    var place = launcherVisible ? LAUNCHERS : preferences.lastSection;
    $('sections').querySelectorAll('[data-section]').forEach(function (button) {
      var here = button.getAttribute('data-section') === place;
      button.classList.toggle('active', here);
      if (here) button.setAttribute('aria-current', 'page');
      else button.removeAttribute('aria-current');
    });
    var current = SECTIONS.filter(function (row) { return row.path === place; })[0];
    setText('section-title', current ? labelOf(current) : texts().home);
  }

  // The card's heading and description: the connection's, or why the
  // launcher view is not shown.
  function renderCard() {
    var t = texts();
    if (noRoom) {
      setText('title', t.roomTitle);
      setText('description', preferences.sidebarExpanded ? t.roomExpanded : t.roomCollapsed);
      return;
    }
    setText('title', offline ? t.titleOffline : t.titleConnecting);
    setText('description', offline ? t.descriptionOffline : t.descriptionConnecting);
  }

  function render() {
    var t = texts();
    root.setAttribute('lang', preferences.locale);
    root.setAttribute('data-theme', preferences.theme);
    root.setAttribute('data-compact', preferences.sidebarExpanded ? 'false' : 'true');

    renderSections();
    markPlace();

    setText('tagline', t.tagline);
    setText('settings-button-label', t.settings);
    setLabel($('settings-button'), t.settings);
    setText('settings-title', t.settings);
    var collapseText = preferences.sidebarExpanded ? t.collapse : t.expand;
    setText('collapse-label', collapseText);
    setLabel($('collapse'), collapseText);
    setText('language-label', t.language);
    setText('appearance-label', t.appearance);
    setText('appearance-dark', t.dark);
    setText('appearance-light', t.light);
    setText('expanded-label', t.expanded);
    setText('restore-label', t.restore);
    renderCard();
    setText('connection', offline ? t.connectionOffline : t.connectionConnecting);
    setText('retry', t.retry);
    setText('note', t.note);

    language.set(preferences.locale);
    appearance.set(preferences.theme);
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
    markPlace();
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

  // Places the launcher view over the content area, or hides it. What the
  // view covers can be neither focused nor read (Tab goes from the sidebar
  // straight to the launcher's controls), but only once the view is shown:
  // a refused or failed show leaves the content usable, and a view shown
  // before is taken out of the way rather than left where it was.
  function syncLauncher() {
    var x = cssPixels('--sidebar');
    var y = cssPixels('--windowbar') + TOOLBAR_HEIGHT;
    var width = window.innerWidth - x;
    var height = window.innerHeight - y;
    var fits = width >= LAUNCHER_MIN_SIZE && height >= LAUNCHER_MIN_SIZE;
    var wanted = launcherVisible && !dialog.open;
    var visible = wanted && fits;
    if (!launcherVisible || wanted) {
      var room = wanted && !fits;
      if (room !== noRoom) {
        noRoom = room;
        renderCard();
      }
    }
    var call = ++surfaceCalls;
    if (!visible) content.inert = false;
    var surface = {
      visible: visible,
      x: x,
      y: y,
      width: width,
      height: height,
      locale: preferences.locale,
      theme: preferences.theme
    };
    return invoke('launcher_surface', { surface: surface }).then(function () {
      if (call === surfaceCalls) content.inert = visible;
    }, function () {
      if (call !== surfaceCalls || !visible) return;
      content.inert = false;
      var hidden = { visible: false, x: x, y: y, width: width, height: height, locale: surface.locale, theme: surface.theme };
      return invoke('launcher_surface', { surface: hidden }).catch(function () {});
    });
  }

  function showLaunchers() {
    if (!launcherInstalled) {
      var t = texts();
      setText('title', t.noLaunchersTitle);
      setText('description', t.noLaunchersDescription);
      return Promise.resolve();
    }
    launcherVisible = true;
    markPlace();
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
    dialog.addEventListener('keydown', keepTabInDialog);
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
