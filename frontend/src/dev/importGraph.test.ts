import { describe, expect, it } from 'vitest';
import { findCycles, importGraph, importsOf, resolveImport } from './importGraph';

describe('importsOf', () => {
  it.each([
    ["import { a } from './a';", ['./a']],
    ["import type { T } from '../types';", ['../types']],
    ['import React, { useState } from "react";', ['react']],
    ["import * as m from './m';", ['./m']],
    ["import {\n  a,\n  b,\n} from './multi';", ['./multi']],
    ["export { x } from './x';\nexport * from './y';\nexport type { Z } from './z';", ['./x', './y', './z']],
    ["import './styles.css';", ['./styles.css']],
    ["const m = await import('./lazy');\nvoid import(\"./other\").then(f);", ['./lazy', './other']],
    ["// import { gone } from './gone';\n/* not code */", []],
    ["export const from = 1;\nexport function f(from: string) { return from; }", []],
    ["const text = 'copied from \"./x\"';", []],
    ["el.import('./x'); imports('./y');", []],
  ])('%j', (source, expected) => {
    expect(importsOf(source)).toEqual(expected);
  });
});

describe('resolveImport', () => {
  const known = new Set(['App.tsx', 'api.ts', 'flows/shell.ts', 'flows/ui.ts', 'state/index.ts']);
  it.each([
    ['App.tsx', './flows/shell', 'flows/shell.ts'],
    ['flows/shell.ts', './ui', 'flows/ui.ts'],
    ['flows/shell.ts', '../api', 'api.ts'],
    ['flows/shell.ts', '../App.tsx', 'App.tsx'],
    ['flows/ui.ts', '../state', 'state/index.ts'],
    ['App.tsx', 'react', null],
    ['App.tsx', './styles.css', null],
    ['flows/ui.ts', './missing', null],
  ])('%s imports %s', (from, spec, expected) => {
    expect(resolveImport(from, spec, known)).toBe(expected);
  });
});

describe('findCycles', () => {
  const g = (edges: Record<string, string[]>) => new Map(Object.entries(edges));
  it.each([
    ['no cycle', { 'a.ts': ['b.ts'], 'b.ts': ['c.ts'], 'c.ts': [] }, []],
    ['two modules', { 'a.ts': ['b.ts'], 'b.ts': ['a.ts'] }, [['a.ts', 'b.ts', 'a.ts']]],
    ['three modules', { 'c.ts': ['a.ts'], 'a.ts': ['b.ts'], 'b.ts': ['c.ts'] }, [['a.ts', 'b.ts', 'c.ts', 'a.ts']]],
    ['itself', { 'a.ts': ['a.ts'] }, [['a.ts', 'a.ts']]],
    [
      'two apart',
      { 'a.ts': ['b.ts'], 'b.ts': ['a.ts'], 'c.ts': ['d.ts', 'a.ts'], 'd.ts': ['c.ts'] },
      [
        ['a.ts', 'b.ts', 'a.ts'],
        ['c.ts', 'd.ts', 'c.ts'],
      ],
    ],
    ['diamond', { 'a.ts': ['b.ts', 'c.ts'], 'b.ts': ['d.ts'], 'c.ts': ['d.ts'], 'd.ts': [] }, []],
    ['a tangle is reported once', { 'a.ts': ['b.ts', 'c.ts'], 'b.ts': ['a.ts', 'c.ts'], 'c.ts': ['a.ts'] }, [['a.ts', 'b.ts', 'a.ts']]],
  ])('%s', (_name, edges, expected) => {
    expect(findCycles(g(edges))).toEqual(expected);
  });
});

describe('the page', () => {
  it('has no import cycle', () => {
    const files = import.meta.glob<string>('/src/**/*.{ts,tsx}', { query: '?raw', import: 'default', eager: true });
    const sources = new Map(Object.entries(files).map(([path, text]) => [path.replace(/^\/src\//, ''), text]));
    const graph = importGraph(sources);
    // The walk must see the page's modules and their imports, or it proves nothing.
    expect(graph.get('App.tsx')).toContain('flows/shell.ts');
    expect(findCycles(graph).map((c) => c.join(' -> '))).toEqual([]);
  });
});
