// Step 2: setting up the chosen source, and what Google Drive's layout
// leaves the folders step to tell.
import { Rclone } from '../api';
import { kindOf, LOCAL_KEY } from '../logic/misc';
import { errorText } from '../logic/text';
import { getState, setState, type DriveNotice } from '../state/store';
import type { GoogleDriveNote } from '../types';
import { t } from '../state/i18n';
import { alertUser } from './ui';
import { runSharePointPicker } from './sharepoint';
import { clearCheckState, renewSourceTree, resetNtfsState } from './choice';

let connectGen = 0;

export async function setupProvider(name: string): Promise<void> {
  if (!name || getState().connecting) return;
  // A late answer of an abandoned connection must not touch a newer one.
  const gen = ++connectGen;
  const abandoned = () => gen !== connectGen || getState().cancelled;
  const kind = kindOf(name, getState().kinds);
  setState({
    treeOpen: false,
    providerReady: false,
    sourceIds: [],
    sourceNames: [],
    provider: name,
    providerKind: kind,
    connecting: true,
    cancelled: false,
    driveNotice: null,
    drivesListing: false,
  });
  clearCheckState();
  resetNtfsState();
  try {
    if (name === LOCAL_KEY) {
      const id = await Rclone.EnsureLocalProvider();
      setState({ providerId: Number(id), providerReady: true, step: 3, panel: 'source' });
      return;
    }
    const r = await Rclone.ConnectAndIndex(name);
    if (abandoned()) return;
    setState({ providerId: Number(r?.id ?? 0) || null, driveNotice: noticeOf(r?.googleDrive) });
    if (name === 'SharePoint') {
      await runSharePointPicker();
      if (abandoned()) return;
    }
    renewSourceTree();
    setState({ providerReady: true, step: 3, panel: 'source' });
  } catch (e) {
    if (!abandoned()) alertUser(`${t('errors.connectProvider', { provider: name })}: ${errorText(e)}`);
  } finally {
    if (gen === connectGen) setState({ connecting: false });
  }
}

/** The notice a Google Drive note calls for, or null when it says nothing. */
export function noticeOf(note: GoogleDriveNote | null | undefined): DriveNotice | null {
  const error = note?.sharedDrivesError?.trim() ?? '';
  const leftOut = (note?.leftOutDrives ?? []).filter((n) => n.trim() !== '');
  return error || leftOut.length ? { error, leftOut } : null;
}

/**
 * Lists Google Drive's shared drives again after a listing failed; the
 * program rewrites the layout, so the tree is loaded afresh.
 */
export async function listSharedDrivesAgain(): Promise<void> {
  if (getState().drivesListing) return;
  // An answer that comes after going back or another connection belongs to nobody.
  const gen = connectGen;
  const gone = () => gen !== connectGen || getState().cancelled;
  setState({ drivesListing: true });
  try {
    const notice = noticeOf(await Rclone.RefreshGoogleSharedDrives());
    if (gone()) return;
    setState({ driveNotice: notice });
    if (!notice?.error) {
      // The tree now holds the shared drives: a choice made without them
      // (the whole drive above all) and its check stand for another tree.
      setState({ sourceIds: [], sourceNames: [] });
      clearCheckState();
    }
    renewSourceTree();
  } catch (e) {
    // Nothing was rewritten: the notice stays, with the reason of this try.
    if (!gone()) {
      setState((s) => ({ driveNotice: { error: errorText(e), leftOut: s.driveNotice?.leftOut ?? [] } }));
    }
  } finally {
    if (gen === connectGen) setState({ drivesListing: false });
  }
}
