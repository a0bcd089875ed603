// @vitest-environment happy-dom
// Which views render when the store changes: a progress poll renders the
// import step and nothing else, and every dialog follows the language on its own.
import { act, type ComponentType } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, type Transport } from './bridge';
import { emptyNtfs, getState, setState, type AppState } from './state/store';
import { setLang } from './state/i18n';
import { startProgressPoll, stopProgressPoll } from './flows/progressPolls';
import { App } from './App';
import { AlertDialog, CapacityDialog, CleanupDialog, ConfirmDialog, FailedFilesDialog, ResumeDialog } from './screens/Dialogs';
import { CheckDialog } from './screens/CheckDialog';
import { ChosenFoldersDialog } from './screens/ChosenFoldersDialog';
import { SharePointPicker } from './screens/SharePointPicker';
import { SourceTreeDialog } from './screens/SourceTreeDialog';
import { NtfsDialog } from './screens/NtfsDialog';
import { FoldersStep } from './screens/FoldersStep';
import { LOCAL_KEY } from './logic/misc';
import { emptyProgress as emptyProgressForTest } from './logic/progress';
import { ImportStep as ImportStepView } from './screens/ImportStep';

// Every exported view of these modules counts its renders under its name.
const counter = vi.hoisted(() => {
  const renders: Record<string, number> = {};
  const counted = <M extends Record<string, unknown>>(mod: M): M => {
    const out: Record<string, unknown> = { ...mod };
    for (const [name, value] of Object.entries(mod)) {
      if (typeof value !== 'function' || !/^[A-Z]/.test(name)) continue;
      const View = value as (props: object) => unknown;
      out[name] = (props: object) => {
        renders[name] = (renders[name] ?? 0) + 1;
        return View(props);
      };
    }
    return out as M;
  };
  return { renders, counted };
});
vi.mock('./screens/Dialogs', async (original) => counter.counted(await original()));
vi.mock('./screens/CheckDialog', async (original) => counter.counted(await original()));
vi.mock('./screens/ChosenFoldersDialog', async (original) => counter.counted(await original()));
vi.mock('./screens/DestinationDialog', async (original) => counter.counted(await original()));
vi.mock('./screens/SharePointPicker', async (original) => counter.counted(await original()));
vi.mock('./screens/SourceTreeDialog', async (original) => counter.counted(await original()));
vi.mock('./screens/Header', async (original) => counter.counted(await original()));
vi.mock('./screens/ImportStep', async (original) => counter.counted(await original()));
vi.mock('./screens/NtfsDialog', async (original) => counter.counted(await original()));

const DIALOGS = [
  'ConfirmDialog',
  'CapacityDialog',
  'FailedFilesDialog',
  'ResumeDialog',
  'AlertDialog',
  'CleanupDialog',
  'CheckDialog',
  'ChosenFoldersDialog',
  'DestinationDialog',
  'SharePointPicker',
  'SourceTreeDialog',
  'NtfsDialog',
];

let successful = 0;
const calls: string[] = [];
const answers: Record<string, (...args: unknown[]) => unknown> = {
  'App.MaybeStartAutoUpdate': () => false,
  'Auth.QuickStart': () => ({ step: 1 }),
  'Rclone.ExternalProviderMap': () => ({ 'Google Drive': 'gdrive' }),
  'Rclone.IsNTFSSupported': () => false,
  'Rclone.GetUnifiedProgress': () => ({ phase: 'transferring', totalElements: 100, successful: (successful += 5) }),
};
const transport: Transport = {
  async call(object, method, args) {
    const name = `${object}.${method}`;
    calls.push(name);
    const answer = answers[name];
    if (!answer) throw new Error(`not answered here: ${name}`);
    return answer(...args);
  },
  subscribe: () => () => undefined,
};

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
let root: Root;
let host: HTMLElement;

beforeAll(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  setTransport(transport);
});
afterAll(() => setTransport(null));
beforeEach(() => {
  host = document.createElement('div');
  document.body.replaceChildren(host);
  root = createRoot(host);
  return () => act(() => root.unmount());
});

describe('a progress poll', () => {
  it('renders the import step and leaves the header and every dialog alone', async () => {
    await act(async () => {
      root.render(<App />);
      for (let i = 0; i < 100 && !getState().ready; i++) await sleep(10);
    });
    expect(getState().ready).toBe(true);
    // An import under way, with every dialog mounted (closed).
    await act(async () => {
      setState({ step: 4, inProgress: true, providerId: 7, provider: 'Google Drive', destMounted: true });
    });
    for (const k of Object.keys(counter.renders)) delete counter.renders[k];
    calls.length = 0;

    await act(async () => {
      startProgressPoll();
      await sleep(1150);
      stopProgressPoll();
    });

    expect(calls.filter((c) => c === 'Rclone.GetUnifiedProgress').length).toBeGreaterThanOrEqual(2);
    expect(getState().progress.successful).toBeGreaterThanOrEqual(10);
    expect(counter.renders.ImportStep ?? 0).toBeGreaterThanOrEqual(2);
    const others = Object.fromEntries([...DIALOGS, 'Header'].map((name) => [name, counter.renders[name] ?? 0]));
    expect(others).toEqual(Object.fromEntries([...DIALOGS, 'Header'].map((name) => [name, 0])));
  });
});

describe('a language switch', () => {
  const drive = { driveId: 'd1', siteName: 'Ventes', driveName: 'Documents' };
  const open: [string, ComponentType, Partial<AppState>][] = [
    ['ConfirmDialog', ConfirmDialog, { confirmOpen: true }],
    ['CapacityDialog', CapacityDialog, { capacityMessage: 'quota' }],
    ['FailedFilesDialog', FailedFilesDialog, { failedOpen: true }],
    ['ResumeDialog', ResumeDialog, { resumeOpen: true, pendingCount: 3 }],
    ['AlertDialog', AlertDialog, { alerts: ['boom'] }],
    ['CleanupDialog', CleanupDialog, { cleanup: { open: true, busy: false, ok: false, text: 'x' } }],
    ['CheckDialog', CheckDialog, { check: { running: false, open: true, issues: [], error: '', ok: true, scanned: {} } }],
    ['ChosenFoldersDialog', ChosenFoldersDialog, { foldersListOpen: true }],
    ['SharePointPicker', SharePointPicker, { spPicker: { open: true, loading: false, drives: [drive], choice: 'd1' } }],
    ['SourceTreeDialog', SourceTreeDialog, { treeOpen: true }],
    ['NtfsDialog', NtfsDialog, { ntfs: { ...emptyNtfs(), dialogOpen: true, copyRights: true } }],
  ];
  it.each(open)('reaches an open %s rendered on its own', async (_name, View, patch) => {
    await act(async () => {
      setLang('fr');
      setState(patch);
      root.render(<View />);
    });
    const french = host.textContent;
    await act(async () => setLang('en'));
    expect(host.textContent).not.toBe(french);
    await act(async () => setLang('fr'));
    expect(host.textContent).toBe(french);
  });
});

describe('the destination panel of a local import', () => {
  const local: Partial<AppState> = {
    step: 3,
    panel: 'dest',
    provider: LOCAL_KEY,
    providerKind: 'local',
    ntfsSupported: true,
    sourceIds: ['C:\\Partages\\Projets'],
    sourceNames: ['Projets'],
    destIds: ['11/21'],
    destNames: ['Clients'],
  };
  const button = (name: string) =>
    [...host.querySelectorAll('button')].find((b) => b.textContent?.trim() === name) as HTMLButtonElement;

  it.each([
    [false, true, 'Ozmir administrator rights are required'],
    [true, false, undefined],
  ])('an administrator %s: the advanced settings are disabled %s', async (isAdmin, disabled, title) => {
    await act(async () => {
      setLang('en');
      setState({ ...local, isAdmin, ntfs: emptyNtfs() });
      root.render(<FoldersStep />);
    });
    const b = button('Advanced settings');
    expect(b.disabled).toBe(disabled);
    expect(b.getAttribute('title') ?? undefined).toBe(title);
  });

  it.each([
    [false, true],
    [true, false],
  ])('a mapping complete=%s leaves the import disabled=%s', async (complete, disabled) => {
    await act(async () => {
      setLang('en');
      setState({ ...local, isAdmin: true, ntfs: { ...emptyNtfs(), copyRights: true, complete } });
      root.render(<FoldersStep />);
    });
    expect(button('Import').disabled).toBe(disabled);
    expect(button('Check names').disabled).toBe(disabled);
    expect(host.textContent?.includes('Complete the user mapping first')).toBe(disabled);
  });
});

describe('the mapping list', () => {
  const guest = { principal: 'Invité', sid: '', type: 'user', count: 2 };
  const jean = { principal: 'ACME\\jean', sid: 'S-1-5-21-9-1104', type: 'user', count: 5 };
  const jeanUser = { id: '101', login: 'jdupont', name: 'Jean Dupont', email: '', type: 'user' };
  const result = {
    matches: [
      { principal: jean, status: 'exact' as const, match: jeanUser },
      { principal: guest, status: 'missing' as const },
    ],
    allUsers: [jeanUser],
  };
  const open = { ...emptyNtfs(), dialogOpen: true, view: 'results' as const, copyRights: true, stage: 'complete' as const, result };

  it('saves an ignored account with an empty target and shows it ignored when opened again', async () => {
    let saved: unknown = [];
    answers['Rclone.LoadNtfsUserMapping'] = () => saved;
    answers['Rclone.SaveNtfsUserMapping'] = (list) => {
      saved = list;
      return null;
    };
    await act(async () => {
      setLang('en');
      setState({ ntfsSupported: true, provider: LOCAL_KEY, ntfs: open });
      root.render(<NtfsDialog />);
    });
    const row = () => host.querySelector('li[aria-label="Invité"]') as HTMLElement;
    await vi.waitFor(() => expect(row()).not.toBeNull());
    expect(getState().ntfs.complete).toBe(false);
    await act(async () => (row().querySelector('input[type="checkbox"]') as HTMLInputElement).click());
    expect(getState().ntfs.complete).toBe(true);
    await act(async () => sleep(650));
    expect(saved).toEqual([
      { principal: jean, targetUserID: '101' },
      { principal: guest, targetUserID: '' },
    ]);

    await act(async () => root.unmount());
    root = createRoot(host);
    await act(async () => {
      setState({ ntfs: { ...open, complete: false } });
      root.render(<NtfsDialog />);
    });
    await vi.waitFor(() => expect(row()).not.toBeNull());
    expect((row().querySelector('input[type="checkbox"]') as HTMLInputElement).checked).toBe(true);
    expect(row().textContent).toContain('Ignored');
    expect(getState().ntfs.complete).toBe(true);
  });
});

describe('step 4 of an import with rights', () => {
  const copied = { ...emptyProgressForTest(), isComplete: true, totalElements: 10, totalFiles: 8, successful: 10 };
  const rights = (over: object) => ({ totalFolders: 0, processedFolders: 0, inProgress: false, completed: false, scanning: false, ...over });
  it.each([
    ['rights still to come', copied, null, 'Applying permissions', 'Permissions are being applied to the imported folders.', 0],
    ['rights scanning', copied, rights({ scanning: true, inProgress: true }), 'Applying permissions', 'Reading permissions…', 0],
    ['rights scanning, folders counted', copied, rights({ scanning: true, inProgress: true, scannedFolders: 400 }), 'Applying permissions', 'Reading permissions… 400 folders read', 0],
    ['rights running', copied, rights({ totalFolders: 8, processedFolders: 2, inProgress: true }), 'Applying permissions', '2 of 8 folders processed', 25],
    ['rights done with failures', copied, rights({ totalFolders: 8, processedFolders: 8, completed: true, failedRequests: 2, skippedDenyRules: 1 }), 'Folders and permissions imported', '2 permission(s) refused or not set by Ozmir', 100],
    ['copy interrupted, rights not run', { ...copied, successful: 9, failed: 1, hasErrors: true }, rights({}), 'Import interrupted', 'Continue applying permissions', 90],
  ])('%s', async (_name, progress, rightsProgress, heading, text, bar) => {
    await act(async () => {
      setLang('en');
      setState({
        step: 4,
        provider: LOCAL_KEY,
        ntfsSupported: true,
        inProgress: false,
        resetting: false,
        resumeOpen: false,
        cataloguing: false,
        copyFailed: false,
        progress,
        ntfs: { ...emptyNtfs(), copyRights: true, complete: true, progress: rightsProgress },
      });
      root.render(<ImportStepView />);
    });
    expect(host.querySelector('h1')?.textContent).toBe(heading);
    expect(host.textContent).toContain(text);
    expect(host.querySelector('[role="progressbar"]')?.getAttribute('aria-valuenow')).toBe(String(bar));
    const newImport = [...host.querySelectorAll('button')].find((b) => b.textContent === 'Start a new import');
    expect(newImport?.disabled).toBe(heading === 'Applying permissions');
  });

  it.each([
    ['the scan before the copy has counted folders', 400, 'Reading permissions… 400 folders read'],
    ['no scan counted yet', 0, 'Starting import...'],
  ])('before the first file: %s', async (_name, scanned, text) => {
    await act(async () => {
      setLang('en');
      setState({
        step: 4,
        provider: LOCAL_KEY,
        ntfsSupported: true,
        inProgress: true,
        started: true,
        resetting: false,
        resumeOpen: false,
        cataloguing: false,
        copyFailed: false,
        progress: { ...emptyProgressForTest(), totalElements: 10, totalFiles: 8 },
        ntfs: { ...emptyNtfs(), copyRights: true, complete: true, scannedBeforeCopy: scanned },
      });
      root.render(<ImportStepView />);
    });
    expect(host.querySelector('.progress-line')?.textContent?.trim()).toBe(text);
  });

  const limited = (folder: string, principal: string, answer: string) => ({ kind: 'limited', folder, principal, sid: 'S-1', targetID: '101', answer });
  const limitedList = [
    limited('C:\\P\\RH', 'ACME\\jean', 'no rights: reading is denied on the file server'),
    limited('C:\\P\\Paie', 'ACME\\compta', 'read-only: writing is denied on the file server'),
    limited('C:\\P\\Direction', 'ACME\\marie', 'without managing: changing permissions is denied on the file server'),
    limited('C:\\P\\Autre', 'ACME\\paul', 'partly: something new'),
  ];
  const refused = { kind: 'request', folder: 'C:\\P\\Clients', principal: 'ACME\\marie', sid: 'S-2', targetID: '102', answer: 'API returned status 500: boom' };
  it.each([
    ['only limited folders: nothing to retry', {}, limitedList, false, []],
    ['beside a refused request: only that one is retried', { failedRequests: 1 }, [limitedList[0], refused, ...limitedList.slice(1)], true, ['C:\\P\\Clients']],
  ])('names in French the folders a Deny rule limited, %s', async (_name, counts, failures, retry, failed) => {
    await act(async () => {
      setLang('fr');
      setState({
        step: 4,
        provider: LOCAL_KEY,
        ntfsSupported: true,
        inProgress: false,
        resetting: false,
        resumeOpen: false,
        cataloguing: false,
        copyFailed: false,
        progress: copied,
        ntfs: { ...emptyNtfs(), copyRights: true, complete: true, failures, progress: rights({ totalFolders: 8, processedFolders: 8, completed: true, limitedFolders: 4, skippedDenyRules: 4, ...counts }) },
      });
      root.render(<ImportStepView />);
    });
    expect(host.textContent).toContain('4 dossier(s) où une règle de refus du serveur de fichiers a restreint les droits d’un compte');
    const rows = (list: Element | null | undefined) =>
      [...(list?.querySelectorAll('li') ?? [])].map((li) => [...li.querySelectorAll('div > div')].map((d) => d.textContent));
    expect(rows(host.querySelector('ul[aria-label="Dossiers aux droits restreints"]'))).toEqual([
      ['C:\\P\\RH', 'ACME\\jean', 'Aucun droit : la lecture est refusée sur le serveur de fichiers'],
      ['C:\\P\\Paie', 'ACME\\compta', 'Lecture seule : l’écriture est refusée sur le serveur de fichiers'],
      ['C:\\P\\Direction', 'ACME\\marie', 'Sans gestion : la modification des permissions est refusée sur le serveur de fichiers'],
      ['C:\\P\\Autre', 'ACME\\paul', 'partly: something new'],
    ]);
    const failedList = [...host.querySelectorAll('details')].find((d) => d.querySelector('summary')?.textContent === 'Voir les échecs');
    expect(rows(failedList).map((r) => r[0])).toEqual(failed);
    const buttons = [...host.querySelectorAll('button')].map((b) => b.textContent);
    expect(buttons.includes('Réessayer les permissions en échec')).toBe(retry);
  });
});
