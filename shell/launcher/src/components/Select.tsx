import { useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { cn } from '../cn';

// A select drawn by the page: a combobox button and a listbox of its own,
// since WebKitGTK opens a native select's list as a GTK pop-up in the
// system's colours. It follows the select-only combobox pattern: the focus
// stays on the button, the active option is its active descendant, and the
// list opens with the arrows, Enter, Space, Home, End or a typed letter.
export interface SelectOption {
  value: string;
  label: string;
}

export interface SelectProps {
  id?: string;
  name?: string;
  value: string;
  options: readonly SelectOption[];
  onChange: (value: string) => void;
  labelledBy: string;
  disabled?: boolean;
  className?: string;
}

// Below this many pixels under the button the list opens above it, when
// there is more room there.
const ROOM_BELOW = 220;
const TYPEAHEAD_MS = 500;

export function Select({ id, name, value, options, onChange, labelledBy, disabled = false, className }: SelectProps) {
  const ownId = useId();
  const buttonId = id ?? `${ownId}-button`;
  const listId = `${ownId}-list`;
  const optionId = (i: number) => `${ownId}-option-${i}`;
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const [above, setAbove] = useState(false);
  const [maxHeight, setMaxHeight] = useState<number | undefined>(undefined);
  const typed = useRef({ text: '', at: 0 });

  const selectedIndex = Math.max(
    0,
    options.findIndex((o) => o.value === value),
  );
  const selected = options.find((o) => o.value === value) ?? options[0];

  // A disabled select (busy page, running game) closes.
  useEffect(() => {
    if (disabled) setOpen(false);
  }, [disabled]);

  useLayoutEffect(() => {
    if (!open || !button.current) return;
    const r = button.current.getBoundingClientRect();
    const below = window.innerHeight - r.bottom;
    const up = below < ROOM_BELOW && r.top > below;
    setAbove(up);
    setMaxHeight(Math.max(96, Math.floor((up ? r.top : below) - 12)));
  }, [open]);

  useLayoutEffect(() => {
    if (!open) return;
    document.getElementById(optionId(active))?.scrollIntoView({ block: 'nearest' });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, active]);

  // A press outside the select closes its list.
  useEffect(() => {
    if (!open) return;
    const onPointerDown = (e: PointerEvent) => {
      const t = e.target as Node | null;
      if (t && (button.current?.contains(t) || list.current?.contains(t))) return;
      setOpen(false);
    };
    document.addEventListener('pointerdown', onPointerDown, true);
    return () => document.removeEventListener('pointerdown', onPointerDown, true);
  }, [open]);

  const openAt = (i: number) => {
    if (disabled || options.length === 0) return;
    setActive(Math.min(Math.max(i, 0), options.length - 1));
    setOpen(true);
  };
  const choose = (i: number) => {
    setOpen(false);
    const option = options[i];
    if (option && option.value !== value) onChange(option.value);
  };
  const typeahead = (key: string): number | null => {
    const now = Date.now();
    const text = (now - typed.current.at > TYPEAHEAD_MS ? '' : typed.current.text) + key.toLowerCase();
    typed.current = { text, at: now };
    const from = open ? active : selectedIndex;
    const order = options.map((_, i) => (from + (text.length === 1 ? 1 : 0) + i) % options.length);
    // Options share their leading words ("Vanilla · …"): a typed text also
    // finds an option by any word it starts.
    const words = (label: string) => [label, ...label.split(/[\s·]+/)].map((w) => w.toLowerCase());
    const hit = order.find((i) => words(options[i].label).some((w) => w.startsWith(text)));
    return hit ?? null;
  };

  const onKeyDown = (e: KeyboardEvent<HTMLButtonElement>) => {
    const last = options.length - 1;
    if (!open) {
      if (['ArrowDown', 'ArrowUp', 'Enter', ' '].includes(e.key)) openAt(selectedIndex);
      else if (e.key === 'Home') openAt(0);
      else if (e.key === 'End') openAt(last);
      else if (e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey) {
        const hit = typeahead(e.key);
        if (hit === null) return;
        openAt(hit);
      } else return;
      e.preventDefault();
      return;
    }
    switch (e.key) {
      case 'ArrowDown':
        if (e.altKey) choose(active);
        else setActive(Math.min(active + 1, last));
        break;
      case 'ArrowUp':
        if (e.altKey) choose(active);
        else setActive(Math.max(active - 1, 0));
        break;
      case 'Home':
        setActive(0);
        break;
      case 'End':
        setActive(last);
        break;
      case 'PageDown':
        setActive(Math.min(active + 10, last));
        break;
      case 'PageUp':
        setActive(Math.max(active - 10, 0));
        break;
      case 'Enter':
      case ' ':
        choose(active);
        break;
      case 'Escape':
        // Closes the list only: not the dialog around it, and not fullscreen.
        setOpen(false);
        e.stopPropagation();
        break;
      case 'Tab':
        choose(active);
        return;
      default: {
        if (e.key.length !== 1 || e.ctrlKey || e.metaKey || e.altKey) return;
        const hit = typeahead(e.key);
        if (hit !== null) setActive(hit);
      }
    }
    e.preventDefault();
  };

  return (
    <div className={cn('vmk-combo', open && 'vmk-combo-open')}>
      <button
        ref={button}
        type="button"
        id={buttonId}
        name={name}
        role="combobox"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={listId}
        aria-labelledby={labelledBy}
        aria-activedescendant={open ? optionId(active) : undefined}
        // WebKit exposes every ARIA combobox as an editable text unless it is
        // told otherwise; this one only chooses from its list.
        aria-readonly="true"
        disabled={disabled}
        className={cn('vmk-select', className)}
        // Clicks made by the keyboard (detail 0) are handled as keys.
        onClick={(e) => {
          if (e.detail === 0) return;
          if (open) setOpen(false);
          else openAt(selectedIndex);
        }}
        onKeyDown={onKeyDown}
        onBlur={() => setOpen(false)}
      >
        <span className="vmk-select-value">{selected?.label ?? ''}</span>
      </button>
      <ul
        ref={list}
        id={listId}
        role="listbox"
        aria-labelledby={labelledBy}
        tabIndex={-1}
        hidden={!open}
        className={cn('vmk-listbox', above && 'vmk-listbox-above')}
        style={maxHeight === undefined ? undefined : { maxHeight }}
      >
        {options.map((o, i) => (
          <li
            key={o.value}
            id={optionId(i)}
            role="option"
            data-value={o.value}
            aria-selected={o.value === value}
            className={cn('vmk-option', i === active && 'vmk-option-active')}
            // The focus stays on the button.
            onMouseDown={(e) => e.preventDefault()}
            onMouseMove={() => {
              if (i !== active) setActive(i);
            }}
            onClick={() => choose(i)}
          >
            {o.label}
          </li>
        ))}
      </ul>
    </div>
  );
}
