import { describe, expect, it } from 'vitest';
import type { NtfsRightsProgress, PrincipalMatch, StartupCheck } from '../types';
import {
  confirmedResult,
  exactOverrides,
  limitedGivenKey,
  principalKind,
  restorableState,
  rightsBegun,
  rightsFlags,
  rightsOutcome,
  viewsWithRights,
} from './ntfs';
import { emptyProgress, type Progress } from './progress';

describe('principalKind', () => {
  it.each([
    ['group', 'S-1-5-21-1-2-3-1104', 'group'],
    ['user', 'S-1-5-32-544', 'user'],
    ['', 'S-1-5-32-545', 'group'],
    ['', 's-1-1-0', 'group'],
    ['', 'S-1-5-11', 'group'],
    ['', 'S-1-5-21-100-200-300-512', 'group'],
    ['', 'S-1-5-21-100-200-300-599', 'group'],
    ['', 'S-1-5-21-100-200-300-600', 'user'],
    ['', 'S-1-5-21-100-200-300-511', 'user'],
    ['', 'S-1-5-21-100-200-300-1104', 'user'],
    ['', 'S-1-5-18', 'user'],
    ['', '', 'user'],
    ['unknown', 'S-1-5-21-1-2-3-513', 'group'],
  ])('type %j with SID %j is a %s', (type, sid, kind) => {
    expect(principalKind({ type, sid })).toBe(kind);
  });
});

const prog = (over: Partial<NtfsRightsProgress>): NtfsRightsProgress => ({
  totalFolders: 0,
  processedFolders: 0,
  inProgress: false,
  completed: false,
  scanning: false,
  ...over,
});

describe('rightsFlags', () => {
  const base = { mode: true, progress: null, succeeded: false, partlySucceeded: false, requested: false };
  const scanning = prog({ scanning: true, inProgress: true });
  const running = prog({ totalFolders: 8, processedFolders: 3, inProgress: true });
  const done = prog({ totalFolders: 8, processedFolders: 8, completed: true });
  const idle = prog({});
  it.each([
    ['the copy still running', {}, [false, false, false, false, 0]],
    ['copy succeeded, no answer yet', { succeeded: true }, [false, false, true, false, 0]],
    ['copy succeeded, rights scanning', { succeeded: true, progress: scanning }, [true, false, false, false, 0]],
    ['copy succeeded, rights running', { succeeded: true, progress: running }, [true, false, false, false, 38]],
    ['copy succeeded, rights done', { succeeded: true, progress: done }, [false, true, false, false, 100]],
    ['partly copied, rights not asked', { partlySucceeded: true, progress: idle }, [false, false, false, true, 0]],
    ['partly copied, rights asked', { partlySucceeded: true, requested: true }, [false, false, true, false, 0]],
    ['partly copied, rights running', { partlySucceeded: true, progress: running }, [true, false, false, false, 38]],
    ['partly copied, rights done', { partlySucceeded: true, progress: done }, [false, true, false, false, 100]],
    ['folders counted but not in progress', { succeeded: true, progress: prog({ totalFolders: 4 }) }, [false, false, true, false, 0]],
    ['no rights chosen', { mode: false, succeeded: true, progress: running }, [false, false, false, false, 38]],
    ['no rights chosen, partly copied', { mode: false, partlySucceeded: true }, [false, false, false, false, 0]],
  ] as const)('%s', (_name, over, [running_, completed, pending, continueOffered, percent]) => {
    const f = rightsFlags({ ...base, ...over });
    expect([f.running, f.completed, f.pending, f.continueOffered, f.percent]).toEqual([
      running_,
      completed,
      pending,
      continueOffered,
      percent,
    ]);
  });
});

describe('viewsWithRights', () => {
  const ctx = { step: 4, resetting: false, inProgress: false, cataloguing: false, started: true, resumeOpen: false };
  const copied: Progress = { ...emptyProgress(), isComplete: true, totalElements: 10, successful: 10 };
  it('keeps an import whose rights are still to come out of the nothing-imported state', () => {
    const r = viewsWithRights(copied, ctx, { mode: true, progress: null, requested: false });
    expect(r.views.succeeded).toBe(true);
    expect(r.views.nothingImported).toBe(false);
    expect(r.busy).toBe(true);
  });
  it('is the copy alone without rights', () => {
    const r = viewsWithRights(copied, ctx, { mode: false, progress: null, requested: false });
    expect(r.busy).toBe(false);
  });
});

describe('rightsOutcome', () => {
  it('counts what went wrong; only failures can be retried', () => {
    expect(rightsOutcome(prog({ skippedDenyRules: 3 }))).toEqual({
      failedRequests: 0,
      unresolvedFolders: 0,
      skippedDenyRules: 3,
      limitedFolders: 0,
      retryable: false,
    });
    expect(rightsOutcome(prog({ unresolvedFolders: 1 })).retryable).toBe(true);
    expect(rightsOutcome(prog({ failedRequests: 2 })).retryable).toBe(true);
    // An older program leaves the counts out.
    expect(rightsOutcome(prog({})).retryable).toBe(false);
  });

  const limited = (folder: string) => ({ kind: 'limited', folder, principal: 'ACME\\j', sid: 'S-1', targetID: '101', answer: 'read-only: writing is denied on the file server' });
  const refused = { ...limited('C:\\P\\A'), kind: 'request', answer: 'API returned status 500: boom' };
  it.each([
    ['counted by the program', prog({ limitedFolders: 2 }), [], 2, false],
    ['beside a refused request', prog({ limitedFolders: 1, failedRequests: 1 }), [limited('C:\\P\\B'), refused], 1, true],
    // After a retry the program's count starts again while its list keeps them: two accounts on B are one folder.
    ['kept in the list after a retry', prog({}), [limited('C:\\P\\B'), limited('C:\\P\\B'), limited('C:\\P\\C')], 2, false],
  ])('limited folders %s: counted apart, retry only for real failures', (_name, p, failures, n, retryable) => {
    const o = rightsOutcome(p, failures);
    expect([o.limitedFolders, o.retryable]).toEqual([n, retryable]);
  });
});

describe('limitedGivenKey', () => {
  it.each([
    ['no rights: reading is denied on the file server', 'ntfs.limitedNone'],
    ['read-only: writing is denied on the file server', 'ntfs.limitedReadOnly'],
    ['without managing: changing permissions is denied on the file server', 'ntfs.limitedNoManage'],
    ['Read-only: writing is refused by the share', 'ntfs.limitedReadOnly'],
    ['API returned status 403: forbidden', undefined],
    ['constructor: x', undefined],
  ])('%s', (answer, key) => expect(limitedGivenKey(answer)).toBe(key));
});

describe('rightsBegun', () => {
  const done = prog({ totalFolders: 5, processedFolders: 5, completed: true });
  it.each([
    ['nothing yet', prog({}), prog({}), false],
    ['scanning now', prog({}), prog({ scanning: true, inProgress: true }), true],
    ['an earlier application, unchanged', done, done, false],
    ['a new one already finished', done, prog({ totalFolders: 7, processedFolders: 7, completed: true }), true],
    ['restarted over the old record', done, prog({ totalFolders: 5, inProgress: true }), true],
  ])('%s', (_name, before, now, begun) => {
    expect(rightsBegun(before, now)).toBe(begun);
  });
});

describe('restorableState', () => {
  const state = {
    providerID: 1,
    localPaths: ['C:\\Partages\\Projets'],
    destinationFolderID: '21',
    copyNtfsRights: true,
    preserveInheritance: true,
    includeDenyPermissions: true,
    scanBeforeCopy: true,
    stage: 'rights',
  };
  const sc = (over: Partial<StartupCheck>): StartupCheck => ({ step: 2, platform: 'acme.ozmir.com', ...over });
  it.each([
    ['after a finished copy', sc({}), state, true],
    ['with pending local files', sc({ step: 3, providerID: 1, providerName: 'Ordinateur Local', seenPending: 12 }), state, true],
    ['whose provider differs from the start-up check', sc({ step: 3, providerID: 9, providerName: 'Ordinateur Local', seenPending: 4 }), state, false],
    ['when a cloud import is to be resumed', sc({ step: 3, providerID: 2, providerName: 'Dropbox', seenPending: 4 }), state, false],
    ['without a platform', sc({ step: 1, platform: undefined }), state, false],
    ['not asking for rights', sc({}), { ...state, copyNtfsRights: false }, false],
    ['without paths', sc({}), { ...state, localPaths: [] }, false],
    ['when nothing is stored', sc({}), null, false],
  ])('%s', (_name, check, stored, restored) => {
    expect(restorableState(check, stored) !== null).toBe(restored);
  });
});

describe('mapping results', () => {
  const jean = { id: '101', login: 'jdupont', name: 'Jean Dupont', email: '', type: 'user' };
  const marie = { id: '102', login: 'mmartin', name: 'Marie Martin', email: '', type: 'user' };
  const p = (principal: string, sid: string) => ({ principal, sid, type: 'user', count: 2 });
  const matches: PrincipalMatch[] = [
    { principal: p('ACME\\jean', 'S-1'), status: 'exact', match: jean },
    { principal: p('ACME\\marie', 'S-2'), status: 'ambiguous', candidates: [marie, jean] },
    { principal: p('Invité', ''), status: 'missing' },
  ];

  it('writes the exact matches as the saved mapping', () => {
    expect(exactOverrides(matches)).toEqual([{ principal: p('ACME\\jean', 'S-1'), targetUserID: '101' }]);
  });

  it('takes confirmed targets as exact matches and the rest as missing', () => {
    const r = confirmedResult({ matches, allUsers: [jean, marie] }, [
      { principal: p('ACME\\jean', 'S-1'), targetUserID: '' },
      { principal: p('ACME\\marie', 'S-2'), targetUserID: '102' },
      { principal: p('Invité', ''), targetUserID: '101' },
    ]);
    expect(r.matches!.map((m) => [m.status, m.match?.id])).toEqual([
      ['missing', undefined],
      ['exact', '102'],
      ['exact', '101'],
    ]);
  });
});
