// The import progress record polled from the program, how answers merge into
// it, and the views of step 4 derived from it.
import type { TransferStats, UnifiedProgress } from '../types';

/** The polled record with every field filled: absent counts read as 0. */
export type Progress = Required<UnifiedProgress>;

export const NO_FILE = '—';

export function emptyProgress(): Progress {
  return {
    phase: 'preparing',
    totalFiles: 0,
    totalFolders: 0,
    totalElements: 0,
    successful: 0,
    failed: 0,
    remaining: 0,
    progressPercent: 0,
    isComplete: false,
    hasErrors: false,
    databaseReady: false,
    currentFile: NO_FILE,
    transferRate: '',
    estimatedTime: '',
    retryable: 0,
    notImported: 0,
  };
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const text = (v: unknown) => (typeof v === 'string' ? v : '');

function fromAnswer(a: Partial<Progress> | null | undefined): Progress {
  const x = a ?? {};
  return {
    phase: text(x.phase),
    totalFiles: num(x.totalFiles),
    totalFolders: num(x.totalFolders),
    totalElements: num(x.totalElements),
    successful: num(x.successful),
    failed: num(x.failed),
    remaining: num(x.remaining),
    progressPercent: num(x.progressPercent),
    isComplete: x.isComplete === true,
    hasErrors: x.hasErrors === true || num(x.failed) > 0,
    databaseReady: x.databaseReady === true,
    currentFile: text(x.currentFile) || NO_FILE,
    transferRate: text(x.transferRate),
    estimatedTime: text(x.estimatedTime),
    retryable: num(x.retryable),
    notImported: num(x.notImported),
  };
}

export function isMeaningfulFile(name: string): boolean {
  const n = name.trim();
  return n !== '' && n !== NO_FILE && n !== '-';
}

/** The catalogue may still say "preparing" once files are flowing. */
function correctPhase(p: Progress): Progress {
  if (p.phase === 'preparing' && p.totalFiles > 0 && p.successful > 0) return { ...p, phase: 'transferring' };
  return p;
}

/**
 * Merges a polled answer. Polls overlap running calls, so during an import
 * the counters never go back and a real current file is not replaced by a
 * blank one.
 */
export function mergeProgress(prev: Progress, answer: Partial<Progress> | null | undefined, inProgress: boolean): Progress {
  const next = fromAnswer(answer);
  if (inProgress) {
    next.successful = Math.max(prev.successful, next.successful);
    next.progressPercent = Math.max(prev.progressPercent, next.progressPercent);
    if (!isMeaningfulFile(next.currentFile) && isMeaningfulFile(prev.currentFile)) next.currentFile = prev.currentFile;
  }
  if (next.totalElements > 0 && next.successful > next.totalElements) next.successful = next.totalElements;
  return correctPhase(next);
}

/** The manual refresh takes the answer as it is, with only the phase corrected. */
export function replaceProgress(answer: Partial<Progress> | null | undefined): Progress {
  return correctPhase(fromAnswer(answer));
}

/** Seeds the record from catalogue statistics when an import resumes. */
export function seedFromStats(prev: Progress, s: TransferStats): Progress {
  const next: Progress = {
    ...prev,
    totalFiles: num(s.totalFiles),
    totalFolders: num(s.totalFolders),
    totalElements: num(s.totalElements),
    successful: num(s.successful),
    failed: num(s.failed),
    retryable: num(s.retryable),
    notImported: num(s.notImported),
  };
  if (next.totalElements > 0) {
    next.progressPercent = Math.min(100, Math.round(((next.successful + next.failed) * 100) / next.totalElements));
  }
  next.hasErrors = next.hasErrors || next.failed > 0;
  return next;
}

/** Whether anything of the import has shown yet. */
export function hasStarted(p: Progress): boolean {
  return p.successful > 0 || p.failed > 0 || p.progressPercent > 0 || isMeaningfulFile(p.currentFile);
}

export function statsOf(p: Progress): { total: number; successRate: number } {
  const total = p.totalElements || p.totalFiles;
  const successRate = total > 0 ? Math.round((p.successful * 100) / total) : 0;
  return { total, successRate };
}

export interface ImportContext {
  step: number;
  resetting: boolean;
  inProgress: boolean;
  cataloguing: boolean;
  started: boolean;
  resumeOpen: boolean;
  /** Rights work on the imported folders is running or still pending. */
  rightsBusy: boolean;
  /** The copy call of the import (or of its resume) was rejected. */
  copyFailed?: boolean;
}

export interface ImportViews {
  preparing: boolean;
  starting: boolean;
  finalizing: boolean;
  succeeded: boolean;
  partlySucceeded: boolean;
  nothingImported: boolean;
  /** Ended with something still to import: the resume is offered. */
  resumable: boolean;
}

export function importViews(p: Progress, c: ImportContext): ImportViews {
  const live = c.inProgress && !p.isComplete;
  const preparing = live && (c.cataloguing || !c.started);
  const starting = live && !preparing && !c.rightsBusy && p.successful === 0 && p.failed === 0;
  const finalizing =
    live &&
    !preparing &&
    !c.rightsBusy &&
    p.totalElements > 0 &&
    (p.progressPercent >= 100 || p.successful + p.failed >= p.totalElements);
  // The program keeps an import with failures that may pass on another try
  // incomplete; once its copy has returned, that import has ended too.
  const over = p.isComplete || p.retryable > 0;
  const ended = c.step === 4 && !c.resetting && over && !c.inProgress && p.totalElements > 0;
  // A copy that failed, files still unsent or failures that may pass make an
  // interrupted import whatever the counters say.
  const unfinished = p.remaining > 0 || p.retryable > 0 || c.copyFailed === true;
  const clean = !p.hasErrors && p.failed === 0 && !unfinished;
  const succeeded = ended && clean;
  const partlySucceeded = ended && !clean;
  const resumable = ended && unfinished;
  const nothingImported =
    c.step === 4 &&
    !c.resetting &&
    !c.resumeOpen &&
    !c.inProgress &&
    !c.cataloguing &&
    !c.rightsBusy &&
    !succeeded &&
    !partlySucceeded;
  return { preparing, starting, finalizing, succeeded, partlySucceeded, nothingImported, resumable };
}

/** The percentage shown while finalising: never behind what the counts say. */
export function finalizingPercent(p: Progress): number {
  const { total } = statsOf(p);
  if (total <= 0) return Math.min(100, p.progressPercent);
  const byCounts = Math.round(((Math.min(p.successful, total) + p.failed) * 100) / total);
  return Math.min(100, Math.max(p.progressPercent, byCounts));
}

/** Eased value of the retrieved-items counter, t being the elapsed share (0..1). */
export function easedCount(start: number, target: number, t: number): number {
  const share = Math.min(1, Math.max(0, t));
  return Math.floor(start + (target - start) * (1 - (1 - share) ** 3));
}

export const COUNT_ANIMATION_MS = 900;
export const COUNT_ANIMATION_STEP_MS = 100;
