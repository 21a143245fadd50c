// Keeps the keyboard focus on a control when the one that had it goes away
// (the disconnect button after a logout, the cancel button when its step
// ends): WebKit would drop it to the document, where a screen reader starts
// again from the top.
import { useEffect, useRef } from 'react';
import { focusableIn } from './components/Dialog';

function gone(el: HTMLElement): boolean {
  return !el.isConnected || el.getClientRects().length === 0;
}

// Where the focus goes instead: inside an open dialog its body's first
// control (else the dialog's own first); on the page the progress panel
// over the hero, else the dock's first enabled control, else the header's.
function fallback(): HTMLElement | null {
  const dialogs = Array.from(document.querySelectorAll<HTMLElement>('[role="dialog"]'));
  const dialog = dialogs[dialogs.length - 1];
  if (dialog) {
    const body = dialog.querySelector<HTMLElement>('.vmk-dialog-body');
    return (body && focusableIn(body)[0]) ?? focusableIn(dialog)[0] ?? dialog;
  }
  const panel = document.querySelector<HTMLElement>('.vmk-hero-overlay .vmk-progress');
  if (panel) return panel;
  const dock = document.querySelector<HTMLElement>('.vmk-dock');
  const nav = document.querySelector<HTMLElement>('.vmk-nav');
  return (dock && focusableIn(dock)[0]) ?? (nav && focusableIn(nav)[0]) ?? null;
}

// Run after every render of the page's root: the focused control may have
// been removed or disabled by that render. A control that is only disabled
// for the time of its action gets the focus back when it is enabled again.
export function useFocusKeeper(): void {
  const last = useRef<HTMLElement | null>(null);
  useEffect(() => {
    const onFocusIn = (e: FocusEvent) => {
      if (e.target instanceof HTMLElement && e.target !== document.body) last.current = e.target;
    };
    // A press on nothing focusable moves the focus away on purpose.
    const onPointerDown = () => {
      last.current = null;
    };
    document.addEventListener('focusin', onFocusIn);
    document.addEventListener('pointerdown', onPointerDown, true);
    return () => {
      document.removeEventListener('focusin', onFocusIn);
      document.removeEventListener('pointerdown', onPointerDown, true);
    };
  }, []);
  useEffect(() => {
    const was = last.current;
    if (!was) return;
    const active = document.activeElement;
    // The focus went somewhere on purpose.
    if (active && active !== document.body && active !== was) return;
    // Disabled while its action runs: it gets the focus back afterwards.
    if (was.isConnected && (was as HTMLButtonElement).disabled === true) return;
    if (!gone(was)) {
      // Without scrolling: a failure shown meanwhile keeps its place in view.
      if (active !== was) was.focus({ preventScroll: true });
      return;
    }
    fallback()?.focus();
  });
}
