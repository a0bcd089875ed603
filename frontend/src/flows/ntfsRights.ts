// The rights application of a local import: its resume state, its start and
// continuation, the poll of its progress, the retry of what failed, and the
// import with rights put back at start-up.
import { Rclone } from '../api';
import { lastId } from '../logic/destBrowser';
import { LOCAL_KEY, oneAtATime } from '../logic/misc';
import { ntfsMode, rightsBegun, rightsPollDone, rightsSeen, restorableState } from '../logic/ntfs';
import { errorText, lastElement } from '../logic/text';
import { logDiag } from '../state/log';
import { emptyNtfs, getState, ntfsOptionsOn, setNtfs, setState } from '../state/store';
import { t } from '../state/i18n';
import type { NtfsResumeState, NtfsRightsProgress, StartupCheck, TransferOptions } from '../types';
import { checkAdmin } from './admin';
import { loadFinalStats } from './progressPolls';
import { alertUser, sleep } from './ui';

const RIGHTS_EVERY_MS = 1000;
const ADOPT_TRIES = 8;
const ADOPT_EVERY_MS = 250;

export function inNtfsMode(): boolean {
  const s = getState();
  return ntfsMode({ ntfsSupported: s.ntfsSupported, copyRights: s.ntfs.copyRights, provider: s.provider });
}

/** With rights chosen, checking and importing wait for a complete mapping. */
export function blockedByMapping(): boolean {
  return inNtfsMode() && !getState().ntfs.complete;
}

function destinationId(): string {
  const s = getState();
  return s.ntfs.resume?.destinationFolderID || (s.destIds[0] ? lastId(s.destIds[0]) : '');
}

function rightsOptions(): TransferOptions {
  return { copyNtfsRights: true, ...ntfsOptionsOn() };
}

function normalised(a: Partial<NtfsRightsProgress> | null | undefined): NtfsRightsProgress {
  const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
  return {
    totalFolders: n(a?.totalFolders),
    processedFolders: n(a?.processedFolders),
    inProgress: a?.inProgress === true,
    completed: a?.completed === true,
    scanning: a?.scanning === true,
    failedRequests: n(a?.failedRequests),
    unresolvedFolders: n(a?.unresolvedFolders),
    skippedDenyRules: n(a?.skippedDenyRules),
    limitedFolders: n(a?.limitedFolders),
    scannedFolders: n(a?.scannedFolders),
  };
}

let scanTimer: ReturnType<typeof setInterval> | null = null;

/**
 * Follows the rights scan that runs before the copy: on a large share it
 * reads for minutes before the first file moves. Ends once that scan has
 * ended, or with the copy's call.
 */
export function startScanPoll(): void {
  stopScanPoll();
  let counted = false;
  const poll = oneAtATime(async (): Promise<void> => {
    let p: NtfsRightsProgress;
    try {
      p = normalised(await Rclone.GetNtfsRightsProgress());
    } catch (e) {
      logDiag('rights scan progress unavailable', e);
      return;
    }
    if (!scanTimer) return;
    const scanned = p.scannedFolders ?? 0;
    setNtfs({ scannedBeforeCopy: scanned });
    if (scanned > 0) counted = true;
    else if (counted) stopScanPoll();
  });
  scanTimer = setInterval(() => void poll(), RIGHTS_EVERY_MS);
}

export function stopScanPoll(): void {
  if (scanTimer) clearInterval(scanTimer);
  scanTimer = null;
  setNtfs({ scannedBeforeCopy: 0 });
}

let rightsTimer: ReturnType<typeof setInterval> | null = null;
/** Counts the polls started, so that a late answer of an old one is dropped. */
let rightsRun = 0;

export function startRightsPoll(): void {
  stopRightsPoll();
  rightsRun++;
  setNtfs({ progress: null, failures: [] });
  void pollRights();
  rightsTimer = setInterval(() => void pollRights(), RIGHTS_EVERY_MS);
}

export function stopRightsPoll(): void {
  if (rightsTimer) clearInterval(rightsTimer);
  rightsTimer = null;
  rightsRun++;
}

const pollRights = oneAtATime(async (): Promise<void> => {
  const run = rightsRun;
  let p: NtfsRightsProgress;
  try {
    p = normalised(await Rclone.GetNtfsRightsProgress());
  } catch (e) {
    logDiag('rights progress unavailable', e);
    return;
  }
  if (run !== rightsRun) return;
  setNtfs((n) => ({ progress: p, requested: rightsSeen(p) ? false : n.requested }));
  if (!rightsPollDone(p)) return;
  stopRightsPoll();
  if (p.completed) {
    setNtfs({ resume: null });
    // Read even when nothing failed: the list also names the folders a Deny
    // rule limited, which a retry keeps without counting them again.
    await loadRightsFailures();
  }
});

/** What did not go through, and what a Deny rule limited, from the program's list of the last application. */
export async function loadRightsFailures(): Promise<void> {
  try {
    setNtfs({ failures: (await Rclone.GetNtfsRightsFailures()) ?? [] });
  } catch (e) {
    logDiag('rights failures unavailable', e);
  }
}

/** Points the platform remote at the import's destination folder. */
export async function configureRightsDestination(): Promise<void> {
  const host = getState().host;
  const dest = destinationId();
  if (!host || !dest) return;
  await Rclone.ConfigureArvelloRemote(`https://${host}`, dest);
}

/** Starts (or continues) applying the rights of the chosen folders. */
export async function startRightsApplication(): Promise<void> {
  if (getState().ntfs.starting) return;
  setNtfs({ requested: true, starting: true, retrying: false });
  try {
    await configureRightsDestination();
    await Rclone.StartNtfsRightsApplication(getState().sourceIds, 'arvello', rightsOptions());
    startRightsPoll();
  } catch (e) {
    stopRightsPoll();
    setNtfs({ requested: false, progress: null });
    alertUser(`${t('ntfs.rightsStartError')}: ${errorText(e)}`);
  } finally {
    setNtfs({ starting: false });
  }
}

/** Sends again what the last application could not set, then follows it. */
export async function retryRightsFailures(): Promise<void> {
  if (getState().ntfs.starting) return;
  setNtfs({ requested: true, starting: true, retrying: true });
  try {
    await configureRightsDestination();
    await Rclone.RetryNtfsRightsFailures();
    startRightsPoll();
  } catch (e) {
    setNtfs({ requested: false });
    alertUser(`${t('ntfs.retryError')}: ${errorText(e)}`);
  } finally {
    setNtfs({ starting: false });
  }
}

/** The rights progress as the program had it, before a resumed copy. */
export async function rightsSnapshot(): Promise<NtfsRightsProgress | null> {
  try {
    return normalised(await Rclone.GetNtfsRightsProgress());
  } catch (e) {
    logDiag('rights progress unavailable', e);
    return null;
  }
}

/**
 * After a resumed copy: the program carries on with the rights of a resumed
 * local import by itself, and a second application would go over the same
 * folders at the same time; so the front-end follows that one and starts its
 * own only when none began.
 */
export async function rightsAfterResume(copyOk: boolean, before: NtfsRightsProgress | null): Promise<void> {
  if (!copyOk) {
    startRightsPoll();
    return;
  }
  setNtfs({ requested: true, retrying: false });
  for (let i = 0; i < ADOPT_TRIES; i++) {
    if (rightsBegun(before, await rightsSnapshot())) {
      startRightsPoll();
      return;
    }
    await sleep(ADOPT_EVERY_MS);
  }
  await startRightsApplication();
}

/**
 * Puts back an interrupted import with rights at start-up: step 4 with the
 * resume dialog. False when there is none to put back.
 */
export async function restoreNtfsImport(sc: StartupCheck): Promise<boolean> {
  if (!sc.platform) return false;
  let stored: NtfsResumeState | null;
  try {
    stored = await Rclone.GetNtfsResumeState();
  } catch (e) {
    logDiag('rights resume state unreadable', e);
    return false;
  }
  const state = restorableState(sc, stored);
  if (!state) return false;
  const paths = (state.localPaths ?? []).filter((p) => p);
  setState({
    providerId: state.providerID || sc.providerID || null,
    host: sc.platform,
    validation: 'valid',
    provider: LOCAL_KEY,
    providerKind: 'local',
    signedIn: true,
  });
  await checkAdmin();
  setState((s) => ({
    providerReady: true,
    panel: 'dest',
    step: 4,
    sourceIds: paths,
    sourceNames: paths.map(lastElement),
    destIds: state.destinationFolderID ? [state.destinationFolderID] : [],
    destNames: [],
    ntfs: {
      ...emptyNtfs(),
      dialogKey: s.ntfs.dialogKey + 1,
      copyRights: true,
      options: {
        preserveInheritance: state.preserveInheritance,
        includeDenyPermissions: state.includeDenyPermissions,
        scanBeforeCopy: state.scanBeforeCopy,
      },
      paths,
      complete: true,
      resume: state,
    },
  }));
  await loadFinalStats();
  setState({ pendingCount: sc.seenPending ?? 0, resumeOpen: true });
  return true;
}
