/** @type {import('tailwindcss').Config} */
const hsl = (name) => `hsl(var(--${name}) / <alpha-value>)`;

module.exports = {
  content: [__dirname + '/src/**/*.{ts,tsx}'],
  darkMode: 'class',
  theme: {
    extend: {
      colors: {
        background: hsl('background'),
        foreground: hsl('foreground'),
        surface: { DEFAULT: hsl('surface'), muted: hsl('surface-muted'), border: hsl('surface-border') },
        'brand-text': hsl('brand-text'),
        success: hsl('success'),
        danger: hsl('danger'),
        primary: 'var(--text-primary)',
        secondary: 'var(--text-secondary)',
        elevated: 'var(--bg-surface-elevated)',
        brand: { 400: '#9b76ff', 500: '#7c3aed', 600: '#6d28d9', 700: '#5b21b6' },
      },
      textColor: { secondary: 'var(--text-secondary)', primary: 'var(--text-primary)' },
      borderRadius: { card: 'var(--radius)', control: 'var(--radius-control)' },
      boxShadow: { pop: 'var(--shadow-pop)' },
      fontFamily: {
        sans: ['Inter', 'ui-sans-serif', 'system-ui', '-apple-system', 'Segoe UI', 'Roboto', 'sans-serif'],
      },
    },
  },
  plugins: [],
};
