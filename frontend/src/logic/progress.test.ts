import { describe, expect, it } from 'vitest';
import {
  easedCount,
  emptyProgress,
  finalizingPercent,
  hasStarted,
  importViews,
  mergeProgress,
  replaceProgress,
  seedFromStats,
  statsOf,
  type ImportContext,
  type Progress,
} from './progress';

const rec = (over: Partial<Progress>): Progress => ({ ...emptyProgress(), ...over });

describe('mergeProgress', () => {
  it('fills missing texts and marks errors when something failed', () => {
    const p = mergeProgress(emptyProgress(), { phase: 'transferring', failed: 2, hasErrors: false }, true);
    expect(p.currentFile).toBe('—');
    expect(p.transferRate).toBe('');
    expect(p.estimatedTime).toBe('');
    expect(p.hasErrors).toBe(true);
  });

  it('never lowers counters during an import but follows the answer afterwards', () => {
    const prev = rec({ successful: 50, progressPercent: 40, totalElements: 100 });
    const answer = { successful: 30, progressPercent: 20, totalElements: 100 };
    const during = mergeProgress(prev, answer, true);
    expect([during.successful, during.progressPercent]).toEqual([50, 40]);
    const after = mergeProgress(prev, answer, false);
    expect([after.successful, after.progressPercent]).toEqual([30, 20]);
  });

  it.each(['', '—', '-', undefined])('keeps a real current file when the new one is %j', (blank) => {
    const prev = rec({ currentFile: 'docs/a.pdf' });
    expect(mergeProgress(prev, { currentFile: blank }, true).currentFile).toBe('docs/a.pdf');
    expect(mergeProgress(prev, { currentFile: 'docs/b.pdf' }, true).currentFile).toBe('docs/b.pdf');
  });

  it('caps successful at the element total', () => {
    expect(mergeProgress(emptyProgress(), { successful: 12, totalElements: 10 }, true).successful).toBe(10);
    expect(mergeProgress(emptyProgress(), { successful: 12, totalElements: 0 }, true).successful).toBe(12);
  });

  it.each([
    [{ phase: 'preparing', totalFiles: 5, successful: 1 }, 'transferring'],
    [{ phase: 'preparing', totalFiles: 0, successful: 1 }, 'preparing'],
    [{ phase: 'preparing', totalFiles: 5, successful: 0 }, 'preparing'],
    [{ phase: 'completed', totalFiles: 5, successful: 5 }, 'completed'],
  ])('corrects the phase of %j', (answer, phase) => {
    expect(mergeProgress(emptyProgress(), answer, true).phase).toBe(phase);
    expect(replaceProgress(answer).phase).toBe(phase);
  });

  it('reads the retryable and not-imported counts, absent ones as 0', () => {
    const p = mergeProgress(emptyProgress(), { retryable: 2, notImported: 3 }, true);
    expect([p.retryable, p.notImported]).toEqual([2, 3]);
    // A retry brings the retryable count down while the import runs.
    const older = mergeProgress(p, { successful: 1 }, true);
    expect([older.retryable, older.notImported]).toEqual([0, 0]);
  });

  it('replaceProgress takes lower counters as they are', () => {
    expect(replaceProgress({ successful: 3 }).successful).toBe(3);
  });
});

describe('seedFromStats', () => {
  it('copies the totals and derives the percentage', () => {
    const p = seedFromStats(emptyProgress(), {
      totalFiles: 8,
      totalFolders: 2,
      totalElements: 10,
      successful: 6,
      failed: 1,
      createdFolders: 2,
      successRate: 60,
      retryable: 1,
      notImported: 4,
    });
    expect([p.totalElements, p.successful, p.failed, p.progressPercent, p.hasErrors]).toEqual([10, 6, 1, 70, true]);
    expect([p.retryable, p.notImported]).toEqual([1, 4]);
  });
});

describe('statsOf and finalizingPercent', () => {
  it.each([
    [rec({ totalElements: 10, totalFiles: 8, successful: 5 }), 10, 50],
    [rec({ totalElements: 0, totalFiles: 8, successful: 2 }), 8, 25],
    [rec({}), 0, 0],
  ])('total and success rate', (p, total, rate) => {
    expect(statsOf(p)).toEqual({ total, successRate: rate });
  });

  it.each([
    [rec({ totalElements: 10, successful: 9, failed: 1, progressPercent: 80 }), 100],
    [rec({ totalElements: 10, successful: 12, failed: 0, progressPercent: 50 }), 100],
    [rec({ totalElements: 200, successful: 199, failed: 0, progressPercent: 100 }), 100],
    [rec({ totalElements: 3, successful: 1, failed: 0, progressPercent: 90 }), 90],
  ])('finalizing percent of %#', (p, pct) => {
    expect(finalizingPercent(p)).toBe(pct);
  });
});

describe('importViews', () => {
  const ctx = (over: Partial<ImportContext>): ImportContext => ({
    step: 4,
    resetting: false,
    inProgress: false,
    cataloguing: false,
    started: false,
    resumeOpen: false,
    rightsBusy: false,
    ...over,
  });
  const on = (v: ReturnType<typeof importViews>) =>
    Object.entries(v)
      .filter(([, b]) => b)
      .map(([k]) => k);

  it.each([
    ['cataloguing', rec({}), ctx({ inProgress: true, cataloguing: true, started: true }), ['preparing']],
    ['not started yet', rec({}), ctx({ inProgress: true }), ['preparing']],
    ['started, no result yet', rec({ totalElements: 5 }), ctx({ inProgress: true, started: true }), ['starting']],
    [
      'all counted',
      rec({ totalElements: 5, successful: 4, failed: 1 }),
      ctx({ inProgress: true, started: true }),
      ['finalizing'],
    ],
    ['mid-way', rec({ totalElements: 5, successful: 2 }), ctx({ inProgress: true, started: true }), []],
    ['clean end', rec({ totalElements: 5, successful: 5, isComplete: true }), ctx({}), ['succeeded']],
    [
      'errors only',
      rec({ totalElements: 5, successful: 5, isComplete: true, hasErrors: true }),
      ctx({}),
      ['partlySucceeded'],
    ],
    ['failed files', rec({ totalElements: 5, successful: 3, failed: 2, isComplete: true }), ctx({}), ['partlySucceeded']],
    ['zero items', rec({ totalElements: 0, isComplete: true }), ctx({}), ['nothingImported']],
    ['resume dialog open', rec({}), ctx({ resumeOpen: true }), []],
    ['resetting', rec({ totalElements: 5, successful: 5, isComplete: true }), ctx({ resetting: true }), []],
    ['other step', rec({ totalElements: 5, successful: 5, isComplete: true }), ctx({ step: 3 }), []],
    ['rights pending', rec({ totalElements: 5, successful: 5, isComplete: true }), ctx({ rightsBusy: true }), ['succeeded']],
    [
      'files left unsent',
      rec({ totalElements: 821, successful: 24, remaining: 797, isComplete: true }),
      ctx({}),
      ['partlySucceeded', 'resumable'],
    ],
    [
      'copy call rejected with full counters',
      rec({ totalElements: 821, successful: 821, isComplete: true }),
      ctx({ copyFailed: true }),
      ['partlySucceeded', 'resumable'],
    ],
    [
      'retryable failures, which the program leaves incomplete',
      rec({ totalElements: 5, successful: 3, failed: 2, retryable: 2, remaining: 2, isComplete: false }),
      ctx({}),
      ['partlySucceeded', 'resumable'],
    ],
    [
      'retryable failures while the copy still runs',
      rec({ totalElements: 5, successful: 3, failed: 2, retryable: 2, remaining: 2, isComplete: false }),
      ctx({ inProgress: true, started: true }),
      ['finalizing'],
    ],
    [
      'links left out of a clean end',
      rec({ totalElements: 5, successful: 5, notImported: 2, isComplete: true }),
      ctx({}),
      ['succeeded'],
    ],
    [
      'failed files and nothing left',
      rec({ totalElements: 5, successful: 4, failed: 1, isComplete: true }),
      ctx({ copyFailed: false }),
      ['partlySucceeded'],
    ],
  ])('%s', (_name, p, c, expected) => {
    expect(on(importViews(p, c))).toEqual(expected);
  });
});

describe('hasStarted', () => {
  it.each([
    [rec({}), false],
    [rec({ currentFile: '-' }), false],
    [rec({ currentFile: 'a.txt' }), true],
    [rec({ failed: 1 }), true],
    [rec({ progressPercent: 1 }), true],
  ])('%#', (p, started) => {
    expect(hasStarted(p)).toBe(started);
  });
});

describe('easedCount', () => {
  it('eases out from start to target, rounding down', () => {
    expect(easedCount(0, 1000, 0)).toBe(0);
    expect(easedCount(0, 1000, 0.5)).toBe(875);
    expect(easedCount(0, 1000, 1)).toBe(1000);
    expect(easedCount(100, 200, 2)).toBe(200);
  });
});
