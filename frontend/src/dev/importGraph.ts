// The page's module graph, read from source text, so that a test can refuse
// import cycles: a module in a cycle may run before the module it needs has
// finished loading, and two modules that need each other are one topic.

/**
 * The specifiers a module imports: static imports and re-exports (type-only
 * ones included: they tie the two files together just the same), side-effect
 * imports and dynamic `import()` calls. Commented-out lines are not imports.
 */
export function importsOf(source: string): string[] {
  const found: string[] = [];
  const statement = /^[ \t]*(?:import|export)\s+(?:type\s+)?[\w$*\s{},]*?\s*from\s*['"]([^'"\n]+)['"]/gm;
  const sideEffect = /^[ \t]*import\s*['"]([^'"\n]+)['"]/gm;
  const dynamic = /(?<![\w$.])import\(\s*['"]([^'"\n]+)['"]\s*\)/g;
  for (const re of [statement, sideEffect, dynamic]) {
    for (const m of source.matchAll(re)) found.push(m[1]);
  }
  return found;
}

const EXTENSIONS = ['.ts', '.tsx', '/index.ts', '/index.tsx'];

function normalise(path: string): string {
  const out: string[] = [];
  for (const part of path.split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..') out.pop();
    else out.push(part);
  }
  return out.join('/');
}

/**
 * The module a relative specifier names among `known` (paths like
 * "flows/shell.ts"); null for packages, assets and anything not known.
 */
export function resolveImport(from: string, specifier: string, known: ReadonlySet<string>): string | null {
  if (!specifier.startsWith('./') && !specifier.startsWith('../')) return null;
  const dir = from.includes('/') ? from.slice(0, from.lastIndexOf('/')) : '';
  const base = normalise(`${dir}/${specifier}`);
  for (const candidate of [base, ...EXTENSIONS.map((e) => base + e)]) {
    if (known.has(candidate)) return candidate;
  }
  return null;
}

export type Graph = ReadonlyMap<string, readonly string[]>;

/** Builds the graph of the given modules (path -> source text). */
export function importGraph(sources: ReadonlyMap<string, string>): Map<string, string[]> {
  const known = new Set(sources.keys());
  const graph = new Map<string, string[]>();
  for (const [path, text] of sources) {
    const targets = importsOf(text)
      .map((s) => resolveImport(path, s, known))
      .filter((p): p is string => p !== null);
    graph.set(path, [...new Set(targets)]);
  }
  return graph;
}

/**
 * Every cycle as the modules along it, the first repeated at the end
 * ("a.ts", "b.ts", "a.ts"). Each strongly connected group of modules gives
 * one cycle through its first module, so a tangle is reported once, not by
 * every path through it.
 */
export function findCycles(graph: Graph): string[][] {
  // Tarjan's strongly connected components.
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const groups: string[][] = [];
  let next = 0;
  const visit = (v: string): void => {
    index.set(v, next);
    low.set(v, next);
    next++;
    stack.push(v);
    onStack.add(v);
    for (const w of graph.get(v) ?? []) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v)!, low.get(w)!));
      } else if (onStack.has(w)) {
        low.set(v, Math.min(low.get(v)!, index.get(w)!));
      }
    }
    if (low.get(v) === index.get(v)) {
      const group: string[] = [];
      let w: string;
      do {
        w = stack.pop()!;
        onStack.delete(w);
        group.push(w);
      } while (w !== v);
      const selfLoop = (graph.get(v) ?? []).includes(v);
      if (group.length > 1 || selfLoop) groups.push(group);
    }
  };
  for (const v of [...graph.keys()].sort()) if (!index.has(v)) visit(v);
  return groups.map((g) => cycleThrough(graph, new Set(g))).sort((a, b) => a[0].localeCompare(b[0]));
}

/** A shortest cycle through the group's first module (by name), inside the group. */
function cycleThrough(graph: Graph, group: ReadonlySet<string>): string[] {
  const start = [...group].sort()[0];
  const cameFrom = new Map<string, string>();
  const queue = [start];
  while (queue.length > 0) {
    const v = queue.shift()!;
    for (const w of graph.get(v) ?? []) {
      if (!group.has(w)) continue;
      if (w === start) {
        const path = [v];
        while (path[0] !== start) path.unshift(cameFrom.get(path[0])!);
        return [...path, start];
      }
      if (!cameFrom.has(w)) {
        cameFrom.set(w, v);
        queue.push(w);
      }
    }
  }
  return [start, start];
}
