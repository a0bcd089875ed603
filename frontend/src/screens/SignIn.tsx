import type { FormEvent } from 'react';
import { useSlices } from '../state/store';
import { t } from '../state/i18n';
import { HOST_MAX_LENGTH } from '../logic/host';
import { onHostInput, signIn } from '../flows/signin';
import { BrandMark, CheckIcon, Spinner } from '../components/Icons';

export function SignIn() {
  const s = useSlices('lang', 'host', 'validation', 'hostHint', 'validating', 'signingIn');
  const disabled = s.signingIn || s.validating || s.validation !== 'valid';
  const submit = (e: FormEvent) => {
    e.preventDefault();
    void signIn();
  };
  return (
    <section className="card card-narrow hero" aria-labelledby="welcome-title">
      <div className="hero-mark">
        <BrandMark size={56} />
      </div>
      <h1 id="welcome-title">{t('welcome.title')}</h1>
      <p className="lead">{t('welcome.subtitle')}</p>
      <form className="signin-form" onSubmit={submit} noValidate>
        <label htmlFor="platform-host" className="field-label">
          {t('platform.label')}
        </label>
        <div className={`field field-${s.validation}`}>
          <span className="field-prefix" aria-hidden="true">
            https://
          </span>
          <input
            id="platform-host"
            type="text"
            inputMode="url"
            value={s.host}
            placeholder={t('platform.placeholder')}
            maxLength={HOST_MAX_LENGTH}
            autoCapitalize="off"
            autoCorrect="off"
            autoComplete="off"
            spellCheck={false}
            aria-invalid={s.validation === 'invalid'}
            aria-describedby="platform-hint"
            onChange={(e) => onHostInput(e.target.value)}
            onKeyDown={(e) => {
              // Enter works even while the button is disabled, so an empty or
              // unchecked address gets its explanation.
              if (e.key === 'Enter') {
                e.preventDefault();
                void signIn();
              }
            }}
            autoFocus
          />
          <span className="field-status" aria-hidden={!s.validating}>
            {s.validating ? (
              <Spinner size={16} label={t('common.loading')} />
            ) : s.validation === 'valid' ? (
              <CheckIcon className="ok" />
            ) : null}
          </span>
        </div>
        <p id="platform-hint" className={`hint${s.hostHint ? ' hint-error' : ''}`} role="status" aria-live="polite">
          {s.hostHint}
        </p>
        <button type="submit" className="btn btn-primary btn-block" disabled={disabled}>
          {s.signingIn ? (
            <>
              <Spinner size={16} /> {t('common.authenticating')}
            </>
          ) : (
            t('platform.authenticate')
          )}
        </button>
      </form>
    </section>
  );
}
