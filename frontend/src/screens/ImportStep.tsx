import { setState, useSlices, useStore } from '../state/store';
import { num, t } from '../state/i18n';
import { finalizingPercent, statsOf } from '../logic/progress';
import { ntfsMode, viewsWithRights } from '../logic/ntfs';
import { startRightsApplication } from '../flows/ntfsRights';
import { RightsOutcome, RightsStages } from './RightsParts';
import { manualRefresh } from '../flows/progressPolls';
import { downloadReport, newImportReset, openPlatform, resumeImport, retryFailedFiles } from '../flows/importFlow';
import { endOffer, notImportedKey } from '../logic/failures';
import { CheckIcon, ExternalIcon, RefreshIcon, Spinner, WarningIcon } from '../components/Icons';
import { ProviderLogo } from '../components/ProviderLogo';
import { displayName } from './SourceChoice';
import { VerificationPanel } from './VerificationPanel';
import { IncrementalPanel } from './IncrementalPanel';

function Bar({ percent, label, tone }: { percent: number; label: string; tone?: 'warn' }) {
  const p = Math.max(0, Math.min(100, Math.round(percent)));
  return (
    <div className={`bar bar-lg${tone ? ` bar-${tone}` : ''}`} role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={p} aria-label={label}>
      <div className="bar-fill" style={{ width: `${p}%` }} />
    </div>
  );
}

/** The rights being read, with the folders read so far once the scan has counted some. */
function scanningText(scanned: number): string {
  return scanned > 0 ? t('ntfs.scanningCount', { count: num(scanned) }) : t('ntfs.scanning');
}

export function ImportStep() {
  const s = useSlices(
    'lang',
    'progress',
    'step',
    'resetting',
    'inProgress',
    'cataloguing',
    'started',
    'resumeOpen',
    'copyFailed',
    'retrievedShown',
    'providerId',
    'refreshing',
    'provider',
    'destNames',
    'host',
    'failedFiles',
  );
  const n = useStore((st) => ({
    mode: ntfsMode({ ntfsSupported: st.ntfsSupported, copyRights: st.ntfs.copyRights, provider: st.provider }),
    progress: st.ntfs.progress,
    requested: st.ntfs.requested,
    starting: st.ntfs.starting,
    retrying: st.ntfs.retrying,
    failures: st.ntfs.failures,
    scannedBeforeCopy: st.ntfs.scannedBeforeCopy,
  }));
  const p = s.progress;
  const { views: v, rights, busy: rightsBusy } = viewsWithRights(
    p,
    {
      step: s.step,
      resetting: s.resetting,
      inProgress: s.inProgress,
      cataloguing: s.cataloguing,
      started: s.started,
      resumeOpen: s.resumeOpen,
      copyFailed: s.copyFailed,
    },
    { mode: n.mode, progress: n.progress, requested: n.requested },
  );
  const { total, successRate } = statsOf(p);
  const ended = v.succeeded || v.partlySucceeded || v.nothingImported;
  const offer = endOffer(p, v, s.failedFiles);
  const leftOutKey = notImportedKey(p.notImported);
  // Links and special files are not imported whatever happens: said at every end.
  const leftOut = leftOutKey && <p className="muted">{t(leftOutKey, { count: num(p.notImported) })}</p>;
  const stages = n.mode && (
    <RightsStages
      files={s.inProgress ? 'active' : v.partlySucceeded ? 'warn' : v.succeeded ? 'done' : 'active'}
      rights={rights.running ? 'active' : rights.completed ? 'done' : 'todo'}
      total={total}
      processed={n.progress?.processedFolders ?? 0}
      retrying={n.retrying}
    />
  );
  const outcome = rights.completed && (
    <RightsOutcome
      progress={n.progress}
      failures={n.failures}
      starting={n.starting}
      reportShown={v.partlySucceeded && p.failed > 0}
    />
  );

  let body: React.ReactNode;
  if (v.succeeded && !rightsBusy) {
    body = (
      <div className="end-state">
        <span className="big-mark ok-mark">
          <CheckIcon width={30} height={30} />
        </span>
        <h1>{n.mode ? t('ntfs.completedTitle') : t('transfer.completeTitle')}</h1>
        {n.mode ? stages : <p className="lead">{t('transfer.totalTransferredLine', { count: num(total) })}</p>}
        <Bar percent={100} label={t('transfer.completeTitle')} />
        {leftOut}
        {outcome}
      </div>
    );
  } else if (v.partlySucceeded && !rightsBusy) {
    body = (
      <div className="end-state">
        <span className="big-mark warn-mark">
          <WarningIcon width={30} height={30} />
        </span>
        <h1>{t('transfer.partiallySuccessful')}</h1>
        <Bar percent={successRate} label={t('transfer.partiallySuccessful')} tone="warn" />
        <p className="lead">
          {t('transfer.percentWithFailures', {
            percent: num(successRate),
            successful: num(p.successful),
            total: num(total),
            failed: num(p.failed),
          })}
        </p>
        {v.resumable && (
          <p className="lead">{t('resume.remaining', { count: num(Math.max(p.remaining, total - p.successful - p.failed, 0)) })}</p>
        )}
        {leftOut}
        {stages}
        {offer && (
          <div className="actions-row center-row">
            <button
              type="button"
              className="btn btn-primary"
              onClick={() => void (offer === 'retry' ? retryFailedFiles() : resumeImport())}
            >
              {offer === 'retry' ? t('transfer.retryFailed') : t('resume.continue')}
            </button>
          </div>
        )}
        {rights.continueOffered && (
          <div className="actions-row center-row">
            <button
              type="button"
              className="btn btn-primary"
              disabled={n.starting || rights.running || rights.pending}
              onClick={() => void startRightsApplication()}
            >
              {t('ntfs.continueRights')}
            </button>
          </div>
        )}
        {outcome}
        {p.failed > 0 && (
          <div className="actions-row center-row">
            <button type="button" className="btn btn-secondary" onClick={() => setState({ failedOpen: true })}>
              {t('transfer.details')}
            </button>
            <button type="button" className="btn btn-secondary" onClick={() => void downloadReport()}>
              {t('transfer.downloadReport')}
            </button>
          </div>
        )}
      </div>
    );
  } else if (v.nothingImported) {
    body = (
      <div className="end-state">
        <span className="big-mark warn-mark">
          <WarningIcon width={30} height={30} />
        </span>
        <h1>{t('transfer.noItemsTransferredTitle')}</h1>
        <p className="lead">{t('transfer.noItemsTransferredHint')}</p>
        {leftOut}
      </div>
    );
  } else if (v.preparing || s.cataloguing) {
    body = (
      <div className="center-block" role="status" aria-live="polite">
        <Spinner size={32} />
        <h1>{s.retrievedShown === 0 ? t('transfer.preparing') : t('transfer.elementsRetrieved', { count: num(s.retrievedShown) })}</h1>
      </div>
    );
  } else {
    const canRefresh = s.inProgress && !!s.providerId && !v.starting && !v.finalizing && !rightsBusy;
    const rp = n.progress;
    let line: React.ReactNode;
    if (rightsBusy) {
      line =
        rights.running && rp?.scanning ? (
          <>
            <Spinner size={16} /> {scanningText(rp.scannedFolders ?? 0)}
          </>
        ) : rp && rp.totalFolders > 0 ? (
          t(n.retrying ? 'ntfs.retrySummaryDescActive' : 'ntfs.rightsSummaryDescActive', {
            processed: num(rp.processedFolders),
            total: num(rp.totalFolders),
          })
        ) : (
          t('ntfs.rightsSummaryDesc')
        );
    } else if (v.finalizing) {
      const pct = finalizingPercent(p);
      const params = { percent: num(pct), successful: num(p.successful), total: num(total), failed: num(p.failed) };
      line = (
        <>
          <Spinner size={16} /> {t('transfer.finalizing')} ·{' '}
          {p.failed > 0 ? t('transfer.percentWithFailures', params) : t('transfer.percent', params)}
        </>
      );
    } else if (v.starting) {
      line = (
        <>
          <Spinner size={16} /> {n.mode && n.scannedBeforeCopy > 0 ? scanningText(n.scannedBeforeCopy) : t('transfer.starting')}
        </>
      );
    } else if ((p.successful > 0 || p.failed > 0) && p.totalElements > 0) {
      line = t('transfer.percent', {
        percent: num(p.progressPercent),
        successful: num(p.successful),
        total: num(p.totalElements),
      });
    } else {
      line = t('transfer.title');
    }
    body = (
      <div className="progress-panel">
        <div className="panel-head">
          <h1>{rightsBusy ? t('ntfs.rightsSummaryTitle') : t('transfer.title')}</h1>
          {canRefresh && (
            <button
              type="button"
              className={`icon-btn${s.refreshing ? ' spinning' : ''}`}
              aria-label={t('transfer.refresh')}
              title={t('transfer.refresh')}
              disabled={s.refreshing}
              onClick={() => void manualRefresh()}
            >
              <RefreshIcon />
            </button>
          )}
        </div>
        <Bar
          percent={rightsBusy ? (rights.running ? rights.percent : 0) : v.finalizing ? finalizingPercent(p) : p.progressPercent}
          label={rightsBusy ? t('ntfs.rightsSummaryTitle') : t('transfer.title')}
        />
        <p className="progress-line" role="status" aria-live="polite">
          {line}
        </p>
        {stages}
        {!rightsBusy && (
          <dl className="facts">
            <div>
              <dt>{t('transfer.stepFilesTitle')}</dt>
              <dd className="current-file" title={p.currentFile}>
                {p.currentFile || '—'}
              </dd>
            </div>
            {p.transferRate && (
              <div>
                <dt>⚡</dt>
                <dd>{p.transferRate}</dd>
              </div>
            )}
          </dl>
        )}
      </div>
    );
  }

  return (
    <section className="card import-card" aria-label={t('steps.transfer')}>
      <div className="import-source muted">
        <ProviderLogo name={s.provider} size={20} />
        <span>{displayName(s.provider)}</span>
        {s.destNames[0] && (
          <>
            <span aria-hidden="true">→</span>
            <span>Ozmir / {s.destNames[0]}</span>
          </>
        )}
      </div>
      {body}
      {ended && <VerificationPanel />}
      {ended && <IncrementalPanel />}
      {ended && (
        <div className="actions actions-center">
          <button
            type="button"
            className="btn btn-secondary"
            onClick={() => void newImportReset()}
            disabled={rightsBusy}
            title={rightsBusy ? t('ntfs.rightsSummaryTooltip') : undefined}
          >
            {t('transfer.startNewMigration')}
          </button>
          <button type="button" className="btn btn-primary" onClick={() => void openPlatform()} disabled={!s.host}>
            {t('transfer.openPlatform')} <ExternalIcon width={14} height={14} />
          </button>
        </div>
      )}
    </section>
  );
}
