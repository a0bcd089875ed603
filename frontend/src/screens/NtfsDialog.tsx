// The advanced settings of a local import: copying NTFS permissions, and the
// mapping of Windows accounts to platform accounts in three stages.
import { setNtfs, useStore, type MappingStage } from '../state/store';
import { t } from '../state/i18n';
import { closeNtfsDialog, setCopyRights, startMapping } from '../flows/ntfsMapping';
import { Modal } from '../components/Modal';
import { CheckIcon, Spinner, WarningIcon } from '../components/Icons';
import { MappingList } from './MappingList';

const STAGES: { stage: MappingStage; title: string; desc: string }[] = [
  { stage: 'scanning', title: 'ntfs.stepScanning', desc: 'ntfs.stepScanningDesc' },
  { stage: 'fetching', title: 'ntfs.stepFetching', desc: 'ntfs.stepFetchingDesc' },
  { stage: 'associating', title: 'ntfs.stepAssociating', desc: 'ntfs.stepAssociatingDesc' },
];
const ORDER: MappingStage[] = ['idle', 'scanning', 'fetching', 'associating', 'complete'];

function Stages({ stage, complete }: { stage: MappingStage; complete: boolean }) {
  const at = ORDER.indexOf(stage);
  return (
    <ol className="stages" aria-label={t('ntfs.stepAssociating')}>
      {STAGES.map((s, i) => {
        const own = ORDER.indexOf(s.stage);
        const last = i === STAGES.length - 1;
        const state = at > own ? (last && !complete ? 'warn' : 'done') : at === own ? 'active' : 'todo';
        return (
          <li key={s.stage} className={`stage stage-${state}`} aria-current={state === 'active' ? 'step' : undefined}>
            <span className="stage-mark" aria-hidden="true">
              {state === 'done' ? (
                <CheckIcon width={14} height={14} />
              ) : state === 'warn' ? (
                <WarningIcon width={14} height={14} />
              ) : state === 'active' ? (
                <Spinner size={14} />
              ) : (
                i + 1
              )}
            </span>
            <div>
              <div className="stage-title">{t(s.title)}</div>
              {state === 'active' && <div className="muted">{t(s.desc)}</div>}
              {state === 'warn' && <div className="stage-warn">{t('ntfsMapping.warningUnmapped')}</div>}
            </div>
          </li>
        );
      })}
    </ol>
  );
}

export function NtfsDialog() {
  const s = useStore((st) => ({
    lang: st.lang,
    open: st.ntfs.dialogOpen,
    view: st.ntfs.view,
    copyRights: st.ntfs.copyRights,
    stage: st.ntfs.stage,
    scanning: st.ntfs.scanning,
    complete: st.ntfs.complete,
    hasResult: st.ntfs.result !== null,
    hasFolders: st.sourceIds.length > 0,
    importing: st.inProgress,
  }));
  const scanningNow = s.stage === 'scanning';
  const mappingNow = s.stage === 'fetching' || s.stage === 'associating';
  const disabledWhy = !s.copyRights
    ? 'ntfs.buttonDisabledCheckbox'
    : s.importing
      ? 'ntfs.buttonDisabledTransfer'
      : scanningNow
        ? 'ntfs.buttonDisabledScanning'
        : mappingNow
          ? 'ntfs.buttonDisabledMapping'
          : !s.hasFolders
            ? 'browse.buttonDisabledNoFolders'
            : '';
  const showResults = s.stage === 'complete' && s.hasResult;

  let footer: React.ReactNode;
  if (s.view === 'results') {
    footer = (
      <button type="button" className="btn btn-secondary" onClick={() => setNtfs({ view: 'options' })}>
        {t('common.back')}
      </button>
    );
  } else {
    footer = (
      <>
        {disabledWhy && <span className="actions-note">{t(disabledWhy)}</span>}
        <button
          type="button"
          className="btn btn-primary"
          disabled={disabledWhy !== ''}
          title={disabledWhy ? t(disabledWhy) : undefined}
          onClick={() => (showResults ? setNtfs({ view: 'results' }) : void startMapping())}
        >
          {showResults ? t('ntfs.viewResults') : t('ntfs.mapUsers')}
        </button>
      </>
    );
  }

  return (
    <Modal
      open={s.open}
      title={t('ntfs.advancedTitle')}
      onClose={closeNtfsDialog}
      closeLabel={t('common.close')}
      wide={s.view === 'results'}
      footer={footer}
    >
      {s.view === 'results' ? (
        <>
          {!s.complete && (
            <p className="notice notice-warn">
              <WarningIcon /> {t('ntfsMapping.warningUnmapped')}
            </p>
          )}
          <MappingList />
        </>
      ) : (
        <>
          <label className="check-line">
            <input
              type="checkbox"
              checked={s.copyRights}
              disabled={s.importing || s.scanning}
              onChange={(e) => void setCopyRights(e.target.checked)}
            />
            <span>{t('ntfs.copyPermissions')}</span>
          </label>
          {s.copyRights && s.hasFolders && s.stage !== 'idle' && <Stages stage={s.stage} complete={s.complete} />}
        </>
      )}
    </Modal>
  );
}
