import { useSlices } from '../state/store';
import { num, t } from '../state/i18n';
import { CheckIcon, Spinner, WarningIcon } from '../components/Icons';

/** What the check of a finished cloud import found. */
export function VerificationPanel() {
  const { verification: v } = useSlices('verification', 'lang');
  if (!v) return null;
  let content: React.ReactNode;
  if (v.running) {
    content = (
      <p role="status" aria-live="polite">
        <Spinner size={16} /> {t('verify.running')}
      </p>
    );
  } else if (v.error && v.checked === 0) {
    content = (
      <p className="error-text">
        <WarningIcon width={16} height={16} /> {t('verify.error', { message: v.error })}
      </p>
    );
  } else if (v.differenceCount === 0 && !v.error) {
    content = (
      <p>
        <CheckIcon width={16} height={16} /> {t('verify.intact', { count: num(v.checked) })}
      </p>
    );
  } else {
    const more = v.differenceCount - v.differences.length;
    // A check that stopped midway: what it compared by then, never "identical".
    content = (
      <>
        {v.error && (
          <p className="error-text">
            <WarningIcon width={16} height={16} /> {t('verify.error', { message: v.error })}
          </p>
        )}
        <p>
          <WarningIcon width={16} height={16} />{' '}
          {t('verify.differences', { count: num(v.checked), differences: num(v.differenceCount) })}
        </p>
        <ul className="verify-differences">
          {v.differences.map((d) => (
            <li key={d.path}>
              <span className="verify-path">{d.path}</span> — <span className="muted">{d.reason}</span>
            </li>
          ))}
        </ul>
        {more > 0 && <p className="muted">{t('verify.more', { count: num(more) })}</p>}
      </>
    );
  }
  return (
    <section className="verify-panel" aria-label={t('verify.title')}>
      <h2>{t('verify.title')}</h2>
      {content}
    </section>
  );
}
