import { useEffect, useRef, useState } from 'react';
import { useSlices } from '../state/store';
import { setLang, t } from '../state/i18n';
import { BrandMark, CheckIcon, ChevronDown, GearIcon, GlobeIcon } from '../components/Icons';
import { clearIndexCache } from '../flows/shell';
import type { Lang } from '../i18n/translate';

const STEPS = ['steps.connection', 'steps.configuration', 'steps.browse', 'steps.transfer'];

function Steps({ step, lang }: { step: number; lang: string }) {
  return (
    <ol className="steps" aria-label={lang === 'fr' ? 'Étapes' : 'Steps'}>
      {STEPS.map((key, i) => {
        const n = i + 1;
        const state = n === step ? 'active' : n < step ? 'done' : 'todo';
        return (
          <li key={key} className={`step step-${state}`} aria-current={n === step ? 'step' : undefined}>
            <span className="step-num">{state === 'done' ? <CheckIcon width={14} height={14} /> : n}</span>
            <span className="step-label">{t(key)}</span>
          </li>
        );
      })}
    </ol>
  );
}

/** Closes a pop-up list on a click anywhere outside it. */
function useOutsideClose(open: boolean, close: () => void) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) close();
    };
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && close();
    document.addEventListener('mousedown', onDown);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onDown);
      document.removeEventListener('keydown', onKey);
    };
  }, [open, close]);
  return ref;
}

export function LanguageSwitch() {
  const { lang } = useSlices('lang');
  const [open, setOpen] = useState(false);
  const ref = useOutsideClose(open, () => setOpen(false));
  const choose = (l: Lang) => {
    setLang(l);
    setOpen(false);
  };
  return (
    <div className="menu-anchor" ref={ref}>
      <button
        type="button"
        className="ghost-btn"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <GlobeIcon />
        <span>{lang === 'fr' ? 'Français' : 'English'}</span>
        <ChevronDown width={14} height={14} />
      </button>
      {open && (
        <div className="menu" role="menu">
          {(
            [
              ['fr', 'Français'],
              ['en', 'English'],
            ] as const
          ).map(([code, label]) => (
            <button
              key={code}
              type="button"
              role="menuitemradio"
              aria-checked={lang === code}
              className="menu-item"
              onClick={() => choose(code)}
            >
              {label}
              {lang === code && <CheckIcon width={14} height={14} />}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

export function AdvancedMenu() {
  useSlices('lang'); // its texts follow the language
  const [open, setOpen] = useState(false);
  const ref = useOutsideClose(open, () => setOpen(false));
  return (
    <div className="menu-anchor" ref={ref}>
      <button
        type="button"
        className="icon-btn"
        title={t('advanced.title')}
        aria-label={t('advanced.title')}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <GearIcon />
      </button>
      {open && (
        <div className="menu menu-right" role="menu" aria-label={t('advanced.title')}>
          <div className="menu-title">{t('advanced.title')}</div>
          <button
            type="button"
            role="menuitem"
            className="menu-item"
            onClick={() => {
              setOpen(false);
              void clearIndexCache();
            }}
          >
            {t('indexCache.button')}
          </button>
        </div>
      )}
    </div>
  );
}

export function Header() {
  const s = useSlices('lang', 'ready', 'step');
  return (
    <header className="topbar">
      <div className="brand">
        <BrandMark />
        <span>OzmirImport</span>
      </div>
      {s.ready ? <Steps step={s.step} lang={s.lang} /> : <div />}
      <div className="topbar-actions">
        <LanguageSwitch />
        {s.ready && s.step !== 4 && <AdvancedMenu />}
      </div>
    </header>
  );
}
