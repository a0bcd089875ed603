// @vitest-environment happy-dom
// Which views render when the store changes: a progress poll renders the
// import step and nothing else, and every dialog follows the language on its own.
import { act, type ComponentType } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, type Transport } from './bridge';
import { getState, setState, type AppState } from './state/store';
import { setLang } from './state/i18n';
import { startProgressPoll, stopProgressPoll } from './flows/progressPolls';
import { App } from './App';
import { AlertDialog, CapacityDialog, CleanupDialog, ConfirmDialog, FailedFilesDialog, ResumeDialog } from './screens/Dialogs';
import { CheckDialog } from './screens/CheckDialog';
import { ChosenFoldersDialog } from './screens/ChosenFoldersDialog';
import { SharePointPicker } from './screens/SharePointPicker';
import { SourceTreeDialog } from './screens/SourceTreeDialog';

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
];

let successful = 0;
const calls: string[] = [];
const answers: Record<string, () => unknown> = {
  'App.MaybeStartAutoUpdate': () => false,
  'Auth.QuickStart': () => ({ step: 1 }),
  'Rclone.ExternalProviderMap': () => ({ 'Google Drive': 'gdrive' }),
  'Rclone.IsNTFSSupported': () => false,
  'Rclone.GetUnifiedProgress': () => ({ phase: 'transferring', totalElements: 100, successful: (successful += 5) }),
};
const transport: Transport = {
  async call(object, method) {
    const name = `${object}.${method}`;
    calls.push(name);
    const answer = answers[name];
    if (!answer) throw new Error(`not answered here: ${name}`);
    return answer();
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
