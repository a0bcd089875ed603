// The parts of step 4 that follow the rights application: the two stages of
// an import with rights, what the application could not do, and the folders
// where a Deny rule of the file server limited an account's rights.
import { num, t } from '../state/i18n';
import { isLimited, limitedGivenKey, rightsOutcome } from '../logic/ntfs';
import { retryRightsFailures } from '../flows/ntfsRights';
import { downloadReport } from '../flows/importFlow';
import type { NtfsRightsFailure, NtfsRightsProgress } from '../types';
import { Spinner, WarningIcon } from '../components/Icons';

type StageState = 'active' | 'done' | 'warn' | 'todo';

function Mark({ state, n }: { state: StageState; n: number }) {
  return (
    <span className="stage-mark" aria-hidden="true">
      {state === 'done' ? '✓' : state === 'warn' ? <WarningIcon width={14} height={14} /> : state === 'active' ? <Spinner size={14} /> : n}
    </span>
  );
}

export function RightsStages(props: {
  files: StageState;
  rights: StageState;
  total: number;
  processed: number;
  /** A retry counts the failures it sends again, not folders. */
  retrying?: boolean;
}) {
  return (
    <ol className="stages stages-import" aria-label={t('ntfs.rightsCopyingTitle')}>
      <li className={`stage stage-${props.files}`} aria-current={props.files === 'active' ? 'step' : undefined}>
        <Mark state={props.files} n={1} />
        <div>
          <div className="stage-title">{t('transfer.stepFilesTitle')}</div>
          {props.files === 'done' && <div className="muted">{t('transfer.totalTransferredLine', { count: num(props.total) })}</div>}
        </div>
      </li>
      <li className={`stage stage-${props.rights}`} aria-current={props.rights === 'active' ? 'step' : undefined}>
        <Mark state={props.rights} n={2} />
        <div>
          <div className="stage-title">{t('ntfs.rightsStepTitle')}</div>
          {(props.rights === 'active' || props.rights === 'done') && (
            <div className="muted">
              {t(props.retrying ? 'ntfs.retriedLine' : 'ntfs.foldersProcessedLine', { count: num(props.processed) })}
            </div>
          )}
        </div>
      </li>
    </ol>
  );
}

export function RightsOutcome(props: {
  progress: NtfsRightsProgress | null;
  failures: NtfsRightsFailure[];
  starting: boolean;
  /** The import's report button is already shown beside. */
  reportShown: boolean;
}) {
  const o = rightsOutcome(props.progress, props.failures);
  const limited = props.failures.filter(isLimited);
  // Limited folders are not failures: listed apart, and never offered for a retry.
  const failures = props.failures.filter((f) => !isLimited(f));
  const lines: [number, string][] = [
    [o.failedRequests, 'ntfs.failedRequests'],
    [o.unresolvedFolders, 'ntfs.unresolvedFolders'],
    [o.limitedFolders, 'ntfs.limitedFolders'],
    [o.skippedDenyRules, 'ntfs.skippedDenyRules'],
  ];
  const shown = lines.filter(([n]) => n > 0);
  if (shown.length === 0) return null;
  return (
    <div className="rights-outcome" role="region" aria-label={t('ntfs.rightsStepTitle')}>
      {shown.map(([n, key]) => (
        <p key={key} className="notice notice-warn">
          <WarningIcon /> {t(key, { count: num(n) })}
        </p>
      ))}
      {failures.length > 0 && (
        <details className="rights-failures">
          <summary>{t('ntfs.failuresDetails')}</summary>
          <ul className="list issues">
            {failures.map((f, i) => (
              <li key={`${f.folder}-${f.sid}-${i}`} className="list-row issue">
                <div className="issue-main">
                  <div className="row-title">{f.folder}</div>
                  <div className="row-sub">{f.kind === 'unresolved' ? t('ntfs.failureUnresolved') : f.principal}</div>
                  {f.answer && <div className="row-error">{f.answer}</div>}
                </div>
              </li>
            ))}
          </ul>
        </details>
      )}
      {limited.length > 0 && (
        <details className="rights-failures rights-limited">
          <summary>{t('ntfs.limitedDetails')}</summary>
          <p className="muted">{t('ntfs.limitedNote')}</p>
          <ul className="list issues" aria-label={t('ntfs.limitedDetails')}>
            {limited.map((f, i) => {
              const given = limitedGivenKey(f.answer);
              return (
                <li key={`${f.folder}-${f.sid}-${i}`} className="list-row issue">
                  <div className="issue-main">
                    <div className="row-title">{f.folder}</div>
                    <div className="row-sub">{f.principal}</div>
                    <div className="row-limited">{given ? t(given) : f.answer}</div>
                  </div>
                </li>
              );
            })}
          </ul>
        </details>
      )}
      {o.retryable && (
        <div className="actions-row center-row">
          <button type="button" className="btn btn-secondary" disabled={props.starting} onClick={() => void retryRightsFailures()}>
            {t('ntfs.retryFailures')}
          </button>
          {/* The report lists what failed, folder by folder. */}
          {!props.reportShown && (
            <button type="button" className="btn btn-secondary" onClick={() => void downloadReport()}>
              {t('transfer.downloadReport')}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
