// The rights-migration flows against a scripted program: the mapping, the
// import with rights, the rights poll, the resume and the start-up restore.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, type Transport } from '../bridge';
import { emptyNtfs, getState, setNtfs, setState } from '../state/store';
import type { NtfsRightsProgress, StartupCheck } from '../types';
import { LOCAL_KEY } from '../logic/misc';
import { startMapping } from './ntfsMapping';
import { restoreNtfsImport, retryRightsFailures, rightsAfterResume, startRightsPoll, stopRightsPoll } from './ntfsRights';
import { startImport } from './importFlow';
import { stopProgressPoll } from './progressPolls';

type Answer = (args: unknown[]) => unknown;
let calls: [string, ...unknown[]][] = [];
let answers: Record<string, Answer> = {};

const transport: Transport = {
  async call(_object, method, args) {
    calls.push([method, ...args]);
    const a = answers[method];
    const r = a ? a(args) : null;
    if (r instanceof Error) throw r;
    return r;
  },
  subscribe: () => () => undefined,
};

const called = (method: string) => calls.filter((c) => c[0] === method);

const jean = { id: '101', login: 'jdupont', name: 'Jean Dupont', email: '', type: 'user' };
const compta = { id: '201', login: 'compta', name: 'Comptabilite', email: '', type: 'group' };
const principal = (name: string, sid: string, type: string) => ({ principal: name, sid, type, count: 4 });

beforeEach(() => {
  calls = [];
  answers = {};
  setTransport(transport);
  setState({
    ntfs: emptyNtfs(),
    ntfsSupported: true,
    provider: LOCAL_KEY,
    providerKind: 'local',
    providerId: 1,
    host: 'acme.ozmir.com',
    sourceIds: ['C:\\Partages\\Projets'],
    destIds: ['11/21'],
    step: 3,
    alerts: [],
    resumeOpen: false,
    inProgress: false,
  });
});

afterEach(() => {
  stopRightsPoll();
  stopProgressPoll();
  vi.useRealTimers();
  setTransport(null);
});

describe('startMapping', () => {
  it('is complete at once with only exact matches, and saves them for the rights application', async () => {
    const summary = { roots: ['C:\\Partages\\Projets'], principals: [principal('ACME\\jdupont', 'S-1', 'user')] };
    answers.PreScanNTFS = () => summary;
    answers.MatchNtfsPrincipals = () => ({
      matches: [
        { principal: summary.principals[0], status: 'exact', match: jean },
        { principal: principal('ACME\\Comptabilite', 'S-2', 'group'), status: 'exact', match: compta },
      ],
      allUsers: [jean, compta],
    });
    setNtfs({ copyRights: true });
    await startMapping();
    const n = getState().ntfs;
    expect([n.stage, n.complete, n.scanning]).toEqual(['complete', true, false]);
    expect(called('MatchNtfsPrincipals')[0][1]).toEqual(summary);
    const saves = called('SaveNtfsUserMapping').map((c) => (c[1] as { targetUserID: string }[]).map((o) => o.targetUserID));
    // Cleared before the scan, then the exact matches.
    expect(saves).toEqual([[], ['101', '201']]);
  });

  it('is incomplete with an ambiguous match', async () => {
    answers.PreScanNTFS = () => ({ roots: [], principals: [] });
    answers.MatchNtfsPrincipals = () => ({
      matches: [{ principal: principal('ACME\\marie', 'S-3', 'user'), status: 'ambiguous', candidates: [jean] }],
      allUsers: [jean],
    });
    await startMapping();
    expect(getState().ntfs.complete).toBe(false);
  });

  it('goes back to idle with an alert when the platform directory cannot be read', async () => {
    answers.PreScanNTFS = () => ({ roots: [], principals: [] });
    answers.MatchNtfsPrincipals = () => new Error('Arvello admin rights required');
    await startMapping();
    expect(getState().ntfs.stage).toBe('idle');
    expect(getState().alerts[0]).toMatch(/Arvello admin rights required$/);
  });
});

describe('an import with rights', () => {
  const ended = (plan: unknown) => ({ id: 1, running: false, outcome: 'complete', phase: 'copying', plan, providerId: 1 });

  it('asks the program for the copy with the rights and their options, then follows the rights', async () => {
    setNtfs({ copyRights: true, complete: true });
    answers.Start = (args) => ended(args[0]);
    answers.GetUnifiedProgress = () => ({ isComplete: true, totalElements: 4, successful: 4 });
    answers.GetNtfsRightsProgress = () => ({ scanning: true, inProgress: true });
    await startImport();
    expect(called('Start')[0][1]).toMatchObject({
      source: 'local',
      roots: ['C:\\Partages\\Projets'],
      destFolderId: '21',
      mode: 'first',
      rights: true,
      rightsOptions: { preserveInheritance: true, includeDenyPermissions: true, scanBeforeCopy: true },
      askOverQuota: true,
    });
    expect(getState().ntfs.resume).toMatchObject({ destinationFolderID: '21', copyNtfsRights: true });
    await vi.waitFor(() => expect(getState().ntfs.progress?.scanning).toBe(true));
  });

  it('asks for a plain copy when no rights are carried, and follows none', async () => {
    answers.Start = (args) => ended(args[0]);
    answers.GetUnifiedProgress = () => ({ isComplete: true, totalElements: 2, successful: 2 });
    await startImport();
    expect(called('Start')[0][1]).toMatchObject({ rights: false, verify: false });
    expect(getState().ntfs.resume).toBeNull();
    expect(called('GetNtfsRightsProgress')).toEqual([]);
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

describe('the rights poll', () => {
  it('follows the application to its end, then forgets the resume state and lists the failures', async () => {
    vi.useFakeTimers();
    const script = [
      prog({ scanning: true, inProgress: true }),
      prog({ totalFolders: 10, processedFolders: 4, inProgress: true }),
      prog({ totalFolders: 10, processedFolders: 10, completed: true, failedRequests: 2 }),
    ];
    answers.GetNtfsRightsProgress = () => script.shift() ?? prog({});
    answers.GetNtfsRightsFailures = () => [{ kind: 'request', folder: 'C:\\P\\A', principal: 'ACME\\j', sid: 'S-1', targetID: '101', answer: 'API returned status 403: no' }];
    setNtfs({ copyRights: true, requested: true, resume: { providerID: 1, localPaths: ['C:\\P'], copyNtfsRights: true, preserveInheritance: true, includeDenyPermissions: true, scanBeforeCopy: true } });
    startRightsPoll();
    await vi.advanceTimersByTimeAsync(10);
    expect(getState().ntfs.requested).toBe(false);
    await vi.advanceTimersByTimeAsync(2000);
    const n = getState().ntfs;
    expect(n.progress?.completed).toBe(true);
    expect(n.resume).toBeNull();
    expect(n.failures).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(5000);
    expect(called('GetNtfsRightsProgress')).toHaveLength(3);
  });

  it('lists the folders a Deny rule limited even when nothing failed', async () => {
    vi.useFakeTimers();
    answers.GetNtfsRightsProgress = () => prog({ totalFolders: 3, processedFolders: 3, completed: true, limitedFolders: 1 });
    answers.GetNtfsRightsFailures = () => [{ kind: 'limited', folder: 'C:\\P\\RH', principal: 'ACME\\j', sid: 'S-1', targetID: '101', answer: 'no rights: reading is denied on the file server' }];
    startRightsPoll();
    await vi.advanceTimersByTimeAsync(10);
    const n = getState().ntfs;
    expect(n.progress?.limitedFolders).toBe(1);
    expect(n.failures.map((f) => f.folder)).toEqual(['C:\\P\\RH']);
  });

  it('stops on an idle answer and keeps the request', async () => {
    vi.useFakeTimers();
    answers.GetNtfsRightsProgress = () => prog({});
    setNtfs({ requested: true });
    startRightsPoll();
    await vi.advanceTimersByTimeAsync(3000);
    expect(called('GetNtfsRightsProgress')).toHaveLength(1);
    expect(getState().ntfs.requested).toBe(true);
  });
});

describe('rights after a resumed copy', () => {
  it('follows the application the program began instead of starting a second one', async () => {
    vi.useFakeTimers();
    setNtfs({ copyRights: true });
    let n = 0;
    answers.GetNtfsRightsProgress = () => (++n >= 2 ? prog({ scanning: true, inProgress: true }) : prog({}));
    const done = rightsAfterResume(true, prog({}));
    await vi.advanceTimersByTimeAsync(1000);
    await done;
    expect(called('StartNtfsRightsApplication')).toEqual([]);
  });

  it('starts the application when the program began none', async () => {
    vi.useFakeTimers();
    setNtfs({ copyRights: true, resume: { providerID: 1, localPaths: ['C:\\P'], destinationFolderID: '77', copyNtfsRights: true, preserveInheritance: true, includeDenyPermissions: true, scanBeforeCopy: true } });
    answers.GetNtfsRightsProgress = () => prog({});
    const done = rightsAfterResume(true, prog({}));
    await vi.advanceTimersByTimeAsync(5000);
    await done;
    expect(called('ConfigureArvelloRemote')[0]).toEqual(['ConfigureArvelloRemote', 'https://acme.ozmir.com', '77']);
    expect(called('StartNtfsRightsApplication')[0]).toEqual([
      'StartNtfsRightsApplication',
      ['C:\\Partages\\Projets'],
      'arvello',
      { copyNtfsRights: true, preserveInheritance: true, includeDenyPermissions: true, scanBeforeCopy: true },
    ]);
  });
});

describe('restoreNtfsImport', () => {
  const stored = {
    providerID: 1,
    localPaths: ['C:\\Partages\\Projets', 'D:\\Compta'],
    destinationFolderID: '21',
    copyNtfsRights: true,
    preserveInheritance: true,
    includeDenyPermissions: false,
    scanBeforeCopy: true,
    stage: 'rights',
  };
  const fresh = () =>
    setState({ provider: '', providerId: null, sourceIds: [], destIds: [], step: 1, ntfs: emptyNtfs(), host: '' });

  it('lands on step 4 with the resume dialog and the stored choice', async () => {
    fresh();
    answers.GetNtfsResumeState = () => stored;
    answers.IsCurrentUserAdmin = () => true;
    answers.GetUnifiedProgress = () => ({ isComplete: true, totalElements: 9, successful: 9 });
    const sc: StartupCheck = { step: 2, platform: 'acme.ozmir.com' };
    expect(await restoreNtfsImport(sc)).toBe(true);
    const s = getState();
    expect([s.step, s.resumeOpen, s.provider, s.providerId, s.host, s.isAdmin]).toEqual([4, true, LOCAL_KEY, 1, 'acme.ozmir.com', true]);
    expect(s.sourceIds).toEqual(stored.localPaths);
    expect(s.sourceNames).toEqual(['Projets', 'Compta']);
    expect(s.ntfs.copyRights && s.ntfs.complete).toBe(true);
    expect(s.ntfs.options.includeDenyPermissions).toBe(false);
  });

  it('leaves a state whose provider differs from the start-up check alone', async () => {
    fresh();
    answers.GetNtfsResumeState = () => stored;
    const sc: StartupCheck = { step: 3, platform: 'acme.ozmir.com', providerID: 5, providerName: LOCAL_KEY, seenPending: 3 };
    expect(await restoreNtfsImport(sc)).toBe(false);
    expect([getState().step, getState().resumeOpen, getState().ntfs.copyRights]).toEqual([1, false, false]);
  });

  it('restores nothing when the state cannot be read', async () => {
    fresh();
    answers.GetNtfsResumeState = () => new Error('failed to read ntfs_resume_state.json');
    expect(await restoreNtfsImport({ step: 2, platform: 'acme.ozmir.com' })).toBe(false);
  });
});

// A retry counts the failures it sends again: the page says so rather than
// calling them folders, until an application of its own follows.
describe('what the rights progress counts', () => {
  it('is failures sent again during a retry, folders otherwise', async () => {
    await retryRightsFailures();
    expect(called('RetryNtfsRightsFailures')).toHaveLength(1);
    expect(getState().ntfs.retrying).toBe(true);
    stopRightsPoll();
    answers.GetNtfsRightsProgress = () => ({ totalFolders: 3, processedFolders: 1, inProgress: true, completed: false });
    await rightsAfterResume(true, null);
    expect(getState().ntfs.retrying).toBe(false);
    stopRightsPoll();
  });
});

