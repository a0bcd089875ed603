// The small dialogs of the shell and of step 4.
import { setState, useStore, useSlices } from '../state/store';
import { num, t } from '../state/i18n';
import { confirmImport, newImportReset, resumeImport, retryFailedFiles } from '../flows/importFlow';
import { failureReason, retryableCount } from '../logic/failures';
import { answerCapacity, dismissAlert } from '../flows/ui';
import { closeCleanup } from '../flows/shell';
import { Modal } from '../components/Modal';
import { CheckIcon, FileIcon, Spinner, WarningIcon } from '../components/Icons';
import { displayName } from './SourceChoice';

export function ConfirmDialog() {
  const s = useStore((st) => ({ lang: st.lang, confirmOpen: st.confirmOpen, issueCount: st.check.issues.length }));
  const close = () => setState({ confirmOpen: false });
  return (
    <Modal
      open={s.confirmOpen}
      title={t('transfer.confirmStartTitle')}
      onClose={close}
      closeLabel={t('common.close')}
      footer={
        <>
          <button type="button" className="btn btn-ghost" onClick={close}>
            {t('common.cancel')}
          </button>
          <button type="button" className="btn btn-primary" onClick={confirmImport} data-autofocus>
            {t('transfer.confirmStartAction')}
          </button>
        </>
      }
    >
      {s.issueCount > 0 && (
        <p className="notice notice-warn">
          <WarningIcon /> {t('transfer.confirmStartIssuesWarning', { count: num(s.issueCount) })}
        </p>
      )}
      <p>{t('transfer.confirmStartMessage')}</p>
    </Modal>
  );
}

export function CapacityDialog() {
  const { capacityMessage } = useSlices('capacityMessage', 'lang');
  return (
    <Modal
      open={capacityMessage !== null}
      title={t('capacity.warningTitle')}
      onClose={() => answerCapacity(false)}
      closeLabel={t('common.close')}
      role="alertdialog"
      footer={
        <>
          <button type="button" className="btn btn-ghost" onClick={() => answerCapacity(false)} data-autofocus>
            {t('common.cancel')}
          </button>
          <button type="button" className="btn btn-warn" onClick={() => answerCapacity(true)}>
            {t('capacity.continueAnyway')}
          </button>
        </>
      }
    >
      <p className="notice notice-warn">
        <WarningIcon /> {capacityMessage}
      </p>
      <p>{t('capacity.warningContinueQuestion')}</p>
    </Modal>
  );
}

export function FailedFilesDialog() {
  // The record's count alone: the dialog stays out of every progress poll.
  const s = useStore((st) => ({
    lang: st.lang,
    failedOpen: st.failedOpen,
    failedFiles: st.failedFiles,
    retryable: st.progress.retryable,
    inProgress: st.inProgress,
  }));
  const close = () => setState({ failedOpen: false });
  const retry = retryableCount(s, s.failedFiles) > 0;
  return (
    <Modal
      open={s.failedOpen}
      title={t('failedFiles.title')}
      onClose={close}
      closeLabel={t('failedFiles.close')}
      wide
      footer={
        <>
          {retry && (
            <button type="button" className="btn btn-secondary" disabled={s.inProgress} onClick={() => void retryFailedFiles()}>
              {t('transfer.retryFailed')}
            </button>
          )}
          <button type="button" className="btn btn-primary" onClick={close}>
            {t('failedFiles.close')}
          </button>
        </>
      }
    >
      <p className="muted">{t('failedFiles.subtitle', { count: num(s.failedFiles.length) })}</p>
      <ul className="list issues">
        {s.failedFiles.map((f, i) => {
          const why = failureReason(f.errorCode, f.error);
          return (
            <li key={`${f.path}-${i}`} className="list-row issue">
              <FileIcon className="file-ic" />
              <div className="issue-main">
                <div className="row-title">
                  <span>{f.name}</span>
                  {f.retryable && <span className="tag tag-muted">{t('failedFiles.retryable')}</span>}
                </div>
                <div className="row-sub">
                  {t('common.locationLabel')} {f.path}
                </div>
                <div className="row-error" title={f.error}>
                  {t(why.key, why.params)}
                </div>
                {f.errorCode && f.errorCode !== 'UNKNOWN' && (
                  <div className="row-code">{t('failedFiles.errorCode', { code: f.errorCode })}</div>
                )}
                {/* rclone's own words, for support: the report keeps them too. */}
                {f.error && (
                  <details className="row-detail">
                    <summary>{t('failedFiles.original')}</summary>
                    <div className="row-code">{f.error}</div>
                  </details>
                )}
              </div>
            </li>
          );
        })}
      </ul>
    </Modal>
  );
}

export function ResumeDialog() {
  const s = useStore((st) => ({
    lang: st.lang,
    resumeOpen: st.resumeOpen,
    provider: st.provider,
    pendingCount: st.pendingCount,
    rightsToCome: !!st.ntfs.resume?.copyNtfsRights,
  }));
  return (
    <Modal
      open={s.resumeOpen}
      title={t('resume.title')}
      role="alertdialog"
      footer={
        <>
          <button type="button" className="btn btn-secondary" onClick={() => void newImportReset()}>
            {t('resume.restart')}
          </button>
          <button type="button" className="btn btn-primary" onClick={() => void resumeImport()} data-autofocus>
            {t('resume.continue')}
          </button>
        </>
      }
    >
      <p>{t('resume.message', { provider: displayName(s.provider) })}</p>
      {(s.pendingCount > 0 || !s.rightsToCome) && (
        <p className="lead">{t('resume.remaining', { count: num(s.pendingCount) })}</p>
      )}
      {s.rightsToCome && <p className="lead">{t('ntfs.resumeRights')}</p>}
    </Modal>
  );
}

export function AlertDialog() {
  const { text } = useStore((st) => ({ text: st.alerts[0], lang: st.lang }));
  return (
    <Modal
      open={text !== undefined}
      title={t('common.error')}
      onClose={dismissAlert}
      closeLabel={t('common.close')}
      role="alertdialog"
      footer={
        <button type="button" className="btn btn-primary" onClick={dismissAlert} data-autofocus>
          OK
        </button>
      }
    >
      <p className="alert-text">{text}</p>
    </Modal>
  );
}

export function CleanupDialog() {
  const { cleanup } = useSlices('cleanup', 'lang');
  return (
    <Modal
      open={cleanup.open}
      title={t('indexCache.button')}
      onClose={cleanup.busy ? undefined : closeCleanup}
      closeLabel={t('common.close')}
      footer={
        !cleanup.busy && !cleanup.ok ? (
          <button type="button" className="btn btn-primary" onClick={closeCleanup} data-autofocus>
            {t('common.close')}
          </button>
        ) : undefined
      }
    >
      <div className="center-block" role="status" aria-live="polite">
        {cleanup.busy ? (
          <Spinner size={28} />
        ) : cleanup.ok ? (
          <span className="big-mark ok-mark">
            <CheckIcon width={26} height={26} />
          </span>
        ) : (
          <span className="big-mark warn-mark">
            <WarningIcon width={26} height={26} />
          </span>
        )}
        <p>{cleanup.text}</p>
      </div>
    </Modal>
  );
}
