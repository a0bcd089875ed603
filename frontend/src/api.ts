// Typed names of the bound methods the screens use, with their argument order.
import { call } from './bridge';
import type {
  CatalogingStatus,
  CheckIssue,
  ConnectResult,
  CsvRow,
  FailedFile,
  GoogleDriveNote,
  ImportPlan,
  ImportState,
  IndexCleanupResult,
  NtfsResumeState,
  NtfsRightsFailure,
  NtfsRightsProgress,
  NtfsScanSummary,
  PrincipalMatchResult,
  PrincipalOverride,
  RcloneItem,
  SharePointDrive,
  StartupCheck,
  TransferOptions,
  TransferStats,
  UnifiedProgress,
  ValidateResult,
} from './types';

export const App = {
  MaybeStartAutoUpdate: () => call<boolean>('App', 'MaybeStartAutoUpdate'),
  StartOAuthFlowDeepLink: (host: string) => call<string>('App', 'StartOAuthFlowDeepLink', host),
  ShowOpenDialog: (title: string, message: string) =>
    call<string[] | null>('App', 'ShowOpenDialog', title, message),
  ShowSaveDialog: (title: string, defaultName: string, fileTypes: string[]) =>
    call<string>('App', 'ShowSaveDialog', title, defaultName, fileTypes),
  WriteFile: (path: string, content: string) => call<null>('App', 'WriteFile', path, content),
  OpenFile: (path: string) => call<null>('App', 'OpenFile', path),
  OpenURL: (url: string) => call<null>('App', 'OpenURL', url),
  OpenPlatformInBrowser: (address: string) => call<null>('App', 'OpenPlatformInBrowser', address),
};

/** The import runs in the program: one call starts it, its state says how it goes. */
export const Import = {
  Start: (plan: ImportPlan) => call<ImportState>('Import', 'Start', plan),
  State: () => call<ImportState>('Import', 'State'),
  Answer: (id: number, goOn: boolean) => call<null>('Import', 'Answer', id, goOn),
};

export const Auth = {
  QuickStart: () => call<StartupCheck>('Auth', 'QuickStart'),
  ValidatePlatform: (host: string) => call<ValidateResult>('Auth', 'ValidatePlatform', host),
  IsAuthenticated: () => call<boolean>('Auth', 'IsAuthenticated'),
};

export const Rclone = {
  ExternalProviderMap: () => call<Record<string, string>>('Rclone', 'ExternalProviderMap'),
  IsCurrentUserAdmin: () => call<boolean>('Rclone', 'IsCurrentUserAdmin'),
  IsNTFSSupported: () => call<boolean>('Rclone', 'IsNTFSSupported'),
  DeleteArvelloIndexDatabases: () => call<IndexCleanupResult>('Rclone', 'DeleteArvelloIndexDatabases'),
  CancelExternalProviderOAuth: () => call<null>('Rclone', 'CancelExternalProviderOAuth'),
  EnsureLocalProvider: () => call<number>('Rclone', 'EnsureLocalProvider'),
  ConnectAndIndex: (displayName: string) => call<ConnectResult>('Rclone', 'ConnectAndIndex', displayName),
  // Fails only when the layout could not be written; a listing that fails again comes back in the note.
  RefreshGoogleSharedDrives: () => call<GoogleDriveNote>('Rclone', 'RefreshGoogleSharedDrives'),
  ListSharePointSites: () => call<SharePointDrive[] | null>('Rclone', 'ListSharePointSites'),
  ApplySharePointSite: (driveId: string) => call<null>('Rclone', 'ApplySharePointSite', driveId),
  GetCurrentSharePointDrive: () => call<SharePointDrive>('Rclone', 'GetCurrentSharePointDrive'),
  ListRemoteFolderShallow: (remote: string, path: string) =>
    call<RcloneItem[] | null>('Rclone', 'ListRemoteFolderShallow', remote, path),
  WipeCatalogue: (providerId: number) => call<null>('Rclone', 'WipeCatalogue', providerId),
  WipeAllCatalogues: () => call<null>('Rclone', 'WipeAllCatalogues'),
  GetFileCount: (providerId: number) => call<number>('Rclone', 'GetFileCount', providerId),
  SetSourceRoots: (remote: string, roots: string[]) => call<null>('Rclone', 'SetSourceRoots', remote, roots),
  GetSourceCount: () => call<number>('Rclone', 'GetSourceCount'),
  ListArvelloFolders: (parentId: string) => call<RcloneItem[] | null>('Rclone', 'ListArvelloFolders', parentId),
  SetDestRoot: (folderId: string) => call<null>('Rclone', 'SetDestRoot', folderId),
  ConfigureArvelloRemote: (baseUrl: string, rootId: string) =>
    call<null>('Rclone', 'ConfigureArvelloRemote', baseUrl, rootId),
  DryRunCheckFolders: (source: string, roots: string[], dest: string, concurrency: number) =>
    call<CheckIssue[] | null>('Rclone', 'DryRunCheckFolders', source, roots, dest, concurrency),
  ResetTransferProgress: () => call<null>('Rclone', 'ResetTransferProgress'),
  GetCatalogingStatus: () => call<CatalogingStatus>('Rclone', 'GetCatalogingStatus'),
  GetUnifiedProgress: (providerId: number) => call<Partial<UnifiedProgress>>('Rclone', 'GetUnifiedProgress', providerId),
  GetFailedFiles: (providerId: number) => call<FailedFile[] | null>('Rclone', 'GetFailedFiles', providerId),
  GetTransferStats: (providerId: number) => call<TransferStats>('Rclone', 'GetTransferStats', providerId),
  GetAllFilesForCSV: (providerId: number) => call<CsvRow[] | null>('Rclone', 'GetAllFilesForCSV', providerId),
  PreScanNTFS: (paths: string[]) => call<NtfsScanSummary>('Rclone', 'PreScanNTFS', paths),
  MatchNtfsPrincipals: (summary: NtfsScanSummary) => call<PrincipalMatchResult>('Rclone', 'MatchNtfsPrincipals', summary),
  SaveNtfsUserMapping: (mappings: PrincipalOverride[]) => call<null>('Rclone', 'SaveNtfsUserMapping', mappings),
  LoadNtfsUserMapping: () => call<PrincipalOverride[] | null>('Rclone', 'LoadNtfsUserMapping'),
  GetNtfsRightsProgress: () => call<NtfsRightsProgress | null>('Rclone', 'GetNtfsRightsProgress'),
  StartNtfsRightsApplication: (paths: string[], dest: string, options: TransferOptions) =>
    call<null>('Rclone', 'StartNtfsRightsApplication', paths, dest, options),
  GetNtfsRightsFailures: () => call<NtfsRightsFailure[] | null>('Rclone', 'GetNtfsRightsFailures'),
  RetryNtfsRightsFailures: () => call<null>('Rclone', 'RetryNtfsRightsFailures'),
  GetNtfsResumeState: () => call<NtfsResumeState | null>('Rclone', 'GetNtfsResumeState'),
};
