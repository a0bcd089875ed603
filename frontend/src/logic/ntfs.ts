// Rules of the rights migration that the screens derive from the records:
// what kind of account a principal is, where the rights application stands,
// and whether a stored import with rights is to be restored at start-up.
import type {
  ArvelloUser,
  NtfsPrincipal,
  NtfsResumeState,
  NtfsRightsFailure,
  NtfsRightsProgress,
  PrincipalMatch,
  PrincipalMatchResult,
  PrincipalOverride,
  StartupCheck,
} from '../types';
import { LOCAL_KEY } from './misc';
import { importViews, type ImportContext, type ImportViews, type Progress } from './progress';

export type PrincipalKind = 'user' | 'group';

// Domain groups have relative identifiers 512 to 599 (Domain Admins, Domain
// Users, ...); the built-in, Everyone and Authenticated Users SIDs are groups.
function sidIsGroup(sid: string): boolean {
  const s = sid.toLowerCase();
  if (s.startsWith('s-1-5-32-') || s === 's-1-1-0' || s === 's-1-5-11') return true;
  if (!s.startsWith('s-1-5-21-')) return false;
  const last = s.slice(s.lastIndexOf('-') + 1);
  if (!/^\d+$/.test(last)) return false;
  const rid = Number(last);
  return rid >= 512 && rid <= 599;
}

export function principalKind(p: Pick<NtfsPrincipal, 'type' | 'sid'>): PrincipalKind {
  if (p.type === 'group') return 'group';
  if (p.type === 'user') return 'user';
  return sidIsGroup(p.sid ?? '') ? 'group' : 'user';
}

export function entryKind(u: Pick<ArvelloUser, 'type'>): PrincipalKind {
  return u.type === 'group' ? 'group' : 'user';
}

/** A principal is known by its SID, or by its name when it has none. */
export function principalKey(p: Pick<NtfsPrincipal, 'sid' | 'principal'>): string {
  return p.sid || p.principal;
}

/** The matcher's own verdict: nothing missing and nothing to choose between. */
export function resultComplete(matches: readonly PrincipalMatch[]): boolean {
  return matches.every((m) => m.status !== 'missing' && m.status !== 'ambiguous');
}

/**
 * The automatic exact matches, as the mapping file holds them: the rights
 * application reads only that file, so a mapping nobody had to correct must be
 * written too.
 */
export function exactOverrides(matches: readonly PrincipalMatch[]): PrincipalOverride[] {
  return matches
    .filter((m) => m.status === 'exact' && m.match)
    .map((m) => ({ principal: plainPrincipal(m.principal), targetUserID: m.match!.id }));
}

export function plainPrincipal(p: NtfsPrincipal): NtfsPrincipal {
  return { principal: p.principal, sid: p.sid ?? '', type: p.type ?? '', count: p.count ?? 0 };
}

/**
 * The result after the user confirmed the list: a principal with a target
 * has it as its exact match, one without has none.
 */
export function confirmedResult(result: PrincipalMatchResult, entries: readonly PrincipalOverride[]): PrincipalMatchResult {
  const users = result.allUsers ?? [];
  const targets = new Map(entries.map((e) => [principalKey(e.principal), e.targetUserID]));
  const matches = (result.matches ?? []).map((m): PrincipalMatch => {
    const target = targets.get(principalKey(m.principal)) ?? '';
    const chosen = target
      ? [m.match, ...(m.candidates ?? []), ...users].find((u) => u && u.id === target)
      : undefined;
    if (chosen) return { ...m, match: chosen, status: 'exact' };
    const { match: _dropped, ...rest } = m;
    return { ...rest, status: 'missing' };
  });
  return { ...result, matches };
}

export interface RightsInput {
  mode: boolean;
  progress: NtfsRightsProgress | null;
  succeeded: boolean;
  partlySucceeded: boolean;
  requested: boolean;
}

export interface RightsFlags {
  running: boolean;
  completed: boolean;
  pending: boolean;
  continueOffered: boolean;
  percent: number;
}

export function rightsFlags(i: RightsInput): RightsFlags {
  const p = i.progress;
  const running = i.mode && !!p && (p.scanning || (p.totalFolders > 0 && p.inProgress)) && !p.completed;
  const completed = i.mode && !!p && p.completed;
  const percent = p && p.totalFolders > 0 ? Math.round((p.processedFolders * 100) / p.totalFolders) : 0;
  const pending = i.mode && !running && !completed && (i.succeeded || (i.partlySucceeded && i.requested));
  const continueOffered = i.mode && i.partlySucceeded && !running && !completed && !pending;
  return { running, completed, pending, continueOffered, percent };
}

export interface RightsOutcome {
  failedRequests: number;
  unresolvedFolders: number;
  skippedDenyRules: number;
  /** Folders where a Deny rule cut an account's rights down: not failures. */
  limitedFolders: number;
  /** Something can be sent again. */
  retryable: boolean;
}

const count = (n: unknown) => (typeof n === 'number' && Number.isFinite(n) && n > 0 ? n : 0);

/** A folder the program names because a Deny rule cut an account's rights there. */
export const isLimited = (f: Pick<NtfsRightsFailure, 'kind'>) => f.kind === 'limited';

export function rightsOutcome(p: NtfsRightsProgress | null, failures: readonly NtfsRightsFailure[] = []): RightsOutcome {
  const failedRequests = count(p?.failedRequests);
  const unresolvedFolders = count(p?.unresolvedFolders);
  // A retry counts again only what it sends, while the program keeps the
  // limited folders in its list: then the list tells how many there are.
  const listed = new Set(failures.filter(isLimited).map((f) => f.folder)).size;
  return {
    failedRequests,
    unresolvedFolders,
    skippedDenyRules: count(p?.skippedDenyRules),
    limitedFolders: Math.max(count(p?.limitedFolders), listed),
    // Limited rights are all the platform can give: sending them again changes nothing.
    retryable: failedRequests + unresolvedFolders > 0,
  };
}

const GIVEN = new Map([
  ['no rights', 'ntfs.limitedNone'],
  ['read-only', 'ntfs.limitedReadOnly'],
  ['without managing', 'ntfs.limitedNoManage'],
]);

/**
 * The message key of what an account was given on a limited folder, from the
 * program's English answer ("read-only: writing is denied ..."); read by its
 * part before the colon, so that a reworded reason still maps. Undefined for
 * an answer of another kind, shown as it is.
 */
export function limitedGivenKey(answer: string): string | undefined {
  return GIVEN.get(answer.split(':')[0].trim().toLowerCase());
}

/** Whether a rights-progress answer means the poll has seen the work begin. */
export function rightsSeen(p: NtfsRightsProgress): boolean {
  return p.totalFolders > 0 || p.inProgress || p.completed;
}

/** Whether the rights poll has nothing more to wait for. */
export function rightsPollDone(p: NtfsRightsProgress): boolean {
  return p.completed || (!p.inProgress && !(p.totalFolders > 0));
}

/** Whether the program has begun a rights application since `before` was read. */
export function rightsBegun(before: NtfsRightsProgress | null, now: NtfsRightsProgress | null): boolean {
  if (!now) return false;
  if ((now.scanning || now.inProgress) && !now.completed) return true;
  if (!before) return now.completed || now.totalFolders > 0;
  return (
    now.completed !== before.completed ||
    now.totalFolders !== before.totalFolders ||
    now.processedFolders !== before.processedFolders
  );
}

/**
 * The stored import with rights to put back at start-up, or null. A start-up
 * check that resumes another source, or names another provider, wins.
 */
export function restorableState(sc: StartupCheck, state: NtfsResumeState | null | undefined): NtfsResumeState | null {
  if (!sc.platform) return null;
  const otherSource = !!sc.seenPending && !!sc.providerName && sc.providerName !== LOCAL_KEY;
  if (otherSource) return null;
  if (!state || !state.copyNtfsRights || !(state.localPaths ?? []).some((p) => p)) return null;
  if (sc.providerID && state.providerID && sc.providerID !== state.providerID) return null;
  return state;
}

/** Rights are carried over: a local import on a system that has them, with the box ticked. */
export function ntfsMode(s: { ntfsSupported: boolean; copyRights: boolean; provider: string }): boolean {
  return s.ntfsSupported && s.copyRights && s.provider === LOCAL_KEY;
}

/**
 * The views of step 4 with the rights application taken into account: rights
 * pending depend on how the copy ended, and the copy's views on whether
 * rights work is running or pending.
 */
export function viewsWithRights(
  p: Progress,
  c: Omit<ImportContext, 'rightsBusy'>,
  r: Omit<RightsInput, 'succeeded' | 'partlySucceeded'>,
): { views: ImportViews; rights: RightsFlags; busy: boolean } {
  const copy = importViews(p, { ...c, rightsBusy: false });
  const rights = rightsFlags({ ...r, succeeded: copy.succeeded, partlySucceeded: copy.partlySucceeded });
  const busy = rights.running || rights.pending;
  return { views: importViews(p, { ...c, rightsBusy: busy }), rights, busy };
}
