// @vitest-environment happy-dom
// The end of an import as the user reads it: done or interrupted, what was
// left out, why items failed, and the retry of the failures that may pass.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { setTransport } from '../bridge';
import { setLang } from '../state/i18n';
import { emptyNtfs, getState, setState } from '../state/store';
import { stopProgressPoll } from '../flows/progressPolls';
import { emptyProgress, type Progress } from '../logic/progress';
import type { FailedFile } from '../types';
import { ImportStep } from './ImportStep';
import { FailedFilesDialog } from './Dialogs';

const calls: unknown[][] = [];
let finalProgress: Partial<Progress> = {};
let finalFailed: FailedFile[] = [];

beforeAll(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  setTransport({
    call: async (_object, method, args) => {
      calls.push([method, ...args]);
      if (method === 'CheckArvelloRemainingCapacity') return { checked: false, isAdmin: false, allowed: true, sourceBytes: 0 };
      if (method === 'GetUnifiedProgress') return finalProgress;
      if (method === 'GetFailedFiles') return finalFailed;
      if (method === 'GetTransferStats') return null;
      if (method === 'Start') return { id: 1, running: false, outcome: 'complete', phase: 'copying', plan: args[0], providerId: 7 };
      return null;
    },
    subscribe: () => () => undefined,
  });
});
afterAll(() => setTransport(null));

let root: Root;
let host: HTMLElement;
beforeEach(() => {
  calls.length = 0;
  host = document.createElement('div');
  document.body.replaceChildren(host);
  root = createRoot(host);
  return () => {
    stopProgressPoll();
    act(() => root.unmount());
  };
});

const ended = (over: Partial<Progress>): Progress => ({
  ...emptyProgress(),
  phase: 'completed',
  isComplete: true,
  totalElements: 10,
  totalFiles: 8,
  successful: 10,
  ...over,
});
const interrupted = ended({ isComplete: false, successful: 8, failed: 2, hasErrors: true, retryable: 1, remaining: 1 });

const refusedName: FailedFile = {
  path: 'Projets/devis:final.pdf',
  name: 'devis:final.pdf',
  error: 'Failed to copy: [File] arvello: invalid name "devis:final.pdf": forbidden character ":"',
  errorCode: 'INVALID_NAME',
  retryable: false,
};
const unreachable: FailedFile = {
  path: 'Projets/plan.pdf',
  name: 'plan.pdf',
  error: 'Post "https://acme.ozmir.com/api/upload": context deadline exceeded',
  errorCode: 'TIMEOUT',
  retryable: true,
};

async function show(lang: 'en' | 'fr', progress: Progress, over: object = {}) {
  await act(async () => {
    setLang(lang);
    setState({
      step: 4,
      provider: 'Google Drive',
      providerId: 7,
      inProgress: false,
      started: false,
      resetting: false,
      resumeOpen: false,
      cataloguing: false,
      copyFailed: false,
      failedFiles: [],
      failedOpen: false,
      ntfs: emptyNtfs(),
      progress,
      ...over,
    });
    root.render(
      <>
        <ImportStep />
        <FailedFilesDialog />
      </>,
    );
  });
}

const heading = () => host.querySelector('h1')?.textContent;
const buttonNamed = (name: string) =>
  [...host.querySelectorAll('button')].find((b) => b.textContent?.trim() === name) as HTMLButtonElement | undefined;

describe('the heading of step 4', () => {
  it.each<[string, 'en' | 'fr', Progress, object, string]>([
    ['running', 'en', ended({ isComplete: false, successful: 4 }), { inProgress: true, started: true }, 'Import in progress'],
    ['done', 'en', ended({}), {}, 'Import complete'],
    ['done, in French', 'fr', ended({}), {}, 'Import terminé'],
    ['ended with failures that may pass', 'en', interrupted, {}, 'Import interrupted'],
  ])('%s', async (_name, lang, progress, over, text) => {
    await show(lang, progress, over);
    expect(heading()).toBe(text);
  });
});

describe('the items left out', () => {
  it.each<[string, 'en' | 'fr', Progress, string | null]>([
    ['one, after a clean import', 'en', ended({ notImported: 1 }), '1 item not imported: a link or special file'],
    ['several, after an interrupted one', 'fr', ended({ notImported: 1234, failed: 1, successful: 9 }), '1 234 éléments non importés : liens ou fichiers spéciaux'],
    ['none', 'en', ended({}), null],
  ])('%s', async (_name, lang, progress, line) => {
    await show(lang, progress);
    const shown = [...host.querySelectorAll('p')].map((p) => p.textContent?.replace(/\u202f|\u00a0/g, ' '));
    if (line) expect(shown).toContain(line);
    else expect(shown.some((p) => /link|lien/.test(p ?? ''))).toBe(false);
  });
});

describe('failures that may pass', () => {
  it('are retried from the end of the import by the resume, instead of "Continue"', async () => {
    finalProgress = ended({ successful: 9, failed: 1, hasErrors: true });
    finalFailed = [refusedName];
    await show('en', interrupted, { failedFiles: [refusedName, unreachable] });
    expect(buttonNamed('Continue')).toBeUndefined();
    await act(async () => buttonNamed('Retry the failed files')!.click());
    expect(calls).toContainEqual(['Start', expect.objectContaining({ mode: 'resume', providerId: 7 })]);
    // The retry ends as a resume does: the new answer in place, the import over.
    expect(getState().inProgress).toBe(false);
    expect(heading()).toBe('Import interrupted');
    expect(buttonNamed('Retry the failed files')).toBeUndefined();
  });

  it('leave "Continue" when files were never sent beside them', async () => {
    await show('en', { ...interrupted, remaining: 5 }, { failedFiles: [unreachable] });
    expect(buttonNamed('Continue')).toBeDefined();
    expect(buttonNamed('Retry the failed files')).toBeUndefined();
  });
});

describe('the failed-file details', () => {
  it('say why in the user language, keep rclone text aside, and retry what may pass', async () => {
    finalProgress = ended({});
    finalFailed = [];
    await show('fr', interrupted, { failedFiles: [refusedName, unreachable], failedOpen: true });
    const rows = [...host.querySelectorAll('li.issue')];
    expect(rows.map((r) => r.querySelector('.row-error')?.textContent)).toEqual([
      'Nom refusé par Ozmir : le caractère « : » est interdit',
      "Ozmir n'a pas pu être joint",
    ]);
    expect(rows[0].querySelector('.row-error')?.getAttribute('title')).toBe(refusedName.error);
    expect(rows[0].querySelector('details')?.textContent).toContain(refusedName.error);
    expect(rows.map((r) => r.textContent?.includes('Peut être réessayé'))).toEqual([false, true]);

    await act(async () => buttonNamed('Réessayer les fichiers en échec')!.click());
    expect(getState().failedOpen).toBe(false);
    expect(calls).toContainEqual(['Start', expect.objectContaining({ mode: 'resume', providerId: 7 })]);
  });

  it('offer no retry when every failure is final', async () => {
    await show('en', ended({ successful: 9, failed: 1, hasErrors: true }), { failedFiles: [refusedName], failedOpen: true });
    expect(buttonNamed('Retry the failed files')).toBeUndefined();
  });
});
