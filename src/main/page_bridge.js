function markDesktopDocument(siteOrigin, version, platform, diagnostics) {
  var isTop = window.top === window;
  if (isTop) {
    window.__VESSMARK_NATIVE_KEYS__ = platform === "windows";
    window.__VESSMARK_PLATFORM__ = platform;
  }
  if (!isTop || window.location.origin !== siteOrigin) {
    return;
  }

  var RUNTIME = "@DESKTOP_RUNTIME_NAME@";
  var siteHost = new URL(siteOrigin).hostname;
  var siteHosts = [siteHost, "www." + siteHost];
  var allowed = new Set(["@SITE_COMMANDS@"]);

  function invoke(command, args) {
    if (!allowed.has(command)) {
      return Promise.reject(new Error("Unsupported desktop command"));
    }
    return window.__DESKTOP_BRIDGE__.invoke(command, args);
  }

  function internal(url) {
    if (url.username !== "" || url.password !== "") return false;
    if (url.origin === siteOrigin) return true;
    return (url.protocol === "http:" || url.protocol === "https:") && url.port === "" &&
      siteHosts.indexOf(url.hostname) !== -1;
  }

  // The same path, query and fragment on the site origin. They are set one by
  // one, so a path that begins with "//" stays a path on the site.
  function onSite(url) {
    var target = new URL(siteOrigin);
    target.pathname = url.pathname;
    target.search = url.search;
    target.hash = url.hash;
    return target;
  }

  function redacted(text) {
    var url;
    try {
      url = new URL(String(text), window.location.href);
    } catch (error) {
      return "[invalid URL]";
    }
    url.username = "";
    url.password = "";
    if (/token|secret|code|state/i.test(url.hash)) url.hash = "[redacted]";
    Array.from(url.searchParams.keys()).forEach(function (key) {
      if (/token|secret|code|state|verifier|password/i.test(key)) url.searchParams.set(key, "[redacted]");
    });
    return url.href;
  }

  function trace(destination, source, kind) {
    if (!diagnostics) return;
    console.debug("[Desktop Navigation]", { source: source, requested: redacted(destination), resolved: kind });
  }

  function openOutside(url) {
    invoke("open_external", { url: url.href }).catch(function (error) {
      console.error(error);
    });
  }

  function outsideKind(url) {
    return url.protocol === "http:" || url.protocol === "https:" ? "external" : "protocol";
  }

  function isOutside(url) {
    return url.protocol === "http:" || url.protocol === "https:" ||
      url.protocol === "mailto:" || url.protocol === "discord:";
  }

  function navigate(href, source, eventType) {
    if (source === undefined) source = "native";
    if (eventType === undefined) eventType = "navigate";
    trace(href, source, eventType);
    var event = new CustomEvent("vessmark:navigate", {
      cancelable: true,
      detail: { href: href, source: source, event: eventType }
    });
    if (!window.dispatchEvent(event)) return;
    var url = new URL(href, window.location.href);
    if (internal(url)) {
      window.location.assign(onSite(url).href);
    } else if (url.protocol === "thevessmark:") {
      window.location.assign(url.href);
    }
  }

  Object.defineProperty(window, "__VESSMARK_DESKTOP__", {
    value: Object.freeze({
      runtime: RUNTIME,
      version: version,
      platform: platform,
      invoke: invoke,
      navigate: navigate
    }),
    writable: false,
    configurable: false,
    enumerable: false
  });

  if (diagnostics) {
    var counters = { fetchActive: 0, fetchPeak: 0, streamsActive: 0, streamsPeak: 0 };
    var report = function () {
      console.debug("[Desktop Connections]", Object.assign({}, counters));
    };
    if (typeof window.fetch === "function") {
      var previousFetch = window.fetch.bind(window);
      window.fetch = async function () {
        counters.fetchActive += 1;
        counters.fetchPeak = Math.max(counters.fetchPeak, counters.fetchActive);
        report();
        try {
          return await previousFetch.apply(null, arguments);
        } finally {
          counters.fetchActive -= 1;
          report();
        }
      };
    }
    if (typeof window.EventSource === "function") {
      var BaseEventSource = window.EventSource;
      window.EventSource = class extends BaseEventSource {
        constructor() {
          super(...arguments);
          this.__vessmarkCounted = true;
          counters.streamsActive += 1;
          counters.streamsPeak = Math.max(counters.streamsPeak, counters.streamsActive);
          report();
        }
        close() {
          if (this.__vessmarkCounted) {
            this.__vessmarkCounted = false;
            counters.streamsActive -= 1;
            report();
          }
          super.close();
        }
      };
    }
  }

  var previousOpen = window.open;
  window.open = function (destination, target, features) {
    if (destination === undefined || destination === "") {
      return previousOpen.call(window, destination, target, features);
    }
    var url;
    try {
      url = new URL(String(destination), window.location.href);
    } catch (error) {
      return null;
    }
    if (url.protocol === "blob:" || url.href === "about:blank") {
      trace(url.href, "window.open", "download");
      return previousOpen.call(window, destination, target, features);
    }
    if (internal(url) || url.protocol === "thevessmark:") {
      navigate(url.href, "window.open", "popup");
    } else if (isOutside(url)) {
      trace(url.href, "window.open", outsideKind(url));
      openOutside(url);
    } else {
      trace(url.href, "window.open", "blocked");
    }
    return null;
  };

  function mark() {
    var root = document.documentElement;
    if (!root) return false;
    root.setAttribute("data-desktop-app", RUNTIME);
    window.dispatchEvent(new Event("vessmark:desktop-ready"));
    return true;
  }
  if (!mark()) {
    var observer = new MutationObserver(function () {
      if (mark()) observer.disconnect();
    });
    observer.observe(document, { childList: true });
  }

  // The link of a click: HTML anchors and SVG anchors alike, with their
  // target resolved against the document.
  function linkOf(event) {
    var node = event.target;
    if (!node || typeof node.closest !== "function") return null;
    return node.closest("a[href]");
  }
  function linkHref(link) {
    var href = link.href;
    if (href && typeof href === "object" && "baseVal" in href) href = href.baseVal;
    return new URL(String(href), document.baseURI);
  }

  window.addEventListener("keydown", function (event) {
    if (event.repeat) return;
    var key = event.key;
    if (platform === "windows" && (key === "F11" || key === "Escape")) return;
    var macToggle = platform === "macos" && event.metaKey && event.ctrlKey &&
      typeof key === "string" && key.toLowerCase() === "f";
    if (key === "F11" || macToggle) {
      event.preventDefault();
      invoke("desktop_control", { action: "toggle_fullscreen" }).catch(function () {});
    } else if (key === "Escape") {
      invoke("desktop_control", { action: "exit_fullscreen" }).catch(function () {});
    } else if (event.altKey && key === "ArrowLeft") {
      event.preventDefault();
      window.history.back();
    } else if (event.altKey && key === "ArrowRight") {
      event.preventDefault();
      window.history.forward();
    }
  }, true);

  document.addEventListener("mouseup", function (event) {
    if (event.button === 3) {
      event.preventDefault();
      window.history.back();
    } else if (event.button === 4) {
      event.preventDefault();
      window.history.forward();
    }
  }, true);

  if (diagnostics) {
    document.addEventListener("click", function (event) {
      var link = linkOf(event);
      if (!link) return;
      var kind = "blocked";
      var requested = link.getAttribute("href");
      if (link.hasAttribute("download")) {
        kind = "download";
      } else {
        try {
          var url = linkHref(link);
          requested = url.href;
          if (internal(url)) kind = "internal";
          else if (url.protocol === "thevessmark:") kind = "deep-link";
          else if (url.protocol === "mailto:" || url.protocol === "discord:") kind = "protocol";
          else if (url.protocol === "http:" || url.protocol === "https:") kind = "external";
        } catch (error) {
          kind = "blocked";
        }
      }
      trace(requested, "anchor-capture", kind);
    }, true);
  }

  document.addEventListener("click", function (event) {
    if (event.defaultPrevented || event.button !== 0) return;
    var link = linkOf(event);
    if (!link) return;
    if (link.hasAttribute("download")) {
      trace(link.getAttribute("href"), "anchor", "download");
      return;
    }
    var url = linkHref(link);
    if (url.protocol === "blob:" || url.href === "about:blank") return;
    event.preventDefault();
    event.stopPropagation();
    if (internal(url) || url.protocol === "thevessmark:") {
      navigate(url.href, "anchor", url.protocol === "thevessmark:" ? "deep-link" : "internal");
    } else if (isOutside(url)) {
      trace(url.href, "anchor", outsideKind(url));
      openOutside(url);
    } else {
      trace(url.href, "anchor", "blocked");
    }
  });

  document.addEventListener("auxclick", function (event) {
    if (event.defaultPrevented || event.button !== 1) return;
    var link = linkOf(event);
    if (!link || link.hasAttribute("download")) return;
    event.preventDefault();
    window.open(linkHref(link).href);
  });
}
