// Small rules of the screens that are worth keeping apart from the views.
import type { CapacityCheck, IndexCleanupResult, SharePointDrive } from '../types';
import { hasKey } from '../i18n/translate';

/** How a SharePoint library is named on screen. */
export function driveLabel(d: SharePointDrive): string {
  const site = (d.siteName ?? '').trim() || (d.siteUrl ?? '').trim();
  const lib = (d.driveName ?? '').trim();
  if (site && lib) return `${site} / ${lib}`;
  return site || lib || (d.driveId ?? '');
}

export interface CapacityRefusal {
  scopeKey: string;
  remainingBytes: number;
  requiredBytes: number;
}

/** Null when the import may start; else what the warning must say. */
export function capacityRefusal(check: CapacityCheck | null | undefined): CapacityRefusal | null {
  if (!check || !check.checked || check.allowed) return null;
  const scope = check.blockingScope || 'platform';
  const key = `quota.${scope}`;
  const record =
    scope === 'user' ? check.user : scope === 'folder' ? check.folder : scope === 'platform' ? check.platform : undefined;
  return {
    scopeKey: hasKey(key) ? key : 'quota.unknown',
    remainingBytes: record?.remainingBytes ?? 0,
    requiredBytes: check.sourceBytes ?? 0,
  };
}

export interface CleanupOutcome {
  ok: boolean;
  key: string;
  params?: Record<string, number | string>;
}

export function cleanupOutcome(r: IndexCleanupResult | null | undefined): CleanupOutcome {
  const deleted = r?.deleted?.length ?? 0;
  const failed = r?.failed?.length ?? 0;
  if (failed > 0) return { ok: false, key: 'indexCache.partial', params: { deleted, failed } };
  if (deleted === 0) return { ok: true, key: 'indexCache.successNone' };
  if (deleted === 1) return { ok: true, key: 'indexCache.successOne' };
  return { ok: true, key: 'indexCache.successMany', params: { count: deleted } };
}

export function cleanupFailure(message: string): CleanupOutcome {
  if (message.toLowerCase().includes('transfer is in progress')) return { ok: false, key: 'indexCache.transferActive' };
  return { ok: false, key: 'indexCache.error', params: { error: message } };
}

/** The provider list from the program's table of display names, local source last. */
export const LOCAL_KEY = 'Ordinateur Local';
export const DEFAULT_PROVIDERS = ['Box', 'Dropbox', 'SharePoint', 'OneDrive', 'Google Drive', LOCAL_KEY];

export function providerList(map: Record<string, string> | null | undefined): string[] {
  const keys = Object.keys(map ?? {});
  return [...keys, LOCAL_KEY];
}

/** The roots sent for a whole-drive or empty choice. */
export function effectiveRoots(ids: string[]): string[] {
  if (ids.length === 0 || (ids.length === 1 && ids[0] === '')) return [''];
  return ids;
}

const KNOWN_KINDS: Record<string, string> = {
  Box: 'box',
  Dropbox: 'dropbox',
  'Google Drive': 'gdrive',
  OneDrive: 'onedrive',
  SharePoint: 'sharepoint',
  [LOCAL_KEY]: 'local',
};

/** The kind of a provider, from the program's table once it has answered. */
export function kindOf(name: string, kinds: Record<string, string>): string {
  return kinds[name] ?? KNOWN_KINDS[name] ?? '';
}

/**
 * A poll that starts no new call while its last one is unanswered: a call the
 * program answers late (a long catalogue write) must not pile up requests that
 * would take every connection and hold up the other read-outs.
 */
export function oneAtATime(poll: () => Promise<void>): () => Promise<void> {
  let pending = false;
  return async () => {
    if (pending) return;
    pending = true;
    try {
      await poll();
    } finally {
      pending = false;
    }
  };
}
