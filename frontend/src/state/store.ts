// The one store of the page: screen state shared by every step. Flows change
// it with setState; views read the slices they show through useStore, so a
// progress poll renders the progress and leaves the dialogs alone.
import { useRef, useSyncExternalStore } from 'react';
import type {
  CheckIssue,
  FailedFile,
  NtfsResumeState,
  NtfsRightsFailure,
  NtfsRightsProgress,
  PrincipalMatchResult,
  SharePointDrive,
} from '../types';
import { emptyProgress, type Progress } from '../logic/progress';
import { DEFAULT_PROVIDERS } from '../logic/misc';
import { initialLang, type Lang } from '../i18n/translate';

export type StartupPhase = 'checkingUpdate' | 'installingUpdate' | 'restartingAfterUpdate' | 'startingApp';
export type Validation = 'unknown' | 'valid' | 'invalid';

export interface CheckState {
  running: boolean;
  open: boolean;
  issues: CheckIssue[];
  error: string;
  ok: boolean;
  scanned: Record<string, number>;
}

/** Google Drive's shared drives missing from the source tree, and why. */
export interface DriveNotice {
  /** The listing's failure; empty when the shared drives are there. */
  error: string;
  /** Shared drives left out of the tree. */
  leftOut: string[];
}

export interface CleanupDialog {
  open: boolean;
  busy: boolean;
  ok: boolean;
  text: string;
}

export interface AppState {
  lang: Lang;
  ready: boolean;
  startupPhase: StartupPhase;
  step: 1 | 2 | 3 | 4;

  providers: string[];
  kinds: Record<string, string>;

  host: string;
  validation: Validation;
  hostHint: string;
  validating: boolean;
  signingIn: boolean;
  signedIn: boolean;
  isAdmin: boolean;

  provider: string;
  providerKind: string;
  providerId: number | null;
  connecting: boolean;
  cancelled: boolean;
  providerReady: boolean;

  sourceIds: string[];
  sourceNames: string[];
  destIds: string[];
  destNames: string[];
  panel: 'source' | 'dest';
  expectedTotal: number;

  check: CheckState;

  spDriveId: string;
  spLabel: string;
  spPicker: { open: boolean; loading: boolean; drives: SharePointDrive[]; choice: string } | null;
  /** What the Google Drive connection left to tell; null when nothing. */
  driveNotice: DriveNotice | null;
  /** The shared drives are being listed again. */
  drivesListing: boolean;

  treeOpen: boolean;
  treeKey: number;
  foldersListOpen: boolean;
  destOpen: boolean;
  destMounted: boolean;

  progress: Progress;
  inProgress: boolean;
  resetting: boolean;
  /** The last import's (or resume's) copy call was rejected. */
  copyFailed: boolean;
  /** The check of a finished cloud import against its platform copy. */
  verification: Verification | null;
  started: boolean;
  cataloguing: boolean;
  retrievedShown: number;
  failedFiles: FailedFile[];
  failedOpen: boolean;
  pendingCount: number;
  resumeOpen: boolean;
  confirmOpen: boolean;
  refreshing: boolean;

  capacityMessage: string | null;
  alerts: string[];
  cleanup: CleanupDialog;
  ntfsSupported: boolean;
  ntfs: NtfsState;
}

export type MappingStage = 'idle' | 'scanning' | 'fetching' | 'associating' | 'complete';

export interface NtfsOptions {
  preserveInheritance: boolean;
  includeDenyPermissions: boolean;
  scanBeforeCopy: boolean;
}

/** The rights migration of a local import: its options, mapping and application. */
export interface NtfsState {
  copyRights: boolean;
  options: NtfsOptions;
  dialogOpen: boolean;
  view: 'options' | 'results';
  /** Renews the dialog (and the list inside it) when the mapping is dropped. */
  dialogKey: number;
  /** The folders the mapping was made for. */
  paths: string[];
  scanning: boolean;
  stage: MappingStage;
  result: PrincipalMatchResult | null;
  complete: boolean;
  progress: NtfsRightsProgress | null;
  requested: boolean;
  /** A start or retry of the rights application is on its way. */
  starting: boolean;
  /** The application followed is a retry: its counts are failures sent again, not folders. */
  retrying: boolean;
  resume: NtfsResumeState | null;
  failures: NtfsRightsFailure[];
  /** Folders whose rights the scan before the copy has read so far (0: none running). */
  scannedBeforeCopy: number;
}

export const ntfsOptionsOn = (): NtfsOptions => ({
  preserveInheritance: true,
  includeDenyPermissions: true,
  scanBeforeCopy: true,
});

export const emptyNtfs = (): NtfsState => ({
  copyRights: false,
  options: ntfsOptionsOn(),
  dialogOpen: false,
  view: 'options',
  dialogKey: 0,
  paths: [],
  scanning: false,
  stage: 'idle',
  result: null,
  complete: false,
  progress: null,
  requested: false,
  starting: false,
  retrying: false,
  resume: null,
  failures: [],
  scannedBeforeCopy: 0,
});

export interface Verification {
  running: boolean;
  checked: number;
  differenceCount: number;
  differences: { path: string; reason: string }[];
  error: string;
}

export const emptyCheck = (): CheckState => ({ running: false, open: false, issues: [], error: '', ok: false, scanned: {} });

function initial(): AppState {
  return {
    lang: initialLang(typeof localStorage === 'undefined' ? undefined : localStorage),
    ready: false,
    startupPhase: 'checkingUpdate',
    step: 1,
    providers: DEFAULT_PROVIDERS,
    kinds: {},
    host: '',
    validation: 'unknown',
    hostHint: '',
    validating: false,
    signingIn: false,
    signedIn: false,
    isAdmin: false,
    provider: '',
    providerKind: '',
    providerId: null,
    connecting: false,
    cancelled: false,
    providerReady: false,
    sourceIds: [],
    sourceNames: [],
    destIds: [],
    destNames: [],
    panel: 'source',
    expectedTotal: 0,
    check: emptyCheck(),
    spDriveId: '',
    spLabel: '',
    spPicker: null,
    driveNotice: null,
    drivesListing: false,
    treeOpen: false,
    treeKey: 0,
    foldersListOpen: false,
    destOpen: false,
    destMounted: false,
    progress: emptyProgress(),
    inProgress: false,
    resetting: false,
    copyFailed: false,
    verification: null,
    started: false,
    cataloguing: false,
    retrievedShown: 0,
    failedFiles: [],
    failedOpen: false,
    pendingCount: 0,
    resumeOpen: false,
    confirmOpen: false,
    refreshing: false,
    capacityMessage: null,
    alerts: [],
    cleanup: { open: false, busy: false, ok: false, text: '' },
    ntfsSupported: false,
    ntfs: emptyNtfs(),
  };
}

let state: AppState = initial();
const listeners = new Set<() => void>();

export function getState(): AppState {
  return state;
}

/** Changes part of the rights-migration state. */
export function setNtfs(patch: Partial<NtfsState> | ((n: NtfsState) => Partial<NtfsState>)): void {
  setState((s) => ({ ntfs: { ...s.ntfs, ...(typeof patch === 'function' ? patch(s.ntfs) : patch) } }));
}

export function setState(patch: Partial<AppState> | ((s: AppState) => Partial<AppState>)): void {
  const p = typeof patch === 'function' ? patch(state) : patch;
  state = { ...state, ...p };
  for (const l of listeners) l();
}

function subscribe(l: () => void): () => void {
  listeners.add(l);
  return () => listeners.delete(l);
}

/** Equal when both are the same value, or objects or arrays with the same members. */
export function shallowEqual(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  const ra = a as Record<string, unknown>;
  const rb = b as Record<string, unknown>;
  return ka.every((k) => Object.prototype.hasOwnProperty.call(rb, k) && Object.is(ra[k], rb[k]));
}

/**
 * What a view shows of the store: `select` picks it, and the view renders
 * again only when the picked value changes (compared member by member, so a
 * selector may build a fresh object of several slices).
 */
export function useStore<T>(select: (s: AppState) => T): T {
  const last = useRef<{ state: AppState; select: (s: AppState) => T; value: T } | null>(null);
  const snapshot = (): T => {
    const s = state;
    const prev = last.current;
    if (prev && prev.state === s && prev.select === select) return prev.value;
    const picked = select(s);
    const value = prev && shallowEqual(prev.value, picked) ? prev.value : picked;
    last.current = { state: s, select, value };
    return value;
  };
  return useSyncExternalStore(subscribe, snapshot, snapshot);
}

/**
 * The named slices of the store, as one object; see useStore. A view that
 * shows texts names 'lang' too, so that it follows the language switch.
 */
export function useSlices<K extends keyof AppState>(...keys: K[]): Pick<AppState, K> {
  return useStore((s) => {
    const out = {} as Pick<AppState, K>;
    for (const k of keys) out[k] = s[k];
    return out;
  });
}
