import { describe, expect, it } from 'vitest';
import type { RcloneItem } from '../types';
import {
  confirmedDestination,
  canChoose,
  forgetChildren,
  fromItems,
  hasLoadedChildren,
  loadWithRetries,
  mergeFolders,
  retryDelays,
  rowsAt,
  toggleChoice,
} from './destBrowser';

const item = (Name: string, Path: string): RcloneItem => ({ Name, Path, Size: 0, IsDir: true });

function scripted(answers: (RcloneItem[] | null | Error)[]) {
  const calls: number[] = [];
  const waits: number[] = [];
  let i = 0;
  const list = async () => {
    calls.push(i);
    const a = answers[Math.min(i++, answers.length - 1)];
    if (a instanceof Error) throw a;
    return a;
  };
  const sleep = async (ms: number) => {
    waits.push(ms);
  };
  return { list, sleep, calls, waits };
}

describe('loadWithRetries', () => {
  it('waits 150, 300, 600, 1200, 2400 ms, then takes one last answer', async () => {
    const s = scripted([[], null, new Error('boom'), [], [], [item('Late', '9')]]);
    const out = await loadWithRetries(s.list, s.sleep, 5);
    expect(s.waits).toEqual([150, 300, 600, 1200, 2400]);
    expect(s.calls).toHaveLength(6);
    expect(out.map((f) => f.Name)).toEqual(['Late']);
  });

  it('stops at the first non-empty answer', async () => {
    const s = scripted([new Error('x'), [item('A', '1')]]);
    const out = await loadWithRetries(s.list, s.sleep, 5);
    expect(s.waits).toEqual([150]);
    expect(out).toHaveLength(1);
  });

  it('gives an empty list when the last call fails too', async () => {
    const s = scripted([new Error('down')]);
    expect(await loadWithRetries(s.list, s.sleep, 1)).toEqual([]);
    expect(s.waits).toEqual([150]);
    expect(s.calls).toHaveLength(2);
  });

  it('retryDelays doubles from 150 ms', () => {
    expect(retryDelays(5)).toEqual([150, 300, 600, 1200, 2400]);
  });
});

describe('levels', () => {
  const c = new Intl.Collator('fr-FR');
  const roots = fromItems([item('Zeta', '1'), item('Alpha', '2'), item('Docs', '1/10'), item('Old', '1/11')], '');

  it('shows the roots sorted at the top and the children inside', () => {
    expect(rowsAt(roots, '', c).map((r) => r.name)).toEqual(['Alpha', 'Zeta']);
    expect(rowsAt(roots, '1', c).map((r) => r.path)).toEqual(['1/10', '1/11']);
    expect(rowsAt(roots, '2', c)).toEqual([]);
  });

  it('shows distinct first elements when only deeper folders are known', () => {
    const deep = fromItems([item('Docs', '1/10'), item('Old', '1/11')], '');
    expect(rowsAt(deep, '', c).map((r) => r.path)).toEqual(['1']);
  });

  it('prefixes loaded children and forgets them on refresh', () => {
    const withKids = mergeFolders(roots, fromItems([item('Sub', '30')], '1/10'));
    expect(hasLoadedChildren(withKids, '1/10')).toBe(true);
    expect(rowsAt(withKids, '1/10', c).map((r) => r.path)).toEqual(['1/10/30']);
    expect(hasLoadedChildren(forgetChildren(withKids, '1/10'), '1/10')).toBe(false);
  });
});

describe('choice', () => {
  const list = fromItems([item('Root', '0'), item('Docs', '5'), item('Team', '5/6')], '');

  it('never allows the folder id 0 nor a second folder', () => {
    expect(canChoose('0', [])).toBe(false);
    expect(toggleChoice('0', [])).toEqual([]);
    const one = toggleChoice('5', []);
    expect(one).toEqual(['5']);
    expect(canChoose('5/6', one)).toBe(false);
    expect(toggleChoice('5/6', one)).toEqual(['5']);
    expect(toggleChoice('5', one)).toEqual([]);
  });

  it('confirms one folder with its name, never 0', () => {
    expect(confirmedDestination(['5/6'], list)).toEqual({ ids: ['5/6'], names: ['Team'] });
    expect(confirmedDestination(['0'], list)).toEqual({ ids: [], names: [] });
  });
});
