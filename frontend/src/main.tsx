import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { captureToken, setTransport } from './bridge';
import { App } from './App';
import './styles.css';

async function boot(): Promise<void> {
  const token = captureToken();
  // The development server has no program behind it; a scripted stand-in
  // answers instead. Production builds never contain it.
  if (import.meta.env.DEV && !token) {
    const { mockTransport } = await import('./dev/mockBridge');
    setTransport(mockTransport());
    const params = new URLSearchParams(window.location.search);
    const lang = params.get('lang');
    if (lang === 'en' || lang === 'fr') (await import('./state/i18n')).setLang(lang);
    const demo = params.get('demo');
    if (demo) void import('./dev/demo').then((m) => m.runDemo(demo));
  }
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}

void boot();
