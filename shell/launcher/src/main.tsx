import { createRoot } from 'react-dom/client';
import { LauncherApp } from './LauncherApp';
import { ThemeProvider } from './theme';

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <ThemeProvider>
      <LauncherApp />
    </ThemeProvider>,
  );
}
