import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { MotionConfig } from 'framer-motion';

export type Theme = 'dark' | 'light';

export const THEME_KEY = 'vmk_theme';
export const FALLBACK_THEME_KEY = 'theme';

interface ThemeContextValue {
  theme: Theme;
  resolvedTheme: Theme;
  setTheme: (theme: Theme) => void;
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

function readStorage(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeStorage(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Storage that cannot be written is treated as absent.
  }
}

export function themeFromValue(value: string | null): Theme {
  return value === 'light' ? 'light' : 'dark';
}

function applyTheme(theme: Theme): void {
  const root = document.documentElement;
  root.classList.remove('light', 'dark');
  root.classList.add(theme);
  root.style.colorScheme = theme;
}

export function ThemeProvider({ children }: { children: ReactNode }) {
  const [theme, setThemeState] = useState<Theme>('dark');
  // A theme chosen before the holder's mount (the appearance handed over by
  // the native side) is kept even when storage could not record it.
  const chosen = useRef<Theme | null>(null);

  const setTheme = useCallback((t: Theme) => {
    chosen.current = t;
    applyTheme(t);
    writeStorage(THEME_KEY, t);
    setThemeState(t);
  }, []);

  useEffect(() => {
    const initial = chosen.current ?? themeFromValue(readStorage(THEME_KEY) ?? readStorage(FALLBACK_THEME_KEY));
    applyTheme(initial);
    setThemeState(initial);
    const onStorage = (e: StorageEvent) => {
      if (e.key !== THEME_KEY && e.key !== FALLBACK_THEME_KEY) return;
      const t = themeFromValue(e.newValue);
      applyTheme(t);
      setThemeState(t);
    };
    window.addEventListener('storage', onStorage);
    return () => window.removeEventListener('storage', onStorage);
  }, []);

  const value = useMemo(() => ({ theme, resolvedTheme: theme, setTheme }), [theme, setTheme]);
  return (
    <ThemeContext.Provider value={value}>
      <MotionConfig reducedMotion="user">{children}</MotionConfig>
    </ThemeContext.Provider>
  );
}

export function useTheme(): ThemeContextValue {
  const ctx = useContext(ThemeContext);
  if (!ctx) throw new Error('useTheme must be used within ThemeProvider');
  return ctx;
}
