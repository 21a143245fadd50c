import { useId, useState, type ReactNode } from 'react';
import { ChevronRight } from 'lucide-react';
import { cn } from '../cn';

// A collapsed section behind a button that says whether it is open: a
// details element reaches WebKit's accessibility tree with no role and no
// expanded state.
export function Disclosure({ label, className, children }: { label: string; className?: string; children: ReactNode }) {
  const [open, setOpen] = useState(false);
  const contentId = useId();
  return (
    <div className={cn('vmk-disclosure', className)}>
      <button
        type="button"
        className="vmk-disclosure-toggle"
        aria-expanded={open}
        aria-controls={contentId}
        onClick={() => setOpen((o) => !o)}
      >
        <ChevronRight aria-hidden="true" className="vmk-disclosure-mark h-3.5 w-3.5" />
        {label}
      </button>
      <div id={contentId} className="vmk-disclosure-content" hidden={!open}>
        {children}
      </div>
    </div>
  );
}
