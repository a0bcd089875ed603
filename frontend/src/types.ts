// Records exchanged with the program, under the JSON keys it sends.

export interface ValidateResult {
  ok: boolean;
  reason?: string;
}

export interface StartupCheck {
  step: number;
  providerID?: number;
  providerName?: string;
  platform?: string;
  seenPending?: number;
}

export interface ConnectResult {
  out?: string;
  id: number;
  /** Google Drive only; absent when its layout has nothing to tell. */
  googleDrive?: GoogleDriveNote;
}

/**
 * What the Google Drive layout just written leaves the user to know; a
 * field is absent when it has nothing to say.
 */
export interface GoogleDriveNote {
  /** Why the shared drives could not be listed: My Drive and what others share are still there. */
  sharedDrivesError?: string;
  /** Names of the shared drives left out, their id being unusable in a remote. */
  leftOutDrives?: string[];
}

export interface SharePointDrive {
  siteId?: string;
  siteName?: string;
  siteUrl?: string;
  driveId?: string;
  driveName?: string;
  driveType?: string;
  webUrl?: string;
}

export interface RcloneItem {
  Name: string;
  Path: string;
  Size?: number;
  IsDir?: boolean;
}

export interface CheckIssue {
  type: string;
  name: string;
  path: string;
  error: string;
}

export interface CatalogingStatus {
  ready: boolean;
  totalFiles: number;
  totalElements: number;
  processedRoots: number;
  totalRoots: number;
}

export interface UnifiedProgress {
  phase: string;
  totalFiles: number;
  totalFolders: number;
  totalElements: number;
  successful: number;
  failed: number;
  remaining: number;
  progressPercent: number;
  isComplete: boolean;
  hasErrors: boolean;
  databaseReady: boolean;
  currentFile: string;
  transferRate: string;
  estimatedTime: string;
  /** Failed files whose failure may pass on another try (absent in older answers). */
  retryable?: number;
  /** Links and special files of the chosen folders, which cannot be imported. */
  notImported?: number;
}

export interface TransferStats {
  totalFiles: number;
  totalFolders: number;
  totalElements: number;
  successful: number;
  failed: number;
  createdFolders: number;
  successRate: number;
  retryable?: number;
  notImported?: number;
}

export interface FailedFile {
  path: string;
  name: string;
  error: string;
  errorCode: string;
  /** The failure may pass on another try; a resume tries it again. */
  retryable?: boolean;
}

export interface CsvRow {
  type: string;
  path: string;
  status: string;
  error_message: string;
}

export interface QuotaStatus {
  hasQuota: boolean;
  quotaBytes: number;
  usedBytes: number;
  remainingBytes: number;
  appliedFolder?: number;
}

export interface CapacityCheck {
  checked: boolean;
  isAdmin: boolean;
  allowed: boolean;
  sourceBytes: number;
  blockingScope?: string;
  platform?: QuotaStatus;
  user?: QuotaStatus;
  folder?: QuotaStatus;
}

export interface IndexCleanupResult {
  deleted: string[] | null;
  failed: { path: string; error: string }[] | null;
}

/** A Windows account named by the folders' access rules, with how often. */
export interface NtfsPrincipal {
  principal: string;
  sid: string;
  type: string;
  count: number;
}

export interface NtfsScanSummary {
  roots: string[] | null;
  principals: NtfsPrincipal[] | null;
}

/** A platform user or group. */
export interface ArvelloUser {
  id: string;
  login: string;
  name: string;
  email: string;
  type: string;
}

export type MatchStatus = 'exact' | 'ambiguous' | 'missing';

export interface PrincipalMatch {
  principal: NtfsPrincipal;
  match?: ArvelloUser;
  status: MatchStatus;
  candidates?: ArvelloUser[];
}

export interface PrincipalMatchResult {
  matches: PrincipalMatch[] | null;
  allUsers: ArvelloUser[] | null;
}

/** One saved choice; an empty target means the account is ignored. */
export interface PrincipalOverride {
  principal: NtfsPrincipal;
  targetUserID: string;
}

export interface TransferOptions {
  copyNtfsRights: boolean;
  preserveInheritance: boolean;
  includeDenyPermissions: boolean;
  scanBeforeCopy: boolean;
}

export interface NtfsRightsProgress {
  totalFolders: number;
  processedFolders: number;
  inProgress: boolean;
  completed: boolean;
  scanning: boolean;
  /** Rights requests the platform refused or that failed. */
  failedRequests?: number;
  /** Folders whose platform counterpart could not be found. */
  unresolvedFolders?: number;
  /** Deny rules, never sent as grants. */
  skippedDenyRules?: number;
  /** Folders where a Deny rule cut an account's rights down (Allow less Deny). */
  limitedFolders?: number;
  /** Folders the rights scan running now has read so far; 0 when none runs. */
  scannedFolders?: number;
}

export interface NtfsResumeState {
  providerID: number;
  localPaths: string[] | null;
  destinationFolderID?: string;
  copyNtfsRights: boolean;
  preserveInheritance: boolean;
  includeDenyPermissions: boolean;
  scanBeforeCopy: boolean;
  stage?: string;
  updatedAt?: string;
}

/**
 * A rights request or folder of the last application that did not go through,
 * or ("limited") a folder where a Deny rule cut an account's rights down: then
 * `answer` says what the account was given, and nothing is sent again.
 */
export interface NtfsRightsFailure {
  kind: 'request' | 'unresolved' | 'limited' | string;
  folder: string;
  principal: string;
  sid: string;
  targetID: string;
  answer: string;
}

/** What the page asks the program to import. */
export interface ImportPlan {
  /** 'local', or the connected cloud source's remote. */
  source: string;
  roots: string[];
  providerId?: number;
  destFolderId?: string;
  mode: 'first' | 'resume' | 'incremental';
  rights?: boolean;
  rightsOptions?: { preserveInheritance: boolean; includeDenyPermissions: boolean; scanBeforeCopy: boolean };
  verify?: boolean;
  askOverQuota?: boolean;
  sourceNames?: string[];
  destNames?: string[];
}

export type ImportOutcome = '' | 'complete' | 'failed' | 'notStarted' | 'declined' | 'interrupted';

/** The program's import as it stands; id 0 before the first one. */
export interface ImportState {
  id: number;
  running: boolean;
  phase: 'idle' | 'destination' | 'cataloguing' | 'capacity' | 'checking' | 'copying' | 'verifying';
  plan: ImportPlan;
  mode: ImportPlan['mode'];
  providerId: number;
  leftAtStart: number;
  catalogued: { totalFiles: number; totalFolders: number; totalElements: number } | null;
  capacity: CapacityCheck | null;
  awaitingAnswer: boolean;
  copyStarted: boolean;
  copyFailed: boolean;
  outcome: ImportOutcome;
  error: string;
  verification: {
    running: boolean;
    checked: number;
    differenceCount: number;
    differences: { path: string; reason: string }[];
    error: string;
  } | null;
  pass: unknown;
}
