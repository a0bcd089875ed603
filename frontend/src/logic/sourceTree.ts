// The cloud source tree: lazily loaded folders, accent-insensitive search and
// the rules that turn ticked boxes into the chosen folders.
import type { RcloneItem } from '../types';
import { foldForSearch } from './text';

/** The id that stands for the whole drive. */
export const WHOLE_DRIVE = '';

export interface TreeNode {
  id: string;
  name: string;
  isDir: boolean;
  parent: string | null;
  /** Ids of the loaded children; undefined until the node is expanded once. */
  children?: string[];
  mayHaveMore: boolean;
}

export interface TreeState {
  nodes: Record<string, TreeNode>;
  roots: string[];
  chosen: string[];
}

export function emptyTree(): TreeState {
  return { nodes: {}, roots: [], chosen: [] };
}

function toNode(item: RcloneItem, parent: string | null): TreeNode {
  return { id: item.Path, name: item.Name, isDir: item.IsDir !== false, parent, mayHaveMore: true };
}

export function withRoots(state: TreeState, items: RcloneItem[]): TreeState {
  const nodes: Record<string, TreeNode> = {};
  const roots: string[] = [];
  for (const it of items) {
    if (it.Path === WHOLE_DRIVE || nodes[it.Path]) continue;
    nodes[it.Path] = toNode(it, null);
    roots.push(it.Path);
  }
  return { nodes, roots, chosen: state.chosen.filter((id) => id === WHOLE_DRIVE || nodes[id]) };
}

export function withChildren(state: TreeState, id: string, items: RcloneItem[]): TreeState {
  const parent = state.nodes[id];
  if (!parent) return state;
  const nodes = { ...state.nodes };
  const children: string[] = [];
  for (const it of items) {
    if (it.Path === id || children.includes(it.Path)) continue;
    nodes[it.Path] = toNode(it, id);
    children.push(it.Path);
  }
  nodes[id] = { ...parent, children, mayHaveMore: children.length > 0 };
  // A ticked folder ticks what appears below it.
  const chosen = new Set(state.chosen);
  if (chosen.has(id)) for (const c of children) chosen.add(c);
  return { ...state, nodes, chosen: [...chosen] };
}

export function ancestors(state: TreeState, id: string): string[] {
  const out: string[] = [];
  let cur = state.nodes[id]?.parent ?? null;
  while (cur !== null && state.nodes[cur]) {
    out.push(cur);
    cur = state.nodes[cur].parent;
  }
  return out;
}

function loadedDescendants(state: TreeState, id: string): string[] {
  const out: string[] = [];
  const stack = [...(state.nodes[id]?.children ?? [])];
  while (stack.length) {
    const cur = stack.pop()!;
    out.push(cur);
    stack.push(...(state.nodes[cur]?.children ?? []));
  }
  return out;
}

export function isSelectAll(state: TreeState): boolean {
  if (state.chosen.includes(WHOLE_DRIVE)) return true;
  return state.roots.length > 0 && state.roots.every((r) => state.chosen.includes(r));
}

export function toggleSelectAll(state: TreeState): TreeState {
  return { ...state, chosen: isSelectAll(state) ? [] : [WHOLE_DRIVE] };
}

/** A node shows ticked when it, an ancestor or the whole drive is chosen. */
export function isChecked(state: TreeState, id: string): boolean {
  const chosen = new Set(state.chosen);
  if (chosen.has(WHOLE_DRIVE) || chosen.has(id)) return true;
  return ancestors(state, id).some((a) => chosen.has(a));
}

export function toggleNode(state: TreeState, id: string): TreeState {
  if (!state.nodes[id]) return state;
  const chosen = new Set(state.chosen);
  if (!isChecked(state, id)) {
    chosen.add(id);
    for (const d of loadedDescendants(state, id)) chosen.add(d);
    return { ...state, chosen: [...chosen] };
  }
  chosen.delete(id);
  for (const d of loadedDescendants(state, id)) chosen.delete(d);
  // Every chosen ancestor (and the whole drive) is replaced by its other
  // children, so the unticked folder is really left out.
  const chain = [id, ...ancestors(state, id)];
  const levels: { parent: string | null; keep: string }[] = chain.map((c) => ({
    parent: state.nodes[c].parent,
    keep: c,
  }));
  const topChosenIdx = (() => {
    let idx = -1;
    levels.forEach((lv, i) => {
      if (lv.parent !== null && chosen.has(lv.parent)) idx = i;
    });
    if (chosen.has(WHOLE_DRIVE)) idx = levels.length - 1;
    return idx;
  })();
  if (topChosenIdx < 0) return { ...state, chosen: [...chosen] };
  for (let i = 0; i <= topChosenIdx; i++) {
    const { parent, keep } = levels[i];
    const siblings = parent === null ? state.roots : (state.nodes[parent].children ?? []);
    if (parent === null) chosen.delete(WHOLE_DRIVE);
    else chosen.delete(parent);
    for (const s of siblings) {
      if (s === keep) continue;
      chosen.add(s);
      for (const d of loadedDescendants(state, s)) chosen.add(d);
    }
  }
  return { ...state, chosen: [...chosen] };
}

export interface Choice {
  ids: string[];
  names: string[];
}

/** What the confirm button hands back. */
export function confirmChoice(state: TreeState): Choice {
  if (isSelectAll(state)) {
    return { ids: [WHOLE_DRIVE], names: state.roots.map((r) => state.nodes[r].name) };
  }
  const chosen = new Set(state.chosen);
  const ids = state.chosen.filter(
    (id) => id !== WHOLE_DRIVE && state.nodes[id] && !ancestors(state, id).some((a) => chosen.has(a)),
  );
  return { ids, names: ids.map((id) => state.nodes[id].name) };
}

/**
 * The nodes kept by a search: those whose name matches and every ancestor of
 * one. Null when there is no search.
 */
export function searchVisible(state: TreeState, query: string): Set<string> | null {
  const q = foldForSearch(query.trim());
  if (!q) return null;
  const keep = new Set<string>();
  for (const node of Object.values(state.nodes)) {
    if (!foldForSearch(node.name).includes(q)) continue;
    keep.add(node.id);
    for (const a of ancestors(state, node.id)) keep.add(a);
  }
  return keep;
}
