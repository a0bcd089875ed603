// Step 3: the chosen source folders and the destination folder.
import { App, Rclone } from '../api';
import { lastId } from '../logic/destBrowser';
import { LOCAL_KEY } from '../logic/misc';
import { errorText, lastElement } from '../logic/text';
import { logDiag } from '../state/log';
import { getState, setState } from '../state/store';
import { t } from '../state/i18n';
import { alertUser, sleep } from './ui';
import { clearCheckState, resetNtfsState } from './choice';

export async function chooseLocalFolders(): Promise<void> {
  try {
    const paths = (await App.ShowOpenDialog('Sélectionner des dossiers', 'Choisissez les dossiers à transférer vers Ozmir')) ?? [];
    if (paths.length === 0) return;
    const id = getState().providerId;
    if (id) {
      try {
        await Rclone.WipeCatalogue(id);
      } catch (e) {
        logDiag('wiping the local catalogue failed', e);
      }
    }
    setState({ sourceIds: paths, sourceNames: paths.map(lastElement) });
    clearCheckState();
    resetNtfsState();
  } catch (e) {
    alertUser(`${t('errors.folderSelection')}: ${errorText(e)}`);
  }
}

export function openSourcePicker(): void {
  if (getState().provider === LOCAL_KEY) void chooseLocalFolders();
  else setState({ treeOpen: true });
}

export async function applyCloudChoice(ids: string[], names: string[]): Promise<void> {
  setState({ sourceIds: ids, sourceNames: names, treeOpen: false });
  clearCheckState();
  resetNtfsState();
  const { providerId: id, providerKind: kind } = getState();
  if (id) {
    try {
      await Rclone.WipeCatalogue(id);
      // The wipe may finish in the background; give it a few seconds.
      for (let i = 0; i < 10 && (await Rclone.GetFileCount(id)) > 0; i++) await sleep(500);
    } catch (e) {
      logDiag('clearing the catalogue before a new choice failed', e);
    }
  }
  try {
    await Rclone.SetSourceRoots(kind, []);
    await Rclone.GetSourceCount();
    await Rclone.SetSourceRoots(kind, ids);
    let total = await Rclone.GetSourceCount();
    if (total === 0) {
      await sleep(1000);
      await Rclone.SetSourceRoots(kind, ids);
      total = await Rclone.GetSourceCount();
    }
    setState({ expectedTotal: Number(total) || 0 });
  } catch (e) {
    logDiag('counting the chosen folders failed', e);
    setState({ expectedTotal: 0 });
  }
}

/** The program holds the platform sign-in: the browser lists with it. */
export async function openDestination(): Promise<void> {
  setState({ destOpen: true, destMounted: true });
}

export async function applyDestination(ids: string[], names: string[]): Promise<void> {
  setState({ destIds: ids, destNames: names, destOpen: false });
  if (ids.length === 0) return;
  try {
    await Rclone.SetDestRoot(lastId(ids[0]));
  } catch (e) {
    logDiag('storing the destination root failed', e);
  }
}

/** The destination folder id: the last id of the first chosen path. */
export function destFolderId(): string {
  const first = getState().destIds[0];
  return first ? lastId(first) : '';
}
