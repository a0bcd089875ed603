// The platform folder browser: loading with retries, the rows of one level,
// and the single-folder choice.
import type { RcloneItem } from '../types';

export interface DestFolder {
  /** "/"-separated chain of platform folder ids. */
  path: string;
  name: string;
  isDir: boolean;
}

export interface TrailEntry {
  path: string;
  name: string;
}

export const TOP: TrailEntry = { path: '', name: '/' };
export const RETRY_BASE_MS = 150;
export const LOAD_ATTEMPTS = 5;
/** Root folder id the platform uses for a folder that cannot receive files. */
export const FORBIDDEN_ID = '0';

export function retryDelays(attempts: number): number[] {
  return Array.from({ length: attempts }, (_, i) => RETRY_BASE_MS * 2 ** i);
}

/**
 * The platform sometimes answers an empty root list right after sign-in, so
 * the first listing is retried with growing waits before an empty answer is
 * believed.
 */
export async function loadWithRetries(
  list: () => Promise<RcloneItem[] | null | undefined>,
  sleep: (ms: number) => Promise<void>,
  attempts: number,
): Promise<RcloneItem[]> {
  for (const delay of retryDelays(attempts)) {
    try {
      const items = await list();
      if (items && items.length > 0) return items;
    } catch {
      /* retried below */
    }
    await sleep(delay);
  }
  try {
    return (await list()) ?? [];
  } catch {
    return [];
  }
}

export const lastId = (path: string): string => {
  const parts = path.split('/');
  return parts[parts.length - 1];
};

const depth = (path: string) => path.split('/').length;

export function fromItems(items: RcloneItem[], prefix: string): DestFolder[] {
  return items.map((it) => ({
    path: prefix ? `${prefix}/${it.Path}` : it.Path,
    name: it.Name,
    isDir: it.IsDir !== false,
  }));
}

/** Adds folders, the newest copy of a path winning. */
export function mergeFolders(list: DestFolder[], added: DestFolder[]): DestFolder[] {
  const byPath = new Map(list.map((f) => [f.path, f]));
  for (const f of added) byPath.set(f.path, f);
  return [...byPath.values()];
}

export function forgetChildren(list: DestFolder[], path: string): DestFolder[] {
  return list.filter((f) => !f.path.startsWith(`${path}/`));
}

export function hasLoadedChildren(list: DestFolder[], path: string): boolean {
  return list.some((f) => f.path.startsWith(`${path}/`) && depth(f.path) === depth(path) + 1);
}

export function namesById(list: DestFolder[]): Map<string, string> {
  const m = new Map<string, string>();
  for (const f of list) m.set(lastId(f.path), f.name);
  return m;
}

/** The rows of the level at `path` ("" for the top), sorted by name. */
export function rowsAt(list: DestFolder[], path: string, collator: Intl.Collator): DestFolder[] {
  let rows: DestFolder[];
  if (path === '') {
    rows = list.filter((f) => depth(f.path) === 1);
    if (rows.length === 0) {
      // Only deeper paths are known: show their distinct first elements.
      const names = namesById(list);
      const firsts = [...new Set(list.map((f) => f.path.split('/')[0]))];
      rows = firsts.map((id) => ({ path: id, name: names.get(id) ?? id, isDir: true }));
    }
  } else {
    rows = list.filter((f) => f.path.startsWith(`${path}/`) && depth(f.path) === depth(path) + 1);
  }
  return [...rows].sort((a, b) => collator.compare(a.name, b.name));
}

export function canChoose(path: string, selection: string[]): boolean {
  if (lastId(path) === FORBIDDEN_ID) return false;
  return selection.length === 0 || selection.includes(path);
}

export function toggleChoice(path: string, selection: string[]): string[] {
  if (selection.includes(path)) return selection.filter((p) => p !== path);
  return canChoose(path, selection) ? [path] : selection;
}

/** The confirmed destination: at most one folder, never the forbidden id. */
export function confirmedDestination(selection: string[], list: DestFolder[]): { ids: string[]; names: string[] } {
  const names = namesById(list);
  const ids = selection.filter((p) => lastId(p) !== FORBIDDEN_ID).slice(0, 1);
  return { ids, names: ids.map((p) => names.get(lastId(p)) ?? lastId(p)) };
}
