// The two CSV files the user can save: the name-check issues and the import report.
import type { CheckIssue, CsvRow } from '../types';

/**
 * A spreadsheet would run a cell starting with one of these as a formula, so
 * such a field is written with a leading quote. File names may hold line
 * breaks, and some readers start a new row at a CR even inside quotes, so
 * every line of a field is defused, not only its first.
 */
const FORMULA_START = /(^|[\r\n])(?=[=+\-@\t\r])/g;

export function defuseFormula(field: string): string {
  return field.replace(FORMULA_START, "$1'");
}

function quoteAlways(field: string): string {
  return `"${field.replace(/"/g, '""')}"`;
}

/** Quoted when a reader could take part of it for a separator or a line end. */
function quoteWhenNeeded(field: string): string {
  return /[;,"\r\n]/.test(field) ? quoteAlways(field) : field;
}

export function buildCheckIssuesCsv(issues: CheckIssue[]): string {
  const rows = [['Type', 'Name', 'Path', 'Error']];
  for (const i of issues) rows.push([i.type ?? '', i.name ?? '', i.path ?? '', i.error ?? '']);
  const body = rows.map((r) => r.map((f) => quoteAlways(defuseFormula(f))).join(';') + '\r\n').join('');
  return '\uFEFF' + body;
}

export function buildReportCsv(rows: CsvRow[]): string {
  const lines = [['type', 'path', 'status', 'error_message']];
  for (const r of rows) {
    lines.push([r.type ?? '', r.path ?? '', r.status || 'unknown', r.error_message ?? '']);
  }
  return lines.map((l) => l.map((f) => quoteWhenNeeded(defuseFormula(f))).join(';') + '\n').join('');
}

const pad = (n: number) => String(n).padStart(2, '0');

export function checkIssuesFileName(now: Date): string {
  const date = `${now.getUTCFullYear()}-${pad(now.getUTCMonth() + 1)}-${pad(now.getUTCDate())}`;
  const time = `${pad(now.getUTCHours())}-${pad(now.getUTCMinutes())}-${pad(now.getUTCSeconds())}`;
  return `check-source-items-${date}T${time}.csv`;
}

export function reportFileName(now: Date): string {
  const date = `${now.getUTCFullYear()}-${pad(now.getUTCMonth() + 1)}-${pad(now.getUTCDate())}`;
  return `rapport_echecs_OzmirImport_${date}.csv`;
}

const TYPE_ORDER: Record<string, number> = { Folder: 0, File: 1 };

/** Folders first, then files, then the rest; then by path and name. */
export function sortIssues(issues: CheckIssue[], collator: Intl.Collator): CheckIssue[] {
  return [...issues].sort((a, b) => {
    const ta = TYPE_ORDER[a.type] ?? 2;
    const tb = TYPE_ORDER[b.type] ?? 2;
    if (ta !== tb) return ta - tb;
    return collator.compare(a.path ?? '', b.path ?? '') || collator.compare(a.name ?? '', b.name ?? '');
  });
}
