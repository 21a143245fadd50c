(function () {
  if (window.__VESSMARK_OPENER_CLICKS__) return;
  Object.defineProperty(window, '__VESSMARK_OPENER_CLICKS__', { value: true });
  var schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var node = event.target;
    while (node && !(node.tagName && node.tagName.toLowerCase() === 'a' && node.hasAttribute('href')))
      node = node.parentNode;
    if (!node) return;
    if (!(node.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    var url;
    try { url = new URL(node.href, document.baseURI); } catch (e) { return; }
    if (schemes.indexOf(url.protocol) < 0) return;
    var bridge = window.__DESKTOP_BRIDGE__;
    if (!bridge || typeof bridge.invoke !== 'function') return;
    event.preventDefault();
    bridge.invoke('plugin:opener|open_url', { url: url.href }).catch(function (error) {
      console.error(error);
    });
  });
})();
