// The advanced-settings dialog of a local import: the copy-rights box, the
// three-stage mapping of Windows accounts, and the mapping list's loading,
// saving and confirmation.
import { Rclone } from '../api';
import { confirmedResult, exactOverrides, resultComplete } from '../logic/ntfs';
import { restoreChoices, type Choices } from '../logic/ntfsMapping';
import { errorText } from '../logic/text';
import { logDiag } from '../state/log';
import { getState, setNtfs } from '../state/store';
import { t } from '../state/i18n';
import type { ArvelloUser, NtfsScanSummary, PrincipalMatch, PrincipalMatchResult, PrincipalOverride } from '../types';
import { alertUser, sleep } from './ui';

const ASSOCIATING_MS = 500;
const SAVE_AFTER_MS = 500;

export function openNtfsDialog(): void {
  setNtfs({ dialogOpen: true, view: 'options' });
}

export function closeNtfsDialog(): void {
  setNtfs({ dialogOpen: false });
}

async function saveMapping(entries: PrincipalOverride[], what: string): Promise<void> {
  try {
    await Rclone.SaveNtfsUserMapping(entries);
  } catch (e) {
    logDiag(`${what} failed`, e);
  }
}

/** Counts the mappings started, so that the answers of a dropped one are ignored. */
let mappingRun = 0;
let saveTimer: ReturnType<typeof setTimeout> | null = null;

function cancelPendingSave(): void {
  if (saveTimer) clearTimeout(saveTimer);
  saveTimer = null;
}

/** Forgets a running mapping and a save not yet made. */
export function cancelMapping(): void {
  mappingRun++;
  cancelPendingSave();
}

export async function setCopyRights(on: boolean): Promise<void> {
  if (on) {
    setNtfs({ copyRights: true });
    return;
  }
  cancelMapping();
  setNtfs((n) => ({
    copyRights: false,
    stage: 'idle',
    scanning: false,
    result: null,
    complete: false,
    view: 'options',
    dialogKey: n.dialogKey + 1,
  }));
  await saveMapping([], 'clearing the user mapping');
}

function normalisedResult(r: PrincipalMatchResult | null | undefined): { matches: PrincipalMatch[]; allUsers: ArvelloUser[] } {
  return { matches: r?.matches ?? [], allUsers: r?.allUsers ?? [] };
}

/** Reads the chosen folders' rights and proposes platform accounts for them. */
export async function startMapping(): Promise<void> {
  const paths = getState().sourceIds;
  if (paths.length === 0) return;
  cancelMapping();
  const run = mappingRun;
  setNtfs({ result: null, complete: false, paths });
  await saveMapping([], 'clearing the user mapping');
  if (run !== mappingRun) return;
  setNtfs({ stage: 'scanning', scanning: true });
  try {
    const summary: NtfsScanSummary = (await Rclone.PreScanNTFS(paths)) ?? { roots: paths, principals: [] };
    if (run !== mappingRun) return;
    setNtfs({ stage: 'fetching' });
    const result = normalisedResult(await Rclone.MatchNtfsPrincipals(summary));
    if (run !== mappingRun) return;
    setNtfs({ stage: 'associating' });
    await sleep(ASSOCIATING_MS);
    if (run !== mappingRun) return;
    // The rights application reads only the saved mapping: the matches
    // nobody has to correct are written at once.
    await saveMapping(exactOverrides(result.matches), 'saving the exact matches');
    if (run !== mappingRun) return;
    setNtfs({ stage: 'complete', result, complete: resultComplete(result.matches), scanning: false });
  } catch (e) {
    if (run !== mappingRun) return;
    setNtfs({ stage: 'idle', scanning: false });
    alertUser(`${t('ntfs.mappingError')}: ${errorText(e)}`);
  }
}

export interface ListData {
  matches: PrincipalMatch[];
  allUsers: ArvelloUser[];
  choices: Choices;
}

/** What the mapping list shows when it opens: the mapping's result, or a new one, with the saved choices. */
export async function loadMappingList(): Promise<ListData | null> {
  const s = getState();
  let data = s.ntfs.result ? normalisedResult(s.ntfs.result) : null;
  if (!data) {
    const paths = s.ntfs.paths.length ? s.ntfs.paths : s.sourceIds;
    if (paths.length === 0) return null;
    try {
      const summary = (await Rclone.PreScanNTFS(paths)) ?? { roots: paths, principals: [] };
      data = normalisedResult(await Rclone.MatchNtfsPrincipals(summary));
    } catch (e) {
      alertUser(`${t('ntfsMapping.errorLoad')}: ${errorText(e)}`);
      return null;
    }
  }
  let saved: PrincipalOverride[] = [];
  try {
    saved = (await Rclone.LoadNtfsUserMapping()) ?? [];
  } catch (e) {
    // A mapping file that cannot be read is shown, not silently replaced.
    alertUser(`${t('ntfsMapping.errorLoad')}: ${errorText(e)}`);
  }
  return { ...data, choices: restoreChoices(data.matches, saved, data.allUsers) };
}

/** Saves the list's choices once they have stopped changing for a moment. */
export function scheduleMappingSave(entries: PrincipalOverride[]): void {
  cancelPendingSave();
  saveTimer = setTimeout(() => {
    saveTimer = null;
    void saveMapping(entries, 'saving the user mapping');
  }, SAVE_AFTER_MS);
}

export function reportListComplete(complete: boolean): void {
  if (getState().ntfs.complete !== complete) setNtfs({ complete });
}

/** Saves the confirmed list and takes it as the mapping's result; false when it could not be saved. */
export async function confirmMapping(entries: PrincipalOverride[]): Promise<boolean> {
  cancelPendingSave();
  try {
    await Rclone.SaveNtfsUserMapping(entries);
  } catch (e) {
    alertUser(`${t('errors.localTransfer')}: ${errorText(e)}`);
    return false;
  }
  setNtfs((n) => ({ result: n.result ? confirmedResult(n.result, entries) : n.result, dialogOpen: false, view: 'options' }));
  return true;
}
