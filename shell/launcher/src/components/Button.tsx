import { forwardRef, type ButtonHTMLAttributes } from 'react';
import { cva, type VariantProps } from 'class-variance-authority';
import { Loader2 } from 'lucide-react';
import { cn } from '../cn';

export const buttonVariants = cva(
  'inline-flex items-center justify-center gap-2 rounded-control text-sm font-medium transition-all duration-200 ' +
    'focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-brand-400 focus-visible:ring-offset-2 ' +
    'focus-visible:ring-offset-background disabled:pointer-events-none disabled:opacity-50 active:scale-95 ' +
    'motion-reduce:active:scale-100 motion-reduce:transition-none',
  {
    variants: {
      variant: {
        default:
          'vmk-button-primary bg-brand-500 text-white hover:bg-brand-600 active:bg-brand-700 hover:shadow-[0_0_24px_rgba(124,58,237,0.35)]',
        promotional:
          'vmk-button-primary bg-gradient-to-r from-brand-600 via-brand-500 to-brand-400 text-white hover:brightness-110',
        secondary: 'border border-surface-border bg-surface-muted text-foreground hover:bg-surface-border/60',
        ghost: 'bg-transparent text-foreground hover:bg-surface-muted',
        outline: 'border border-surface-border bg-transparent text-foreground hover:border-brand-500/50 hover:bg-surface-muted',
        accent: 'bg-brand-500/10 text-brand-text hover:bg-brand-500/20',
        destructive: 'bg-danger text-white hover:bg-danger/90',
      },
      size: {
        sm: 'h-8 px-3',
        md: 'h-10 px-4',
        lg: 'h-11 px-6',
        icon: 'h-10 w-10',
      },
    },
    defaultVariants: { variant: 'default', size: 'md' },
  },
);

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement>, VariantProps<typeof buttonVariants> {
  loading?: boolean;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { className, variant, size, loading = false, disabled, children, type = 'button', ...rest },
  ref,
) {
  return (
    <button
      ref={ref}
      type={type}
      className={cn(buttonVariants({ variant, size }), className)}
      disabled={Boolean(disabled) || loading}
      aria-busy={loading || undefined}
      {...rest}
    >
      {loading ? <Loader2 aria-hidden="true" className="h-4 w-4 animate-spin" /> : null}
      {children}
    </button>
  );
});
Button.displayName = 'Button';
