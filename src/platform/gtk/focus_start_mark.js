/* The body of a function run in the start marks' script world, after
   `forward` is set: true for Tab, false for Shift+Tab. */
var scope = null;
try { scope = document.querySelector('dialog:modal'); } catch (error) {}
scope = scope || document.body;
if (scope) {
  var mark = document.createElement('span');
  mark.setAttribute('tabindex', '-1');
  mark.setAttribute('aria-hidden', 'true');
  mark.style.cssText = 'position:fixed;top:0;left:0;width:1px;height:1px;overflow:hidden;' +
    'clip-path:inset(50%);outline:none;pointer-events:none';
  mark.addEventListener('blur', function () { mark.remove(); }, { once: true });
  if (forward) scope.insertBefore(mark, scope.firstChild); else scope.appendChild(mark);
  mark.focus({ preventScroll: true });
  if (document.activeElement !== mark) mark.remove();
}
var started = Date.now();
return new Promise(function (resolve) {
  (function poll() {
    if (document.hasFocus() || Date.now() - started > 1000) resolve(true);
    else setTimeout(poll, 10);
  })();
});
