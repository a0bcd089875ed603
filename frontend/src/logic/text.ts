// Small text helpers shared by the folder lists.

/** Lower case without accents: "Élève" and "eleve" compare equal. */
export function foldForSearch(text: string): string {
  return text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}

export function matchesSearch(name: string, query: string): boolean {
  const q = foldForSearch(query.trim());
  return q === '' || foldForSearch(name).includes(q);
}

export function pathElements(path: string): string[] {
  return path.split(/[\\/]/).filter((p) => p !== '');
}

/** Last element of a "/" or "\" separated path; the path itself when it has none. */
export function lastElement(path: string): string {
  const parts = pathElements(path);
  return parts.length ? parts[parts.length - 1] : path;
}

export function parentElements(path: string): string[] {
  return pathElements(path).slice(0, -1);
}

/** The text of a failed call, as shown to the user. */
export function errorText(e: unknown): string {
  if (e instanceof Error && e.message) return e.message;
  if (typeof e === 'string' && e) return e;
  if (e !== undefined && e !== null) {
    try {
      const json = JSON.stringify(e);
      if (json && json !== '{}' && json !== '""') return json;
    } catch {
      /* fall through */
    }
  }
  return 'Unknown error';
}
