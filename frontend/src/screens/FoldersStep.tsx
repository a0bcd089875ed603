import { setState, useSlices, useStore } from '../state/store';
import { t } from '../state/i18n';
import { lastElement } from '../logic/text';
import { openDestination, openSourcePicker } from '../flows/folders';
import { runCheck } from '../flows/check';
import { runSharePointPicker } from '../flows/sharepoint';
import { listSharedDrivesAgain } from '../flows/source';
import { openNtfsDialog } from '../flows/ntfsMapping';
import { LOCAL_KEY } from '../logic/misc';
import { ntfsMode } from '../logic/ntfs';
import { FolderIcon, GearIcon, Spinner, WarningIcon } from '../components/Icons';
import { ProviderLogo } from '../components/ProviderLogo';
import { displayName } from './SourceChoice';

const MAX_PILLS = 4;

function Pills({ names, onSeeAll, emptyText }: { names: string[]; onSeeAll?: () => void; emptyText: string }) {
  if (names.length === 0) return <p className="muted empty-pills">{emptyText}</p>;
  const shown = names.slice(0, MAX_PILLS);
  const more = names.length - shown.length;
  return (
    <ul className="pills" aria-label={t('folders.selectedFolders')}>
      {shown.map((n, i) => (
        <li key={`${n}-${i}`} className="pill" title={n}>
          <FolderIcon width={14} height={14} />
          <span>{lastElement(n) || '/'}</span>
        </li>
      ))}
      {more > 0 && (
        <li>
          <button type="button" className="pill pill-more" onClick={onSeeAll}>
            +{more} - {t('browse.seeAllFolders')}
          </button>
        </li>
      )}
    </ul>
  );
}

function SharePointStrip() {
  const s = useSlices('lang', 'provider', 'spLabel', 'connecting');
  if (s.provider !== 'SharePoint') return null;
  return (
    <div className="strip">
      <ProviderLogo name="SharePoint" size={22} />
      <span>{t('sharepoint.currentSite')}</span>
      <strong>{s.spLabel || '—'}</strong>
      <button type="button" className="link-btn" onClick={() => void runSharePointPicker()} disabled={s.connecting}>
        {t('sharepoint.changeSite')}
      </button>
    </div>
  );
}

/** Google Drive's shared drives missing from the tree; the rest can still be chosen. */
function SharedDrivesNotice() {
  const s = useSlices('lang', 'driveNotice', 'drivesListing');
  const n = s.driveNotice;
  if (!n) return null;
  return (
    <div className="notice notice-warn drive-notice" role="status">
      <WarningIcon />
      <div className="drive-notice-body">
        {n.error && (
          <>
            <p>{t('googleDrive.sharedDrivesMissing')}</p>
            <details className="row-detail">
              <summary>{t('googleDrive.details')}</summary>
              <span className="row-code">{n.error}</span>
            </details>
          </>
        )}
        {n.leftOut.length > 0 && <p>{t('googleDrive.leftOut', { names: n.leftOut.join(', ') })}</p>}
        {n.error && (
          <button
            type="button"
            className="btn btn-secondary"
            disabled={s.drivesListing}
            onClick={() => void listSharedDrivesAgain()}
          >
            {s.drivesListing ? (
              <>
                <Spinner size={14} /> {t('googleDrive.listing')}
              </>
            ) : (
              t('googleDrive.listAgain')
            )}
          </button>
        )}
      </div>
    </div>
  );
}

function SourcePanel() {
  const s = useSlices('lang', 'provider', 'providerReady', 'sourceIds', 'sourceNames');
  const none = s.sourceIds.length === 0;
  return (
    <section className="card" aria-labelledby="source-title">
      <div className="card-head">
        <ProviderLogo name={s.provider} size={40} />
        <div>
          <h1 id="source-title">{t('browse.sourceTitle')}</h1>
          <p className="lead">{t('browse.sourceSubtitle')}</p>
        </div>
        <span className="badge">{displayName(s.provider)}</span>
      </div>
      <SharePointStrip />
      <SharedDrivesNotice />
      <div className="pick-box">
        <button type="button" className="btn btn-secondary" onClick={openSourcePicker} disabled={!s.providerReady}>
          <FolderIcon /> {t('browse.selectFolders')}
        </button>
        <Pills
          names={s.sourceNames.length ? s.sourceNames : s.sourceIds}
          onSeeAll={() => setState({ foldersListOpen: true })}
          emptyText={t('browse.noFoldersSelected')}
        />
      </div>
      <div className="actions">
        <span className="actions-note">{none ? t('browse.buttonDisabledNoFolders') : ''}</span>
        <button
          type="button"
          className="btn btn-primary"
          disabled={none}
          title={none ? t('browse.buttonDisabledNoFolders') : undefined}
          onClick={() => setState({ panel: 'dest' })}
        >
          {t('browse.continue')}
        </button>
      </div>
    </section>
  );
}

function DestPanel() {
  const s = useStore((st) => ({
    lang: st.lang,
    provider: st.provider,
    sourceIds: st.sourceIds,
    sourceNames: st.sourceNames,
    destIds: st.destIds,
    destNames: st.destNames,
    checking: st.check.running,
    ntfsShown: st.ntfsSupported && st.provider === LOCAL_KEY,
    isAdmin: st.isAdmin,
    copyRights: st.ntfs.copyRights,
    mappingBlocks:
      ntfsMode({ ntfsSupported: st.ntfsSupported, copyRights: st.ntfs.copyRights, provider: st.provider }) &&
      !st.ntfs.complete,
  }));
  const noDest = s.destIds.length === 0;
  const blocked = noDest || s.mappingBlocks;
  return (
    <section className="card" aria-labelledby="dest-title">
      <div className="card-head">
        <div className="dest-mark" aria-hidden="true">
          <FolderIcon width={22} height={22} />
        </div>
        <div>
          <h1 id="dest-title">{t('browse.destTitle')}</h1>
          <p className="lead">{t('browse.destSubtitle')}</p>
        </div>
      </div>
      <div className="pick-box">
        <button type="button" className="btn btn-secondary" onClick={() => void openDestination()}>
          <FolderIcon /> {t('browse.selectFolders')}
        </button>
        <Pills names={s.destNames} emptyText={t('browse.noFoldersSelected')} />
      </div>
      {s.ntfsShown && (
        <div className="advanced-row">
          <button
            type="button"
            className="btn btn-secondary"
            disabled={!s.isAdmin}
            title={s.isAdmin ? undefined : t('ntfs.adminRequired')}
            onClick={openNtfsDialog}
          >
            <GearIcon /> {t('ntfs.advanced')}
          </button>
          {!s.isAdmin && <span className="muted">{t('ntfs.adminRequired')}</span>}
          {s.isAdmin && s.copyRights && <span className="muted">✓ {t('ntfs.copyPermissions')}</span>}
        </div>
      )}
      <div className="summary-line muted">
        <ProviderLogo name={s.provider} size={20} />
        <span className="summary-text">
          {displayName(s.provider)} ·{' '}
          {(s.sourceNames.length ? s.sourceNames : s.sourceIds).map((n) => lastElement(n) || '/').join(', ')}
        </span>
      </div>
      <div className="actions actions-stack">
        <div className="actions-row">
          <button
            type="button"
            className="btn btn-secondary"
            disabled={blocked || s.checking}
            onClick={() => void runCheck()}
          >
            {t('browse.check')}
          </button>
          <button
            type="button"
            className="btn btn-primary"
            disabled={blocked}
            onClick={() => setState({ confirmOpen: true })}
          >
            {t('browse.transfer')}
          </button>
        </div>
        {noDest ? (
          <p className="actions-note">{t('browse.buttonDisabledNoDestination')}</p>
        ) : (
          s.mappingBlocks && <p className="actions-note">{t('browse.buttonDisabledMappingIncomplete')}</p>
        )}
      </div>
    </section>
  );
}

export function FoldersStep() {
  const { panel } = useSlices('panel');
  return panel === 'dest' ? <DestPanel /> : <SourcePanel />;
}
