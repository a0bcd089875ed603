// Step 4: starting, resuming and resetting an import, and what is done with
// its result.
import { App, Auth, Rclone } from '../api';
import { buildReportCsv, reportFileName } from '../logic/csv';
import { platformAddress } from '../logic/host';
import { capacityRefusal, effectiveRoots, LOCAL_KEY, verificationPairs } from '../logic/misc';
import { emptyProgress, seedFromStats } from '../logic/progress';
import { errorText } from '../logic/text';
import { clearDiag, logDiag } from '../state/log';
import { getState, setNtfs, setState } from '../state/store';
import { size, t } from '../state/i18n';
import { alertUser, askCapacity } from './ui';
import { destFolderId } from './folders';
import { clearCheckState, renewSourceTree, resetNtfsState } from './choice';
import { saveCsv } from './save';
import {
  clearRightsResumeState,
  configureRightsDestination,
  inNtfsMode,
  rightsAfterResume,
  rightsSnapshot,
  saveRightsResumeState,
  startRightsPoll,
  startScanPoll,
  stopRightsPoll,
  stopScanPoll,
} from './ntfsRights';
import {
  loadFinalStats,
  putProgress,
  resetRetrieved,
  setInProgress,
  startCataloguePoll,
  startProgressPoll,
  stopAnimation,
  stopCataloguePoll,
  stopProgressPoll,
} from './progressPolls';

export function confirmImport(): void {
  setState({ confirmOpen: false });
  if (getState().inProgress) return;
  void startImport();
}

/** Compares the bytes still to import with the platform's quotas. */
async function capacityAllows(destId: string): Promise<boolean> {
  const id = getState().providerId;
  if (!id) return true;
  let refusal;
  try {
    refusal = capacityRefusal(await Rclone.CheckArvelloRemainingCapacity(id, destId));
  } catch (e) {
    logDiag('capacity check failed; going on', e);
    return true;
  }
  if (!refusal) return true;
  const message = t('errors.insufficientArvelloSpace', {
    scope: t(refusal.scopeKey),
    remaining: size(refusal.remainingBytes),
    required: size(refusal.requiredBytes),
  });
  if (await askCapacity(message)) return true;
  await abortImport();
  return false;
}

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
  if (!local) {
    startCataloguePoll();
    try {
      await Rclone.IndexChosenFolders(s.sourceIds);
    } catch (e) {
      // A chosen folder missing from the catalogue would be copied with
      // nothing to account for its files: nothing starts.
      stopCataloguePoll();
      logDiag('cataloguing the chosen folders failed', e);
      endWithError(`${t('errors.cataloguing')}: ${errorText(e)}`);
      return;
    }
    try {
      if (getState().providerId) await Rclone.GetFileCount(getState().providerId!);
    } catch (e) {
      logDiag('counting the catalogued files failed', e);
    }
    stopCataloguePoll();
    if (!(await capacityAllows(destFolderId()))) return;
  }
  if (local) await localFlow();
  else await cloudFlow();
}

function endWithError(message: string): void {
  stopProgressPoll();
  setInProgress(false);
  setState((st) => ({ progress: { ...st.progress, isComplete: true } }));
  alertUser(message);
}

async function cloudFlow(): Promise<void> {
  try {
    setState({ expectedDest: Number(await Rclone.GetDestCount()) || 0 });
  } catch (e) {
    logDiag('destination count unavailable', e);
  }
  setState((st) => ({
    progress: { ...st.progress, totalFiles: 0, successful: 0, progressPercent: 0, databaseReady: false },
  }));
  const s = getState();
  if (!s.providerId) {
    // Nothing can be copied without a catalogue provider; end instead of waiting forever.
    stopProgressPoll();
    setInProgress(false);
    return;
  }
  startProgressPoll();
  try {
    await Rclone.ConfigureArvelloRemote(`https://${s.host}`, destFolderId());
  } catch (e) {
    endWithError(errorText(e));
    return;
  }
  try {
    await Rclone.CopyFoldersConcurrently(s.providerKind, effectiveRoots(s.sourceIds), 'arvello', 0);
  } catch (e) {
    logDiag('cloud copy ended with an error', e);
    setState({ copyFailed: true });
  }
  stopProgressPoll();
  setInProgress(false);
  await loadFinalStats();
  setState((st) => ({ progress: { ...st.progress, isComplete: true } }));
  if (!getState().copyFailed) await verifyImport(s.providerKind, s.sourceIds);
}

const SHOWN_DIFFERENCES = 50;

/** Compares the imported folders with their platform copy and shows what differs. */
export async function verifyImport(kind: string, ids: string[]): Promise<void> {
  setState({ verification: { running: true, checked: 0, differenceCount: 0, differences: [], error: '' } });
  let checked = 0;
  let differenceCount = 0;
  const differences: { path: string; reason: string }[] = [];
  let stopped = '';
  try {
    for (const { src, dst } of verificationPairs(kind, ids)) {
      const r = await Rclone.VerifyCopy(src, dst, false);
      checked += r?.Checked ?? 0;
      differenceCount += (r?.Mismatch ?? 0) + (r?.Missing ?? 0);
      for (const d of r?.Differences ?? []) {
        if (differences.length < SHOWN_DIFFERENCES) differences.push({ path: d.Path, reason: d.Reason });
      }
      // A check that stopped midway still says what it compared.
      if (r?.Error && !stopped) stopped = r.Error;
    }
    setState({ verification: { running: false, checked, differenceCount, differences, error: stopped } });
  } catch (e) {
    logDiag('verifying the copy failed', e);
    setState({ verification: { running: false, checked, differenceCount, differences, error: errorText(e) } });
  }
  // Files found different are failed in the catalogue now.
  await loadFinalStats();
}

async function localFlow(): Promise<void> {
  const s = getState();
  const paths = s.sourceIds;
  try {
    const token = await Auth.GetArvelloToken();
    if (!token) throw new Error('No Arvello authentication token available');
    await Rclone.SetArvelloInfo(s.host, token);
    await Rclone.ConfigureArvelloRemote(`https://${s.host}`, destFolderId());
  } catch (e) {
    endWithError(`${t('errors.localTransfer')}: ${errorText(e)}`);
    return;
  }
  startCataloguePoll();
  let prep;
  try {
    prep = await Rclone.PrepareLocalTransfer(paths);
  } catch (e) {
    stopCataloguePoll();
    endWithError(`${t('errors.localTransfer')}: ${errorText(e)}`);
    return;
  }
  stopCataloguePoll();
  if (prep?.providerID) setState({ providerId: Number(prep.providerID) });
  const rights = inNtfsMode();
  const providerId = getState().providerId;
  if (rights && providerId) await saveRightsResumeState(providerId, paths, destFolderId());
  else await clearRightsResumeState();
  if (!(await capacityAllows(destFolderId()))) {
    await clearRightsResumeState();
    return;
  }
  try {
    await Rclone.ResetTransferProgress();
  } catch (e) {
    logDiag('resetting the transfer progress failed', e);
  }
  setState((st) => ({
    progress: {
      ...st.progress,
      totalFiles: prep?.totalFiles ?? 0,
      totalFolders: prep?.totalFolders ?? 0,
      totalElements: prep?.totalElements ?? 0,
      successful: 0,
      progressPercent: 0,
    },
  }));
  startProgressPoll();
  if (rights) startScanPoll();
  try {
    if (rights) await Rclone.CopyLocalToArvelloWithNTFS(paths, 'arvello', true);
    else await Rclone.CopyLocalToArvello(paths, 'arvello');
    await loadFinalStats();
    // The program goes on with the rights in the background.
    if (rights) startRightsPoll();
  } catch (e) {
    logDiag('local copy ended with an error', e);
    setState({ copyFailed: true });
    setInProgress(false);
    await loadFinalStats();
    setState((st) => ({ progress: { ...st.progress, isComplete: true } }));
  } finally {
    setInProgress(false);
    setNtfs({ scanning: false });
    stopScanPoll();
    stopProgressPoll();
  }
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
    expectedDest: 0,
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
  const id = getState().providerId;
  if (!id) return;
  const rights = inNtfsMode();
  if (rights && getState().ntfs.resume?.copyNtfsRights && getState().sourceIds.length > 0) {
    try {
      await configureRightsDestination();
    } catch (e) {
      logDiag('pointing the platform remote at the destination failed', e);
    }
  }
  if (!(await capacityAllows(''))) return;
  const rightsBefore = rights ? await rightsSnapshot() : null;
  stopRightsPoll();
  setNtfs({ progress: null, requested: false, failures: [] });
  setState((s) => ({
    resumeOpen: false,
    copyFailed: false,
    step: 4,
    progress: {
      ...s.progress,
      databaseReady: true,
      phase: s.progress.successful > 0 ? 'transferring' : 'preparing',
    },
  }));
  setInProgress(true);
  const copy = Rclone.CopyQueuedFiles(id, 'arvello', 0);
  startProgressPoll();
  Rclone.GetTransferStats(id)
    .then((stats) => {
      if (stats) putProgress(seedFromStats(getState().progress, stats));
    })
    .catch((e) => logDiag('statistics for the resume unavailable', e));
  let copyOk = true;
  try {
    await copy;
  } catch (e) {
    logDiag('resumed copy ended with an error', e);
    setState({ copyFailed: true });
    copyOk = false;
  }
  await loadFinalStats();
  setState((s) => ({ progress: { ...s.progress, isComplete: true } }));
  setInProgress(false);
  if (rights) await rightsAfterResume(copyOk, rightsBefore);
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
