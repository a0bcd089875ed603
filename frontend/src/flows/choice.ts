// What belongs to one choice of source (its name check, its folder tree, its
// rights options) and is forgotten when the choice changes.
import { emptyCheck, emptyNtfs, setState } from '../state/store';
import { cancelMapping } from './ntfsMapping';
import { stopRightsPoll } from './ntfsRights';

/** Forgets the last name check; a running check keeps its dialog. */
export function clearCheckState(): void {
  setState((s) => ({
    check: { ...emptyCheck(), running: s.check.running, open: s.check.running ? s.check.open : false },
  }));
}

export function renewSourceTree(): void {
  setState((s) => ({ treeKey: s.treeKey + 1 }));
}

/**
 * The rights-migration options belong to one choice of local folders; they
 * are dropped whenever that choice changes.
 */
export function resetNtfsState(): void {
  cancelMapping();
  stopRightsPoll();
  // A new key renews the dialog and the list inside it.
  setState((s) => ({ ntfs: { ...emptyNtfs(), dialogKey: s.ntfs.dialogKey + 1 } }));
}
