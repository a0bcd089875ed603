// The page's diagnostic log: failures of housekeeping calls are kept here
// (and in the console) instead of interrupting the user.
const MAX = 500;
const lines: string[] = [];

export function logDiag(message: string, err?: unknown): void {
  const detail = err === undefined ? '' : `: ${err instanceof Error ? err.message : String(err)}`;
  const line = `${new Date().toISOString()} ${message}${detail}`;
  lines.push(line);
  if (lines.length > MAX) lines.splice(0, lines.length - MAX);
  console.warn(line);
}

export function diagLines(): readonly string[] {
  return lines;
}

export function clearDiag(): void {
  lines.length = 0;
}
