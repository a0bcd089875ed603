// "Bring the changes since …": on the last step of a finished import, and at
// start when the last one is complete.
import { useEffect, useState } from 'react';
import { bringChanges, offersChanges, Passes, passDate, type LastImport, type PassInfo } from '../flows/incremental';
import { LOCAL_KEY } from '../logic/misc';
import { errorText } from '../logic/text';
import { num, useT } from '../state/i18n';
import { useSlices } from '../state/store';
import { Spinner } from '../components/Icons';

type Run = { state: 'idle' } | { state: 'running' } | { state: 'done'; pass: PassInfo } | { state: 'failed'; error: string };

function Offer({ providerId, pass, intro }: { providerId: number; pass: PassInfo; intro?: string }) {
  const t = useT();
  const { lang } = useSlices('lang');
  const [run, setRun] = useState<Run>({ state: 'idle' });
  const start = async () => {
    setRun({ state: 'running' });
    try {
      setRun({ state: 'done', pass: await bringChanges(providerId) });
    } catch (e) {
      setRun({ state: 'failed', error: errorText(e) });
    }
  };
  return (
    <div className="incremental-panel" aria-live="polite">
      {intro && <p className="muted">{intro}</p>}
      {run.state === 'idle' && (
        <div className="actions-row center-row">
          <button type="button" className="btn btn-secondary" onClick={() => void start()}>
            {t('incremental.bring', { date: passDate(pass, lang) })}
          </button>
        </div>
      )}
      {run.state === 'running' && (
        <p role="status">
          <Spinner size={16} /> {t('incremental.running')}
        </p>
      )}
      {run.state === 'done' && (
        <p role="status">
          {t('incremental.done', { added: num(run.pass.added), changed: num(run.pass.changed), removed: num(run.pass.removed) })}
          {run.pass.failed > 0 && ` ${t('incremental.someFailed', { failed: num(run.pass.failed) })}`}
        </p>
      )}
      {run.state === 'failed' && <p role="alert">{t('incremental.failed', { error: run.error })}</p>}
    </div>
  );
}

/** On the last step: the import just ended; offered when it is complete. */
export function IncrementalPanel() {
  const s = useSlices('providerId', 'progress');
  const [pass, setPass] = useState<PassInfo | null>(null);
  useEffect(() => {
    if (!s.providerId) return;
    let live = true;
    Passes.GetLastPass(s.providerId).then(
      (p) => live && setPass(p),
      () => live && setPass(null),
    );
    return () => {
      live = false;
    };
  }, [s.providerId, s.progress.isComplete]);
  if (!s.providerId || !offersChanges(pass)) return null;
  return <Offer providerId={s.providerId} pass={pass} />;
}

/** At start: the last import is complete; its changes can be brought. */
export function IncrementalOffer() {
  const t = useT();
  const { lang } = useSlices('lang');
  const [last, setLast] = useState<LastImport | null>(null);
  useEffect(() => {
    let live = true;
    Passes.GetLastImport().then(
      (l) => live && setLast(l),
      () => live && setLast(null),
    );
    return () => {
      live = false;
    };
  }, []);
  if (!last || !offersChanges(last.pass)) return null;
  const source = last.name === LOCAL_KEY || last.kind === 'local' ? t('provider.localComputer') : last.name || last.kind;
  return (
    <Offer
      providerId={last.providerId}
      pass={last.pass}
      intro={t('incremental.lastComplete', { date: passDate(last.pass, lang), source })}
    />
  );
}
