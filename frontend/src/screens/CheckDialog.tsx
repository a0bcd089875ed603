import { useSlices } from '../state/store';
import { num, t } from '../state/i18n';
import { closeCheck, saveCheckIssues, scannedTotal } from '../flows/check';
import { failureReason } from '../logic/failures';
import { Modal } from '../components/Modal';
import { CheckIcon, FileIcon, FolderIcon, Spinner, WarningIcon } from '../components/Icons';

function tagOf(type: string): { key: string; cls: string } {
  if (type === 'Folder') return { key: 'check.tagFolder', cls: 'tag-folder' };
  if (type === 'File') return { key: 'check.tagFile', cls: 'tag-file' };
  return { key: 'check.tagUnknown', cls: 'tag-unknown' };
}

export function CheckDialog() {
  const { check } = useSlices('check', 'lang');
  const total = scannedTotal(check.scanned);
  return (
    <Modal
      open={check.open}
      title={t('check.title')}
      onClose={check.running ? undefined : closeCheck}
      closeLabel={t('check.close')}
      wide
      footer={
        <>
          <button
            type="button"
            className="btn btn-secondary"
            disabled={check.running || check.issues.length === 0}
            onClick={() => void saveCheckIssues()}
          >
            {t('check.save')}
          </button>
          <button type="button" className="btn btn-primary" disabled={check.running} onClick={closeCheck}>
            {t('check.close')}
          </button>
        </>
      }
    >
      {check.running ? (
        <div className="center-block" role="status" aria-live="polite">
          <Spinner size={28} />
          <p>{total > 0 ? t('check.checkingCount', { count: num(total) }) : t('check.checking')}</p>
        </div>
      ) : check.error ? (
        <p className="error-text" role="alert">
          {check.error}
        </p>
      ) : check.ok ? (
        <div className="center-block">
          <span className="big-mark ok-mark">
            <CheckIcon width={28} height={28} />
          </span>
          <h3>{t('check.okTitle')}</h3>
          <p className="muted">{t('check.okMessage')}</p>
        </div>
      ) : (
        <>
          <p className="notice notice-warn">
            <WarningIcon /> {t('check.issuesSubtitle', { count: num(check.issues.length) })}
          </p>
          <ul className="list issues">
            {check.issues.map((i, idx) => {
              const tag = tagOf(i.type);
              const why = failureReason('', i.error);
              return (
                <li key={`${i.path}-${idx}`} className="list-row issue">
                  {i.type === 'Folder' ? <FolderIcon className="folder-ic" /> : <FileIcon className="file-ic" />}
                  <div className="issue-main">
                    <div className="row-title">
                      <span>{i.name}</span>
                      <span className={`tag ${tag.cls}`}>{t(tag.key)}</span>
                    </div>
                    <div className="row-sub">
                      {t('common.locationLabel')} {i.path}
                    </div>
                    <div className="row-error" title={i.error}>
                      {t(why.key, why.params)}
                    </div>
                  </div>
                </li>
              );
            })}
          </ul>
        </>
      )}
    </Modal>
  );
}
