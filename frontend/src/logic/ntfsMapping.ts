// The mapping list's rules: which choices are restored, what a row's selector
// offers, what the search and the filters keep, and what is saved.
import type { ArvelloUser, PrincipalMatch, PrincipalOverride } from '../types';
import { entryKind, plainPrincipal, principalKey, principalKind } from './ntfs';

/** The user's choices, by principal key: a chosen platform id, or ignored. */
export interface Choices {
  selected: Record<string, string>;
  ignored: Record<string, boolean>;
}

export const noChoices = (): Choices => ({ selected: {}, ignored: {} });

/**
 * Saved choices applied to the principals they name (empty target: ignored),
 * then every exact match that has no choice selected. A saved target the
 * platform no longer lists is dropped: the account must be chosen again.
 */
export function restoreChoices(
  matches: readonly PrincipalMatch[],
  saved: readonly PrincipalOverride[],
  allUsers?: readonly ArvelloUser[],
): Choices {
  const c = noChoices();
  const keys = new Set(matches.map((m) => principalKey(m.principal)));
  const known = new Set<string>();
  for (const m of matches) for (const u of [m.match, ...(m.candidates ?? [])]) if (u) known.add(u.id);
  for (const u of allUsers ?? []) known.add(u.id);
  for (const o of saved) {
    if (!o?.principal) continue;
    const key = principalKey(o.principal);
    if (!key || !keys.has(key)) continue;
    if (o.targetUserID && allUsers && !known.has(o.targetUserID)) continue;
    if (o.targetUserID) {
      c.selected[key] = o.targetUserID;
      delete c.ignored[key];
    } else {
      c.ignored[key] = true;
      delete c.selected[key];
    }
  }
  for (const m of matches) {
    const key = principalKey(m.principal);
    if (m.status === 'exact' && m.match && !c.selected[key] && !c.ignored[key]) c.selected[key] = m.match.id;
  }
  return c;
}

export function toggleIgnore(c: Choices, key: string, on: boolean): Choices {
  const selected = { ...c.selected };
  const ignored = { ...c.ignored };
  if (on) {
    ignored[key] = true;
    delete selected[key];
  } else {
    delete ignored[key];
  }
  return { selected, ignored };
}

export function select(c: Choices, key: string, id: string): Choices {
  const ignored = { ...c.ignored };
  delete ignored[key];
  return { selected: { ...c.selected, [key]: id }, ignored };
}

export type RowStatus = { key: string; params?: Record<string, number>; tone: 'ok' | 'warn' | 'muted' };

export function rowStatus(m: PrincipalMatch, c: Choices): RowStatus {
  const key = principalKey(m.principal);
  if (c.ignored[key]) return { key: 'ntfsMapping.statusIgnored', tone: 'muted' };
  if (c.selected[key] || m.status === 'exact') return { key: 'ntfsMapping.statusExact', tone: 'ok' };
  if (m.status === 'ambiguous') {
    return { key: 'ntfsMapping.statusAmbiguousWithCount', params: { count: (m.candidates ?? []).length }, tone: 'warn' };
  }
  return { key: 'ntfsMapping.statusMissing', tone: 'warn' };
}

export function listComplete(matches: readonly PrincipalMatch[], c: Choices): boolean {
  return matches.every((m) => {
    const key = principalKey(m.principal);
    return m.status === 'exact' || c.ignored[key] || !!c.selected[key];
  });
}

export type KindFilter = 'all' | 'users' | 'groups';

const lower = (s: string | undefined) => (s ?? '').toLowerCase();

/** Rows kept by the search (name, SID, and names and logins of the proposals) and the filter. */
export function visibleRows(matches: readonly PrincipalMatch[], query: string, filter: KindFilter): PrincipalMatch[] {
  const q = query.trim().toLowerCase();
  return matches.filter((m) => {
    const kind = principalKind(m.principal);
    if (filter === 'users' && kind !== 'user') return false;
    if (filter === 'groups' && kind !== 'group') return false;
    if (!q) return true;
    const texts = [m.principal.principal, m.principal.sid];
    for (const u of [m.match, ...(m.candidates ?? [])]) if (u) texts.push(u.name, u.login);
    return texts.some((t) => lower(t).includes(q));
  });
}

/** The platform entry a principal ends up with: none when ignored. */
function targetOf(m: PrincipalMatch, c: Choices): string {
  const key = principalKey(m.principal);
  if (c.ignored[key]) return '';
  return c.selected[key] || m.match?.id || '';
}

export interface Offer {
  suggested: ArvelloUser[];
  others: ArvelloUser[];
}

/**
 * What a row's selector offers: entries of the principal's own kind, not
 * taken by another principal, matching the typed text; its proposals first.
 */
export function offerFor(
  matches: readonly PrincipalMatch[],
  row: PrincipalMatch,
  c: Choices,
  allUsers: readonly ArvelloUser[],
  query: string,
): Offer {
  const kind = principalKind(row.principal);
  const rowKey = principalKey(row.principal);
  const taken = new Set<string>();
  for (const m of matches) {
    if (principalKey(m.principal) === rowKey) continue;
    const target = targetOf(m, c);
    if (target) taken.add(target);
  }
  const q = query.trim().toLowerCase();
  const fits = (u: ArvelloUser) =>
    entryKind(u) === kind && !taken.has(u.id) && (!q || lower(u.name).includes(q) || lower(u.login).includes(q));
  const seen = new Set<string>();
  const suggested: ArvelloUser[] = [];
  for (const u of [row.match, ...(row.candidates ?? [])]) {
    if (u && fits(u) && !seen.has(u.id)) {
      seen.add(u.id);
      suggested.push(u);
    }
  }
  const others = allUsers.filter((u) => fits(u) && !seen.has(u.id));
  return { suggested, others };
}

/** What the list saves after each change: the ignored principals and those with a choice. */
export function choicesToSave(matches: readonly PrincipalMatch[], c: Choices): PrincipalOverride[] {
  const out: PrincipalOverride[] = [];
  for (const m of matches) {
    const key = principalKey(m.principal);
    if (c.ignored[key]) out.push({ principal: plainPrincipal(m.principal), targetUserID: '' });
    else if (c.selected[key]) out.push({ principal: plainPrincipal(m.principal), targetUserID: c.selected[key] });
  }
  return out;
}

/** What confirming sends: one entry per principal, empty when ignored or without a choice. */
export function confirmEntries(matches: readonly PrincipalMatch[], c: Choices): PrincipalOverride[] {
  return matches.map((m) => {
    const key = principalKey(m.principal);
    return { principal: plainPrincipal(m.principal), targetUserID: c.ignored[key] ? '' : c.selected[key] ?? '' };
  });
}

/** The entry shown as chosen in a row's selector. */
export function chosenEntry(row: PrincipalMatch, c: Choices, allUsers: readonly ArvelloUser[]): ArvelloUser | undefined {
  const id = c.selected[principalKey(row.principal)];
  if (!id) return undefined;
  return [row.match, ...(row.candidates ?? []), ...allUsers].find((u) => u && u.id === id) ?? undefined;
}
