// The stand-in site's page script: reports what the page sees of the desktop
// application, takes pending navigations as the site's client does, and runs
// the test's commands (desktop bridge calls, or scripts of the page) one by one.
// A command may name an `action` of the page instead, or go `via` "bridge":
// straight to the framework's __DESKTOP_BRIDGE__.
(function () {
  "use strict";
  const desktop = window.__VESSMARK_DESKTOP__;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  function report(body) {
    return fetch("/__standin/report", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ url: location.href, ...body }),
    }).catch(() => {});
  }

  function errorText(error) {
    if (error instanceof Error) return error.message;
    return typeof error === "string" ? error : JSON.stringify(error);
  }

  // The site's side of pending navigation: take it at start and at every
  // "vessmark:pending-navigation", and go there.
  async function takePending(reason) {
    if (!desktop) return;
    try {
      const target = await desktop.invoke("take_pending_navigation", {});
      await report({ kind: "pending", reason, target });
      if (typeof target === "string") location.assign(target);
    } catch (error) {
      await report({ kind: "pending", reason, error: errorText(error) });
    }
  }

  // What a page does of its own, for the tests. Leaving the page waits
  // until the action's reply has been reported.
  const afterReply = [];
  const actions = {
    // A download window that later shows a page of the site.
    open_download_window(args) {
      const opened = window.open("about:blank");
      setTimeout(() => { opened.location.href = args.url; }, args.afterMs || 300);
      return opened !== null;
    },
    navigate(args) {
      afterReply.push(() => location.assign(args.url));
      return true;
    },
    back() {
      afterReply.push(() => history.back());
      return true;
    },
  };

  function call(command) {
    const args = command.args || {};
    if (command.action) return actions[command.action](args);
    if (command.via === "bridge") return window.__DESKTOP_BRIDGE__.invoke(command.command, args);
    return desktop.invoke(command.command, args);
  }

  async function run(command) {
    await report({ kind: "received", id: command.id });
    if (command.delayMs) await sleep(command.delayMs);
    try {
      const value = typeof command.script === "string"
        ? await (0, eval)(command.script)
        : await call(command);
      await report({ kind: "reply", id: command.id, ok: true, text: JSON.stringify(value === undefined ? null : value) });
    } catch (error) {
      await report({ kind: "reply", id: command.id, ok: false, error: errorText(error) });
    }
    for (const leave of afterReply.splice(0)) leave();
  }

  async function poll() {
    for (;;) {
      try {
        const response = await fetch("/__standin/next?page=" + encodeURIComponent(location.pathname), { cache: "no-store" });
        if (response.status === 200) run(await response.json());
      } catch {
        await sleep(500);
      }
    }
  }

  window.addEventListener("vessmark:pending-navigation", () => takePending("event"));
  window.addEventListener("pageshow", (event) => report({ kind: "pageshow", persisted: event.persisted }));
  window.addEventListener("vessmark:desktop-login-return", (event) =>
    report({ kind: "login-return", requestId: event.detail ? event.detail.requestId : null }));
  // The tray's mute item tells the page the whole preferences record.
  window.addEventListener("vessmark:social-preferences", (event) =>
    report({ kind: "social-preferences", detail: event.detail === undefined ? null : event.detail }));
  const root = document.documentElement;
  report({
    kind: "page",
    title: document.title,
    desktop: typeof desktop === "object" && desktop !== null,
    runtime: desktop ? desktop.runtime : null,
    version: desktop ? desktop.version : null,
    mark: root.getAttribute("data-desktop-app"),
    client: root.getAttribute("data-stand-in-client"),
    storeChunks: self.__standInChunks || [],
    networkFiles: self.__networkFiles || [],
  }).then(() => takePending("start")).then(poll);
})();
