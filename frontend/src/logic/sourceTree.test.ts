import { describe, expect, it } from 'vitest';
import type { RcloneItem } from '../types';
import {
  confirmChoice,
  emptyTree,
  isChecked,
  isSelectAll,
  searchVisible,
  toggleNode,
  toggleSelectAll,
  withChildren,
  withRoots,
  type TreeState,
} from './sourceTree';

const dir = (path: string): RcloneItem => ({ Name: path.split('/').pop()!, Path: path, Size: 0, IsDir: true });

// Projets/{2023,2024/{Q1,Q2}}, Équipe, Archives
function tree(): TreeState {
  let t = withRoots(emptyTree(), [dir('Projets'), dir('Équipe'), dir('Archives')]);
  t = withChildren(t, 'Projets', [dir('Projets/2023'), dir('Projets/2024')]);
  t = withChildren(t, 'Projets/2024', [dir('Projets/2024/Q1'), dir('Projets/2024/Q2')]);
  return t;
}

describe('loading', () => {
  it('keeps the may-have-more mark only for folders with children', () => {
    const t = withChildren(tree(), 'Archives', []);
    expect(t.nodes['Archives'].mayHaveMore).toBe(false);
    expect(t.nodes['Projets'].mayHaveMore).toBe(true);
    expect(t.nodes['Équipe'].mayHaveMore).toBe(true);
  });

  it('ticks children that appear below a ticked folder', () => {
    let t = withRoots(emptyTree(), [dir('A')]);
    t = toggleNode(t, 'A');
    t = withChildren(t, 'A', [dir('A/x')]);
    expect(t.chosen).toContain('A/x');
  });
});

describe('checking and unchecking', () => {
  it('checking a folder checks its loaded descendants', () => {
    const t = toggleNode(tree(), 'Projets');
    expect(new Set(t.chosen)).toEqual(
      new Set(['Projets', 'Projets/2023', 'Projets/2024', 'Projets/2024/Q1', 'Projets/2024/Q2']),
    );
    expect(confirmChoice(t)).toEqual({ ids: ['Projets'], names: ['Projets'] });
  });

  it('unchecking a child replaces the chosen parent by its other children', () => {
    const t = toggleNode(toggleNode(tree(), 'Projets'), 'Projets/2023');
    expect(confirmChoice(t).ids).toEqual(['Projets/2024']);
    expect(isChecked(t, 'Projets/2023')).toBe(false);
  });

  it('unchecking a grandchild replaces every chosen ancestor', () => {
    const t = toggleNode(toggleNode(tree(), 'Projets'), 'Projets/2024/Q1');
    expect(new Set(confirmChoice(t).ids)).toEqual(new Set(['Projets/2023', 'Projets/2024/Q2']));
  });

  it('unchecking below the whole drive keeps every other folder', () => {
    let t = toggleSelectAll(tree());
    expect(isChecked(t, 'Projets/2024/Q2')).toBe(true);
    t = toggleNode(t, 'Projets/2024');
    expect(isSelectAll(t)).toBe(false);
    expect(new Set(confirmChoice(t).ids)).toEqual(new Set(['Projets/2023', 'Équipe', 'Archives']));
  });
});

describe('select all', () => {
  it('chooses the whole drive and returns the top-level names', () => {
    const t = toggleSelectAll(tree());
    expect(t.chosen).toEqual(['']);
    expect(confirmChoice(t)).toEqual({ ids: [''], names: ['Projets', 'Équipe', 'Archives'] });
    expect(toggleSelectAll(t).chosen).toEqual([]);
  });

  it('is ticked when every top-level folder is chosen by hand', () => {
    let t = tree();
    for (const id of ['Projets', 'Équipe', 'Archives']) t = toggleNode(t, id);
    expect(isSelectAll(t)).toBe(true);
    expect(confirmChoice(t).ids).toEqual(['']);
  });

  it('is not ticked for an empty tree', () => {
    expect(isSelectAll(emptyTree())).toBe(false);
    expect(confirmChoice(emptyTree()).ids).toEqual([]);
  });
});

describe('search', () => {
  it.each([
    ['', null],
    ['equipe', ['Équipe']],
    ['ÉQUIPE', ['Équipe']],
    ['q2', ['Projets', 'Projets/2024', 'Projets/2024/Q2']],
    ['zzz', []],
  ])('%j', (query, expected) => {
    const v = searchVisible(tree(), query);
    expect(v === null ? null : [...v].sort()).toEqual(expected === null ? null : [...expected].sort());
  });
});
