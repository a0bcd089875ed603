// Choosing which SharePoint library the sharepoint remote points at.
import { Rclone } from '../api';
import { driveLabel } from '../logic/misc';
import { errorText } from '../logic/text';
import type { SharePointDrive } from '../types';
import { logDiag } from '../state/log';
import { getState, setState } from '../state/store';
import { t } from '../state/i18n';
import { alertUser } from './ui';
import { clearCheckState, renewSourceTree } from './choice';

export async function loadCurrentSharePointDrive(): Promise<void> {
  try {
    const d = await Rclone.GetCurrentSharePointDrive();
    if (d?.driveId) setState({ spDriveId: d.driveId, spLabel: driveLabel(d) });
  } catch (e) {
    logDiag('current SharePoint library unavailable', e);
  }
}

function makeCurrent(d: SharePointDrive): void {
  setState({ spDriveId: d.driveId ?? '', spLabel: driveLabel(d), sourceIds: [], sourceNames: [] });
  clearCheckState();
  renewSourceTree();
}

let pickerDone: (() => void) | null = null;

/** Runs the picker; resolves once it is closed or nothing was to choose. */
export async function runSharePointPicker(): Promise<void> {
  setState({ spPicker: { open: true, loading: true, drives: [], choice: '' } });
  let drives: SharePointDrive[];
  try {
    drives = (await Rclone.ListSharePointSites()) ?? [];
  } catch (e) {
    setState({ spPicker: null });
    alertUser(`${t('sharepoint.listError')}: ${errorText(e)}`);
    return;
  }
  if (drives.length <= 1) {
    setState({ spPicker: null });
    if (drives.length === 1) {
      try {
        await Rclone.ApplySharePointSite(drives[0].driveId ?? '');
        makeCurrent(drives[0]);
      } catch (e) {
        logDiag('applying the only SharePoint library failed', e);
      }
    }
    return;
  }
  const current = getState().spDriveId;
  const choice = drives.some((d) => d.driveId === current) ? current : (drives[0].driveId ?? '');
  setState({ spPicker: { open: true, loading: false, drives, choice } });
  await new Promise<void>((resolve) => {
    pickerDone = resolve;
  });
}

export function pickDrive(driveId: string): void {
  setState((s) => (s.spPicker ? { spPicker: { ...s.spPicker, choice: driveId } } : {}));
}

function finish(): void {
  setState({ spPicker: null });
  const done = pickerDone;
  pickerDone = null;
  done?.();
}

export function cancelPicker(): void {
  finish();
}

export async function applyPickedDrive(): Promise<void> {
  const picker = getState().spPicker;
  if (!picker) return;
  const d = picker.drives.find((x) => x.driveId === picker.choice);
  if (!d || d.driveId === getState().spDriveId) {
    finish();
    return;
  }
  try {
    await Rclone.ApplySharePointSite(d.driveId ?? '');
    makeCurrent(d);
  } catch (e) {
    alertUser(`${t('sharepoint.applyError')}: ${errorText(e)}`);
  }
  finish();
}
