import { useEffect, useId, useRef, useSyncExternalStore, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { AnimatePresence, motion } from 'framer-motion';
import { X } from 'lucide-react';
import { useTranslations } from 'use-intl';
import { cn } from '../cn';

export interface DialogProps {
  open: boolean;
  onClose: () => void;
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  size?: 'sm' | 'md' | 'lg';
  showClose?: boolean;
  initialFocus?: 'first' | 'dialog';
  className?: string;
}

const SIZE_CLASS = { sm: 'max-w-sm', md: 'max-w-md', lg: 'max-w-lg' } as const;

// The summary of a collapsible section is focusable too: leaving it out would
// let Tab walk from it out of the dialog.
const FOCUSABLE =
  'a[href], button:not([disabled]), textarea:not([disabled]), input:not([disabled]), select:not([disabled]), summary, [tabindex]:not([tabindex="-1"])';

const EASE = [0.16, 1, 0.3, 1] as const;
// With the user's reduced-motion setting both layers appear and go at once
// (the motion configuration alone would still fade them), also when the
// setting changes while the page is open.
const INSTANT = { duration: 0 } as const;
const REDUCED_MOTION = '(prefers-reduced-motion: reduce)';

function subscribeReducedMotion(onChange: () => void): () => void {
  const query = window.matchMedia(REDUCED_MOTION);
  query.addEventListener('change', onChange);
  return () => query.removeEventListener('change', onChange);
}

function usePrefersReducedMotion(): boolean {
  return useSyncExternalStore(subscribeReducedMotion, () => window.matchMedia(REDUCED_MOTION).matches);
}
const BACKDROP_FADE = { duration: 0.15 } as const;
const PANEL_MOVE = { duration: 0.18, ease: EASE } as const;

export function focusableIn(container: HTMLElement): HTMLElement[] {
  // checkVisibility also leaves out the content of a closed section.
  return Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((el) =>
    typeof el.checkVisibility === 'function'
      ? el.checkVisibility({ visibilityProperty: true })
      : el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden',
  );
}

// Makes every element outside the dialog's branch inert and returns a function
// that restores the earlier flags.
function isolate(dialog: HTMLElement): () => void {
  const saved: Array<[HTMLElement, boolean]> = [];
  let node: HTMLElement | null = dialog;
  while (node && node !== document.body && node.parentElement) {
    for (const sibling of Array.from(node.parentElement.children)) {
      if (sibling === node || !(sibling instanceof HTMLElement)) continue;
      if (sibling.hasAttribute('data-modal-layer')) continue;
      saved.push([sibling, sibling.inert]);
      sibling.inert = true;
    }
    node = node.parentElement;
  }
  return () => {
    for (const [el, inert] of saved) el.inert = inert;
  };
}

export function Dialog({
  open,
  onClose,
  title,
  description,
  children,
  footer,
  size = 'md',
  showClose = true,
  initialFocus = 'first',
  className,
}: DialogProps) {
  const t = useTranslations('common.actions');
  const panelRef = useRef<HTMLDivElement>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  const titleId = useId();
  const descriptionId = useId();
  const reducedMotion = usePrefersReducedMotion();

  useEffect(() => {
    if (!open) return;
    const panel = panelRef.current;
    if (!panel) return;
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const overflow = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
    const restoreInert = isolate(panel);

    const timer = window.setTimeout(() => {
      const first = focusableIn(panel)[0];
      if (initialFocus === 'dialog' || !first) panel.focus();
      else first.focus();
    }, 0);

    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        onCloseRef.current();
        return;
      }
      if (e.key !== 'Tab') return;
      const items = focusableIn(panel);
      if (items.length === 0) {
        e.preventDefault();
        panel.focus();
        return;
      }
      const first = items[0];
      const last = items[items.length - 1];
      const active = document.activeElement;
      if (!active || !panel.contains(active) || active === panel) {
        e.preventDefault();
        (e.shiftKey ? last : first).focus();
      } else if (!e.shiftKey && active === last) {
        e.preventDefault();
        first.focus();
      } else if (e.shiftKey && active === first) {
        e.preventDefault();
        last.focus();
      }
    };
    document.addEventListener('keydown', onKeyDown);

    return () => {
      window.clearTimeout(timer);
      document.removeEventListener('keydown', onKeyDown);
      restoreInert();
      document.body.style.overflow = overflow;
      if (previous && previous.isConnected) previous.focus();
    };
  }, [open, initialFocus]);

  return createPortal(
    <AnimatePresence>
      {open ? (
        <motion.div
          key="backdrop"
          data-modal-layer=""
          className="vmk-dialog-backdrop fixed inset-0 z-[100] bg-black/60 backdrop-blur-sm"
          initial={reducedMotion ? false : { opacity: 0 }}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0 }}
          transition={reducedMotion ? INSTANT : BACKDROP_FADE}
          onClick={() => onCloseRef.current()}
        />
      ) : null}
      {open ? (
        <div
          key="layer"
          data-modal-layer=""
          className="pointer-events-none fixed inset-0 z-[100] flex items-center justify-center p-4"
        >
          <motion.div
            ref={panelRef}
            role="dialog"
            aria-modal="true"
            aria-labelledby={titleId}
            aria-describedby={description ? descriptionId : undefined}
            tabIndex={-1}
            className={cn(
              'vmk-dialog pointer-events-auto flex max-h-[calc(100vh-2rem)] w-full flex-col rounded-card border border-surface-border bg-elevated text-foreground shadow-pop outline-none',
              SIZE_CLASS[size],
              className,
            )}
            initial={reducedMotion ? false : { opacity: 0, y: 10, scale: 0.98 }}
            animate={{ opacity: 1, y: 0, scale: 1 }}
            exit={{ opacity: 0, y: 10, scale: 0.98 }}
            transition={reducedMotion ? INSTANT : PANEL_MOVE}
          >
            <div className="flex items-start gap-4 border-b border-surface-border/70 px-6 py-5">
              <div className="min-w-0 flex-1">
                <h2 id={titleId} className="text-lg font-semibold leading-tight">
                  {title}
                </h2>
                {description ? (
                  <p id={descriptionId} className="mt-1 text-sm text-secondary">
                    {description}
                  </p>
                ) : null}
              </div>
              {showClose ? (
                <button
                  type="button"
                  aria-label={t('close')}
                  className="vmk-dialog-close -mr-2 inline-flex h-8 w-8 shrink-0 items-center justify-center rounded-control text-secondary transition-colors hover:bg-surface-muted hover:text-foreground"
                  onClick={() => onCloseRef.current()}
                >
                  <X aria-hidden="true" className="h-4 w-4" />
                </button>
              ) : null}
            </div>
            <div className="vmk-dialog-body min-h-0 flex-1 overflow-y-auto px-6 py-5">{children}</div>
            {footer ? (
              <div className="flex justify-end gap-2 border-t border-surface-border/70 px-6 py-4">{footer}</div>
            ) : null}
          </motion.div>
        </div>
      ) : null}
    </AnimatePresence>,
    document.body,
  );
}
