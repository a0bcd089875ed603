import { useSlices } from '../state/store';
import { t } from '../state/i18n';
import { BrandMark, Spinner } from '../components/Icons';

const FILL = { checkingUpdate: 22, installingUpdate: 68, restartingAfterUpdate: 100, startingApp: 36 } as const;

export function Startup() {
  const { startupPhase: phase } = useSlices('startupPhase', 'lang');
  const heading =
    phase === 'checkingUpdate'
      ? t('startup.checkingUpdate')
      : phase === 'installingUpdate'
        ? t('startup.installingUpdate')
        : phase === 'restartingAfterUpdate'
          ? t('startup.restartingAfterUpdate')
          : t('startup.startingApp');
  const detail =
    phase === 'checkingUpdate'
      ? t('startup.checkingUpdateDetail')
      : phase === 'installingUpdate'
        ? t('startup.installingUpdateDetail')
        : phase === 'restartingAfterUpdate'
          ? t('startup.restartingAfterUpdateDetail')
          : '';
  return (
    <main className="startup" aria-busy="true">
      <div className="startup-card">
        <BrandMark size={52} />
        <p className="startup-title">{t('startup.title')}</p>
        <div className="startup-heading">
          <Spinner size={20} />
          <h1>{heading}</h1>
        </div>
        {detail && <p className="muted">{detail}</p>}
        <div
          className="bar"
          role="progressbar"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={FILL[phase]}
          aria-label={heading}
        >
          <div className="bar-fill" style={{ width: `${FILL[phase]}%` }} />
        </div>
      </div>
    </main>
  );
}
