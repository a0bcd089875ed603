// Step 4: starting, resuming and resetting an import, and what is done with
// its result. The program runs the import; the page starts it with one call
// and follows it.
import { App, Import, Rclone } from '../api';
import { buildReportCsv, reportFileName } from '../logic/csv';
import { platformAddress } from '../logic/host';
import { LOCAL_KEY } from '../logic/misc';
import { emptyProgress, seedFromStats } from '../logic/progress';
import { errorText, lastElement } from '../logic/text';
import { clearDiag, logDiag } from '../state/log';
import { emptyNtfs, getState, setNtfs, setState } from '../state/store';
import { t } from '../state/i18n';
import type { ImportPlan, ImportState, NtfsResumeState, StartupCheck } from '../types';
import { alertUser } from './ui';
import { destFolderId } from './folders';
import { clearCheckState, renewSourceTree, resetNtfsState } from './choice';
import { saveCsv } from './save';
import { checkAdmin } from './admin';
import { followImport } from './importFollow';
import {
  inNtfsMode,
  rightsAfterResume,
  rightsSnapshot,
  startRightsPoll,
  stopRightsPoll,
  stopScanPoll,
} from './ntfsRights';
import {
  loadFinalStats,
  putProgress,
  resetRetrieved,
  setInProgress,
  startProgressPoll,
  stopAnimation,
  stopCataloguePoll,
  stopProgressPoll,
} from './progressPolls';
import type { NtfsRightsProgress } from '../types';

export function confirmImport(): void {
  setState({ confirmOpen: false });
  if (getState().inProgress) return;
  void startImport();
}

/** The rights promise the program records before a copy with rights, as the page keeps it. */
function rightsResume(plan: ImportPlan, providerId: number): NtfsResumeState {
  const o = plan.rightsOptions;
  const state: NtfsResumeState = {
    providerID: providerId,
    localPaths: plan.roots,
    copyNtfsRights: true,
    preserveInheritance: o?.preserveInheritance ?? false,
    includeDenyPermissions: o?.includeDenyPermissions ?? false,
    scanBeforeCopy: o?.scanBeforeCopy ?? false,
    stage: 'transferring',
  };
  if (plan.destFolderId) state.destinationFolderID = plan.destFolderId;
  return state;
}

/** Starts the plan in the program; null (with the user told) when it would not start. */
async function begin(plan: ImportPlan): Promise<ImportState | null> {
  try {
    return await Import.Start(plan);
  } catch (e) {
    endWithError(errorText(e));
    return null;
  }
}

export async function startImport(): Promise<void> {
  setState({ step: 4, copyFailed: false, verification: null });
  stopRightsPoll();
  setNtfs({ progress: null, requested: false, failures: [] });
  setInProgress(true);
  stopCataloguePoll();
  resetRetrieved();
  try {
    await Rclone.ResetTransferProgress();
  } catch (e) {
    logDiag('resetting the transfer progress failed', e);
  }
  putProgress(emptyProgress());
  startProgressPoll();
  const s = getState();
  const local = s.provider === LOCAL_KEY;
  const rights = local && inNtfsMode();
  const plan: ImportPlan = {
    source: local ? 'local' : s.providerKind,
    roots: s.sourceIds,
    providerId: local ? 0 : (s.providerId ?? 0),
    destFolderId: destFolderId(),
    mode: 'first',
    rights,
    rightsOptions: rights ? { ...s.ntfs.options } : undefined,
    verify: !local,
    askOverQuota: true,
    sourceNames: s.sourceNames,
    destNames: s.destNames,
  };
  if (!local && !s.providerId) {
    // Nothing can be copied without a catalogue provider; end instead of waiting forever.
    stopProgressPoll();
    setInProgress(false);
    return;
  }
  setNtfs({ resume: rights ? rightsResume(plan, s.providerId ?? 0) : null });
  const started = await begin(plan);
  if (started) await settle(await followImport(started));
}

function endWithError(message: string): void {
  stopProgressPoll();
  setInProgress(false);
  setState((st) => ({ progress: { ...st.progress, isComplete: true } }));
  alertUser(message);
}

/** The quotas refused and the user did not go on: back to the choice, catalogue cleared. */
async function abortImport(): Promise<void> {
  stopProgressPoll();
  stopCataloguePoll();
  setInProgress(false);
  setState((s) => ({
    step: 3,
    progress: { ...s.progress, phase: 'preparing', databaseReady: false, isComplete: false },
  }));
  await newImportReset();
}

/** What the page does once the program's import has ended, whoever started it. */
async function settle(st: ImportState, rightsBefore: NtfsRightsProgress | null = null): Promise<void> {
  const plan = st.plan;
  stopScanPoll();
  setNtfs({ scanning: false });
  if (st.outcome === 'declined') {
    await abortImport();
    return;
  }
  if (st.outcome === 'notStarted') {
    const what = plan.source === 'local' ? t('errors.localTransfer') : st.phase === 'cataloguing' ? t('errors.cataloguing') : '';
    endWithError(what ? `${what}: ${st.error}` : st.error);
    return;
  }
  const copyOk = st.outcome === 'complete';
  if (!copyOk) {
    logDiag('the import ended with an error', st.error);
    setState({ copyFailed: true });
  }
  stopProgressPoll();
  setInProgress(false);
  await loadFinalStats();
  setState((s) => ({ progress: { ...s.progress, isComplete: true } }));
  if (!plan.rights) return;
  if (plan.mode === 'resume') await rightsAfterResume(copyOk, rightsBefore);
  // The program goes on with the rights in the background.
  else if (copyOk) startRightsPoll();
}

export async function newImportReset(): Promise<void> {
  const s = getState();
  if (!s.providerId) return;
  clearCheckState();
  setState({ resetting: true, step: 3 });
  stopProgressPoll();
  stopCataloguePoll();
  stopAnimation();
  resetRetrieved();
  try {
    await Rclone.SetSourceRoots(s.providerKind, []);
    await Rclone.GetSourceCount();
  } catch (e) {
    logDiag('clearing the source roots failed', e);
  }
  setInProgress(false);
  setState({
    resumeOpen: false,
    copyFailed: false,
    verification: null,
    progress: emptyProgress(),
    failedFiles: [],
    failedOpen: false,
    sourceIds: [],
    sourceNames: [],
    destIds: [],
    destNames: [],
    panel: 'source',
    pendingCount: 0,
    expectedTotal: 0,
  });
  resetNtfsState();
  renewSourceTree();
  clearDiag();
  const id = s.providerId;
  for (const [what, step] of [
    ['counting files before the wipe', () => Rclone.GetFileCount(id)],
    ['wiping the catalogues', () => Rclone.WipeAllCatalogues()],
    ['counting files after the wipe', () => Rclone.GetFileCount(id)],
  ] as const) {
    try {
      await step();
    } catch (e) {
      logDiag(`${what} failed`, e);
    }
  }
  setState({ resetting: false });
}

export async function resumeImport(): Promise<void> {
  const s = getState();
  const id = s.providerId;
  if (!id) return;
  const rights = inNtfsMode();
  const rightsBefore = rights ? await rightsSnapshot() : null;
  stopRightsPoll();
  setNtfs({ progress: null, requested: false, failures: [] });
  setState((st) => ({
    resumeOpen: false,
    copyFailed: false,
    step: 4,
    progress: {
      ...st.progress,
      databaseReady: true,
      phase: st.progress.successful > 0 ? 'transferring' : 'preparing',
    },
  }));
  setInProgress(true);
  const local = s.provider === LOCAL_KEY;
  // With rights, the platform remote goes back to the import's destination.
  const dest = rights && s.ntfs.resume?.copyNtfsRights && s.sourceIds.length > 0 ? rightsDestination() : '';
  const started = await begin({
    source: local ? 'local' : s.providerKind,
    roots: s.sourceIds,
    providerId: id,
    destFolderId: dest,
    mode: 'resume',
    rights: rights && local,
    askOverQuota: true,
    sourceNames: s.sourceNames,
    destNames: s.destNames,
  });
  if (!started) return;
  startProgressPoll();
  Rclone.GetTransferStats(id)
    .then((stats) => {
      if (stats) putProgress(seedFromStats(getState().progress, stats));
    })
    .catch((e) => logDiag('statistics for the resume unavailable', e));
  await settle(await followImport(started), rightsBefore);
}

function rightsDestination(): string {
  const s = getState();
  return s.ntfs.resume?.destinationFolderID || destFolderId();
}

/**
 * An import the program runs, or ran since it started, found by a page
 * that opened after it began (a reload, the window opened again): step 4
 * shows it and follows it to its end. False when there is none to show.
 */
export async function rejoinImport(sc: StartupCheck): Promise<boolean> {
  let st: ImportState;
  try {
    st = await Import.State();
  } catch (e) {
    logDiag('the program\'s import is unknown', e);
    return false;
  }
  if (!st.id || !sc.platform) return false;
  const ended = !st.running;
  if (ended && (st.outcome === 'declined' || st.outcome === 'notStarted' || st.plan.mode === 'incremental')) return false;
  // An ended import whose catalogue was cleared since (a new import chosen) is over for the user.
  if (ended && st.providerId && (await Rclone.GetFileCount(st.providerId).catch(() => 0)) === 0) return false;
  const plan = st.plan;
  const local = plan.source === 'local';
  const kinds = getState().kinds;
  const name = local ? LOCAL_KEY : (Object.keys(kinds).find((k) => kinds[k] === plan.source) ?? sc.providerName ?? plan.source);
  const providerId = st.providerId || plan.providerId || null;
  setState((s) => ({
    host: sc.platform ?? '',
    validation: 'valid',
    signedIn: true,
    provider: name,
    providerKind: local ? 'local' : plan.source,
    providerId,
    providerReady: true,
    panel: 'dest',
    step: 4,
    sourceIds: plan.roots,
    sourceNames: plan.sourceNames?.length ? plan.sourceNames : plan.roots.map(lastElement),
    destIds: plan.destFolderId ? [plan.destFolderId] : [],
    destNames: plan.destNames ?? [],
    copyFailed: false,
    verification: st.verification,
    ntfs: plan.rights
      ? {
          ...emptyNtfs(),
          dialogKey: s.ntfs.dialogKey + 1,
          copyRights: true,
          options: { ...emptyNtfs().options, ...plan.rightsOptions },
          paths: plan.roots,
          complete: true,
          resume: rightsResume(plan, providerId ?? 0),
        }
      : s.ntfs,
  }));
  await checkAdmin();
  if (ended) {
    await settle(st);
    return true;
  }
  setInProgress(true);
  startProgressPoll();
  void followImport(st).then((end) => settle(end));
  return true;
}

/**
 * The resume already sends again the failures that may pass: retrying them
 * is a resume, shown as one.
 */
export async function retryFailedFiles(): Promise<void> {
  if (getState().inProgress) return;
  setState({ failedOpen: false });
  await resumeImport();
}

export async function downloadReport(): Promise<void> {
  const id = getState().providerId;
  if (!id) return;
  const fileName = reportFileName(new Date());
  let text: string;
  try {
    const rows = (await Rclone.GetAllFilesForCSV(id)) ?? [];
    if (rows.length === 0) {
      alertUser(t('errors.noFilesToExport'));
      return;
    }
    text = buildReportCsv(rows);
  } catch (e) {
    alertUser(`${t('errors.csvExport')}: ${errorText(e)}`);
    return;
  }
  try {
    await saveCsv('Sauvegarder le rapport CSV', fileName, text, true);
  } catch (e) {
    alertUser(`${t('errors.csvExport')}: ${errorText(e)}`);
  }
}

export async function openPlatform(): Promise<void> {
  const host = getState().host;
  if (!host) {
    alertUser(t('alerts.enterDomain'));
    return;
  }
  const address = platformAddress(host, destFolderId());
  try {
    await App.OpenPlatformInBrowser(address);
  } catch (e) {
    logDiag('opening the platform through the program failed', e);
    window.open(address, '_blank', 'noopener');
  }
}
