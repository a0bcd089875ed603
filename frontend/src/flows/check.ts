// The dry-run check of names the platform would refuse.
import { Rclone } from '../api';
import { subscribe } from '../bridge';
import { buildCheckIssuesCsv, checkIssuesFileName, sortIssues } from '../logic/csv';
import { effectiveRoots, LOCAL_KEY } from '../logic/misc';
import { errorText } from '../logic/text';
import { emptyCheck, getState, setState } from '../state/store';
import { collator, t } from '../state/i18n';
import { alertUser } from './ui';
import { destFolderId } from './folders';
import { saveCsv } from './save';
import { blockedByMapping } from './ntfsRights';

/** Checking and importing wait for a destination. */
export function destinationReady(): boolean {
  return getState().destIds.length > 0;
}

/**
 * Listens for the counts of a running check. Opened with the page so that the
 * event stream is connected before the first check starts.
 */
export function watchCheckProgress(): () => void {
  return subscribe('check_progress', (path, count) => {
    if (!getState().check.running) return;
    const key = String(path ?? '');
    const n = Number(count) || 0;
    setState((s) => ({ check: { ...s.check, scanned: { ...s.check.scanned, [key]: n } } }));
  });
}

export function scannedTotal(scanned: Record<string, number>): number {
  return Object.values(scanned).reduce((a, b) => a + b, 0);
}

export async function runCheck(): Promise<void> {
  if (!destinationReady() || blockedByMapping() || getState().check.running) return;
  setState({ check: { ...emptyCheck(), running: true, open: true } });
  const s = getState();
  try {
    await Rclone.ConfigureArvelloRemote(`https://${s.host}`, destFolderId());
    const source = s.provider === LOCAL_KEY ? 'local' : s.providerKind;
    const issues = (await Rclone.DryRunCheckFolders(source, effectiveRoots(s.sourceIds), 'arvello', 6)) ?? [];
    const sorted = sortIssues(issues, collator());
    setState((st) => ({ check: { ...st.check, running: false, issues: sorted, ok: sorted.length === 0 } }));
  } catch (e) {
    setState((st) => ({ check: { ...st.check, running: false, error: errorText(e) } }));
  }
}

export function closeCheck(): void {
  if (getState().check.running) return;
  setState((s) => ({ check: { ...s.check, open: false } }));
}

export async function saveCheckIssues(): Promise<void> {
  const { issues, running } = getState().check;
  if (running || issues.length === 0) return;
  try {
    await saveCsv(t('check.saveDialogTitle'), checkIssuesFileName(new Date()), buildCheckIssuesCsv(issues), false);
  } catch (e) {
    alertUser(`${t('errors.csvExport')}: ${errorText(e)}`);
  }
}
