import { useRef, useState } from 'react';
import { useSlices } from '../state/store';
import { t } from '../state/i18n';
import { LOCAL_KEY } from '../logic/misc';
import { IncrementalOffer } from './IncrementalPanel';
import { setupProvider } from '../flows/source';
import { ProviderLogo } from '../components/ProviderLogo';
import { Spinner } from '../components/Icons';

function displayName(key: string): string {
  if (key === LOCAL_KEY) return t('provider.localComputer');
  if (key === 'Sharepoint') return 'SharePoint';
  return key;
}

function Switch({ id, checked, label, onChange }: { id: string; checked: boolean; label: string; onChange: (v: boolean) => void }) {
  return (
    <label className="switch" htmlFor={id}>
      <input id={id} type="checkbox" role="switch" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span className="switch-track" aria-hidden="true">
        <span className="switch-thumb" />
      </span>
      <span className="switch-label">{label}</span>
    </label>
  );
}

export function SourceChoice() {
  const s = useSlices('lang', 'providers', 'provider', 'connecting');
  const cloudKeys = s.providers.filter((p) => p !== LOCAL_KEY);
  // The choice becomes the provider only once the button is pressed.
  const [choice, setChoice] = useState(s.provider);
  const localOn = choice === LOCAL_KEY;
  // The two sections exclude each other; the cloud choice is remembered
  // while the local source is shown.
  const remembered = useRef<string>('');
  const externalOn = !localOn;

  const choose = (key: string) => {
    if (!s.connecting) setChoice(key);
  };
  const setLocal = (on: boolean) => {
    if (s.connecting) return;
    if (on) {
      if (choice !== LOCAL_KEY) remembered.current = choice;
      setChoice(LOCAL_KEY);
    } else {
      setChoice(remembered.current);
    }
  };

  const buttonLabel = s.connecting
    ? t('common.connecting')
    : choice === LOCAL_KEY
      ? t('provider.continue')
      : t('provider.connect');
  const disabled = !choice || s.connecting;
  const tooltip = s.connecting ? t('provider.buttonDisabledConnecting') : !choice ? t('provider.buttonDisabledNoProvider') : undefined;

  const option = (key: string) => (
    <label key={key} className={`provider${choice === key ? ' provider-on' : ''}${s.connecting ? ' is-disabled' : ''}`}>
      <input
        type="radio"
        name="provider"
        value={key}
        checked={choice === key}
        disabled={s.connecting}
        onChange={() => choose(key)}
      />
      <ProviderLogo name={key} />
      <span className="provider-name">{displayName(key)}</span>
    </label>
  );

  return (
    <section className="card" aria-labelledby="provider-title">
      <h1 id="provider-title">{t('provider.title')}</h1>
      <p className="lead">{t('provider.subtitle')}</p>
      <div className="source-sections" role="radiogroup" aria-labelledby="provider-title">
        <div className={`source-section${externalOn ? '' : ' section-off'}`}>
          <Switch id="sw-external" checked={externalOn} label={t('provider.showExternalProviders')} onChange={(v) => setLocal(!v)} />
          {externalOn && <div className="provider-grid">{cloudKeys.map(option)}</div>}
        </div>
        <div className={`source-section${localOn ? '' : ' section-off'}`}>
          <Switch id="sw-local" checked={localOn} label={t('provider.showLocalSource')} onChange={setLocal} />
          {localOn && <div className="provider-grid">{option(LOCAL_KEY)}</div>}
        </div>
      </div>
      <div className="actions">
        <span className="actions-note" id="provider-note">
          {disabled ? tooltip : ''}
        </span>
        <button
          type="button"
          className="btn btn-primary"
          disabled={disabled}
          title={tooltip}
          aria-describedby="provider-note"
          onClick={() => void setupProvider(choice)}
        >
          {s.connecting && <Spinner size={16} />} {buttonLabel}
        </button>
      </div>
      <IncrementalOffer />
    </section>
  );
}
export { displayName };
