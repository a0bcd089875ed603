// Development stand-in for the program, used by `npm run dev` when the page is
// opened without a bridge token. Query switches: ?step=2|3|resume|rights,
// ?capacity=deny, ?fail=1 (some files fail: refused names, a file gone from
// the source, and failures that may pass, which the retry brings in; links
// are left out too), ?links=1 (a clean import that leaves links out),
// ?empty=1 (nothing to import), ?ntfs=1 (rights can be carried over;
// ?step=rights restores an import whose rights were still to come),
// ?drives=fail (Google Drive's shared drives cannot be listed, nor at the
// first try again; the second brings them with one left out),
// ?drives=leftout (listed, one left out).
import type { BoundObject, Transport } from '../bridge';

const q = new URLSearchParams(window.location.search);
const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));
type Handler = (...v: unknown[]) => void;
const listeners = new Map<string, Set<Handler>>();
const emit = (event: string, ...values: unknown[]) => listeners.get(event)?.forEach((h) => h(...values));

const item = (Name: string, Path: string) => ({ Name, Path, Size: 0, IsDir: true });
const cloudTree: Record<string, string[]> = {
  '': ['Comptabilité', 'Équipe', 'Projets', 'Ressources humaines', 'Archives 2019'],
  Projets: ['2023', '2024', 'Clients'],
  'Projets/2024': ['Q1', 'Q2', 'Q3'],
  Équipe: ['Photos', 'Réunions'],
};

// Google Drive with ?drives: My Drive and what others share at the top,
// the shared drives beside them once listed.
const DRIVES = q.get('drives');
let driveTries = 0;
const drivesListed = () => DRIVES !== 'fail' || driveTries >= 2;
const driveNote = () =>
  drivesListed()
    ? { leftOutDrives: ['Archives 2019'] }
    : { sharedDrivesError: 'rclone backend drives failed: exit status 1 (googleapi: Error 403: Insufficient Permission)' };
function folderNames(kind: string, path: string): string[] {
  if (kind !== 'gdrive' || !DRIVES) return cloudTree[path] ?? [];
  if (path === '') return ['Mon Drive', 'Partagés avec moi', ...(drivesListed() ? ['Direction', 'Marketing'] : [])];
  const inMyDrive = /^Mon Drive(?:\/(.*))?$/.exec(path);
  return inMyDrive ? (cloudTree[inMyDrive[1] ?? ''] ?? []) : [];
}

let copyStart = 0;
const TOTAL = q.get('empty') ? 0 : 240;
const COPY_MS = 8000;

const failure = (path: string, error: string, errorCode: string, retryable: boolean) => ({
  path,
  name: path.slice(path.lastIndexOf('/') + 1),
  error: `Failed to copy: ${error}`,
  errorCode,
  retryable,
});
const longName = `${'Compte rendu du comité de direction - '.repeat(6)}version finale.docx`;
const refused = (folder: string, name: string, why: string) =>
  failure(`${folder}/${name}`, `[File] arvello: invalid name ${JSON.stringify(name)}: ${why}`, 'INVALID_NAME', false);
const FAILURES = q.get('fail')
  ? [
      refused('Projets/2024', 'devis:final.pdf', 'forbidden character ":"'),
      refused('Projets/2024', longName, 'the name is longer than 200 characters'),
      refused('Équipe', ' notes.txt', 'a space at the start or end of the name'),
      failure('Archives 2019/ancien-tarif.pdf', 'object not found', 'SOURCE_GONE', false),
      failure('Équipe/Photos/IMG_0042.jpg', 'Post "https://acme.ozmir.com/api/v1/upload": context deadline exceeded', 'TIMEOUT', true),
      failure('Équipe/Réunions/2024-03.mp4', 'HTTP 503 Service Unavailable', '503', true),
      failure('Comptabilité/bilan-2024.xlsx', 'HTTP 507 Insufficient Storage: user quota exceeded', 'DISK_FULL', true),
    ]
  : [];
// A retry (the resume) brings in the failures that may pass.
let retried = false;
const failures = () => FAILURES.filter((f) => !(retried && f.retryable));
const retryableNow = () => failures().filter((f) => f.retryable).length;
const NOT_IMPORTED = q.get('fail') || q.get('links') ? 3 : 0;

function progress() {
  const share = copyStart ? Math.min(1, (Date.now() - copyStart) / COPY_MS) : 0;
  const failedTotal = failures().length;
  const done = Math.floor((TOTAL - failedTotal) * share);
  const failed = Math.floor(failedTotal * share);
  const retryable = Math.floor(retryableNow() * share);
  // As the program does: failures that may pass keep the import incomplete
  // and count among what remains.
  const complete = share >= 1 && retryable === 0;
  return {
    phase: complete ? 'completed' : done > 0 ? 'transferring' : 'preparing',
    totalFiles: TOTAL - 20,
    totalFolders: 20,
    totalElements: TOTAL,
    successful: done,
    failed,
    remaining: TOTAL - done - failed + retryable,
    progressPercent: TOTAL ? Math.floor(((done + failed) * 100) / TOTAL) : 0,
    isComplete: complete,
    hasErrors: failed > 0,
    databaseReady: true,
    currentFile: done > 0 ? `Projets/2024/Q${1 + (done % 3)}/rapport-${done}.pdf` : undefined,
    transferRate: done > 0 ? '31.4 files/s' : undefined,
    retryable,
    notImported: share > 0 ? NOT_IMPORTED : 0,
  };
}

// Rights migration: the accounts found, the platform's directory, and an
// application that takes a few seconds, leaves a few failures and names two
// folders where a Deny rule of the file server limited an account's rights.
const NTFS = q.get('ntfs') === '1' || q.get('step') === 'rights';
const user = (id: string, login: string, name: string) => ({ id, login, name, email: `${login}@acme.example`, type: 'user' });
const group = (id: string, name: string) => ({ id, login: name.toLowerCase(), name, email: '', type: 'group' });
const directory = [
  user('101', 'jdupont', 'Jean Dupont'),
  user('102', 'mmartin', 'Marie Martin'),
  user('103', 'mmartinez', 'Marc Martinez'),
  user('104', 'plefevre', 'Paul Lefèvre'),
  group('201', 'Comptabilite'),
  group('202', 'Direction'),
  group('203', 'Tous'),
];
const principal = (name: string, sid: string, type: string, count: number) => ({ principal: name, sid, type, count });
const principals = [
  principal('ACME\\jean.dupont', 'S-1-5-21-1-2-3-1104', 'user', 42),
  principal('ACME\\mmartin', 'S-1-5-21-1-2-3-1105', 'user', 17),
  principal('ACME\\Comptabilite', 'S-1-5-21-1-2-3-1201', 'group', 40),
  principal('ACME\\Stagiaires', 'S-1-5-21-1-2-3-1202', 'group', 3),
  principal('BUILTIN\\Administrateurs', 'S-1-5-32-544', 'group', 120),
];
let savedMapping: unknown[] = [];
let resumeState: unknown = q.get('step') === 'rights'
  ? { providerID: 1, localPaths: ['C:\\Partages\\Projets 2024'], destinationFolderID: '21', copyNtfsRights: true, preserveInheritance: true, includeDenyPermissions: true, scanBeforeCopy: true, stage: 'rights' }
  : null;
let rightsStart = 0;
const RIGHTS_MS = 6000;
const RIGHTS_TOTAL = 48;

function rightsProgress() {
  if (!rightsStart) return { totalFolders: 0, processedFolders: 0, inProgress: false, completed: false, scanning: false };
  const elapsed = Date.now() - rightsStart;
  if (elapsed < 1200) return { totalFolders: 0, processedFolders: 0, inProgress: true, completed: false, scanning: true };
  const share = Math.min(1, (elapsed - 1200) / RIGHTS_MS);
  const done = share >= 1;
  return {
    totalFolders: RIGHTS_TOTAL,
    processedFolders: Math.floor(RIGHTS_TOTAL * share),
    inProgress: !done,
    completed: done,
    scanning: false,
    failedRequests: done ? 2 : 0,
    unresolvedFolders: done ? 1 : 0,
    skippedDenyRules: done ? 2 : 0,
    limitedFolders: done ? 2 : 0,
  };
}

const handlers: Record<string, (...a: any[]) => unknown> = {
  'App.MaybeStartAutoUpdate': async () => (await wait(400), false),
  'Auth.QuickStart': async () => {
    const step = q.get('step');
    if (step === '2') return { step: 2, platform: 'acme.ozmir.com' };
    if (step === '3') return { step: 3, platform: 'acme.ozmir.com', providerID: 2, providerName: 'Google Drive' };
    if (step === 'rights') return { step: 2, platform: 'acme.ozmir.com' };
    if (step === 'resume')
      return { step: 3, platform: 'acme.ozmir.com', providerID: 2, providerName: 'Google Drive', seenPending: 1284 };
    return { step: 1 };
  },
  'Auth.ValidatePlatform': async (host: string) => {
    await wait(500);
    return host.includes('.') ? { ok: true } : { ok: false, reason: 'Plateforme introuvable' };
  },
  'Auth.IsAuthenticated': async () => true,
  'App.StartOAuthFlowDeepLink': async () => (await wait(900), 'Deep link OAuth flow success!'),
  'App.ShowOpenDialog': async () => [NTFS ? 'C:\\Partages\\Projets 2024' : '/home/ana/Documents/Projets 2024'],
  'App.ShowSaveDialog': async () => '/tmp/report.csv',
  'App.WriteFile': async () => null,
  'App.OpenFile': async () => null,
  'App.OpenURL': async () => null,
  'App.OpenPlatformInBrowser': async () => null,
  'Rclone.ExternalProviderMap': async () => ({
    Box: 'box',
    Dropbox: 'dropbox',
    'Google Drive': 'gdrive',
    OneDrive: 'onedrive',
    SharePoint: 'sharepoint',
  }),
  'Rclone.IsCurrentUserAdmin': async () => true,
  'Rclone.IsNTFSSupported': async () => NTFS,
  'Rclone.PreScanNTFS': async (paths: string[]) => (await wait(1200), { roots: paths, principals }),
  'Rclone.MatchNtfsPrincipals': async () => {
    await wait(1000);
    return {
      matches: [
        { principal: principals[0], status: 'exact', match: directory[0] },
        { principal: principals[1], status: 'ambiguous', candidates: [directory[1], directory[2]] },
        { principal: principals[2], status: 'exact', match: directory[4] },
        { principal: principals[3], status: 'missing' },
        { principal: principals[4], status: 'missing' },
      ],
      allUsers: directory,
    };
  },
  'Rclone.SaveNtfsUserMapping': async (list: unknown[]) => {
    savedMapping = list ?? [];
    return null;
  },
  'Rclone.LoadNtfsUserMapping': async () => savedMapping,
  'Rclone.GetNtfsResumeState': async () => resumeState,
  'Rclone.SaveNtfsResumeState': async (state: unknown) => ((resumeState = state), null),
  'Rclone.ClearNtfsResumeState': async () => ((resumeState = null), null),
  'Rclone.GetNtfsRightsProgress': async () => rightsProgress(),
  'Rclone.StartNtfsRightsApplication': async () => ((rightsStart = Date.now()), null),
  'Rclone.RetryNtfsRightsFailures': async () => ((rightsStart = Date.now()), null),
  'Rclone.GetNtfsRightsFailures': async () => [
    { kind: 'request', folder: 'C:\\Partages\\Projets 2024\\Clients', principal: 'ACME\\mmartin', sid: 'S-1-5-21-1-2-3-1105', targetID: '102', answer: 'API returned status 403: forbidden' },
    { kind: 'request', folder: 'C:\\Partages\\Projets 2024\\RH', principal: 'ACME\\Comptabilite', sid: 'S-1-5-21-1-2-3-1201', targetID: '201', answer: 'request failed: timeout' },
    { kind: 'unresolved', folder: 'C:\\Partages\\Projets 2024\\notes: 2024', principal: '', sid: '', targetID: '', answer: 'not found' },
    { kind: 'limited', folder: 'C:\\Partages\\Projets 2024\\Direction', principal: 'ACME\\jean.dupont', sid: 'S-1-5-21-1-2-3-1104', targetID: '101', answer: 'no rights: reading is denied on the file server' },
    { kind: 'limited', folder: 'C:\\Partages\\Projets 2024\\Clients\\Contrats signés', principal: 'ACME\\Comptabilite', sid: 'S-1-5-21-1-2-3-1201', targetID: '201', answer: 'read-only: writing is denied on the file server' },
  ],
  'Rclone.CopyLocalToArvelloWithNTFS': async () => {
    copyStart = Date.now();
    await wait(COPY_MS + 200);
    rightsStart = Date.now();
    return null;
  },
  'Rclone.DeleteArvelloIndexDatabases': async () => (await wait(700), { deleted: ['a.bolt', 'b.bolt'], failed: null }),
  'Rclone.CancelExternalProviderOAuth': async () => null,
  'Rclone.EnsureLocalProvider': async () => 1,
  'Rclone.ConnectAndIndex': async (name: string) => {
    await wait(1200);
    return { out: '', id: 2, ...(name === 'Google Drive' && DRIVES ? { googleDrive: driveNote() } : {}) };
  },
  'Rclone.RefreshGoogleSharedDrives': async () => (await wait(900), driveTries++, driveNote()),
  'Rclone.ListSharePointSites': async () => [
    { siteName: 'Ventes', driveName: 'Documents', driveId: 'd1', webUrl: 'https://contoso.example/sites/ventes/Documents' },
    { siteName: 'Direction', driveName: 'Documents partagés', driveId: 'd2', webUrl: 'https://contoso.example/sites/direction/Shared' },
    { siteName: 'Projets', driveName: 'Livrables', driveId: 'd3', webUrl: 'https://contoso.example/sites/projets/Livrables' },
  ],
  'Rclone.ApplySharePointSite': async () => null,
  'Rclone.VerifyCopy': async () => (await wait(600), { Checked: 12, Matches: 11, Mismatch: 1, Missing: 0, Differences: [{ Path: 'Projets/plan.pdf', Reason: 'sizes differ' }] }),
  'Rclone.GetCurrentSharePointDrive': async () => ({ siteName: 'Ventes', driveName: 'Documents', driveId: 'd1' }),
  'Rclone.ListRemoteFolderShallow': async (kind: string, path: string) => {
    await wait(350);
    return folderNames(kind, path).map((n) => item(n, path ? `${path}/${n}` : n));
  },
  'Rclone.WipeCatalogue': async () => null,
  'Rclone.WipeAllCatalogues': async () => null,
  'Rclone.GetFileCount': async () => 0,
  'Rclone.SetSourceRoots': async () => null,
  'Rclone.GetSourceCount': async () => TOTAL,
  'Rclone.ListArvelloFolders': async (id: string) => {
    await wait(300);
    if (id === '') {
      return [item('Espace commun', '0'), item('Documents', '11'), item('Clients', '11/21'), item('Interne', '11/22'), item('Marketing', '12')];
    }
    return id === '21' ? [item('2024', '31'), item('Contrats', '32')] : [];
  },
  'Rclone.SetDestRoot': async () => null,
  'Rclone.ConfigureArvelloRemote': async () => null,
  'Rclone.DryRunCheckFolders': async (source: string) => {
    for (let i = 1; i <= 6; i++) {
      await wait(300);
      emit('check_progress', `${source}:Projets`, i * 37);
    }
    return [
      { type: 'File', name: 'devis:final.pdf', path: 'Projets/2024/devis:final.pdf', error: 'Failed to copy: [File] arvello: invalid name "devis:final.pdf": forbidden character ":"' },
      { type: 'Folder', name: 'Réunions?', path: 'Équipe/Réunions?', error: '[Folder] arvello: invalid name "Réunions?": forbidden character "?"' },
      { type: 'File', name: ' =calc.xlsx', path: 'Projets/ =calc.xlsx', error: 'Failed to copy: [File] arvello: invalid name " =calc.xlsx": a space at the start or end of the name' },
    ];
  },
  'Rclone.ResetTransferProgress': async () => null,
  'Rclone.IndexChosenFolders': async () => (await wait(2500), null),
  'Rclone.GetCatalogingStatus': async () => ({ ready: true, totalFiles: 150, totalElements: TOTAL, processedRoots: 1, totalRoots: 1 }),
  'Rclone.GetDestCount': async () => 0,
  'Rclone.GetUnifiedProgress': async () => progress(),
  'Rclone.GetFailedFiles': async () => failures(),
  'Rclone.GetTransferStats': async () => ({
    totalFiles: 220,
    totalFolders: 20,
    totalElements: TOTAL,
    successful: 96,
    failed: failures().length,
    createdFolders: 10,
    successRate: 40,
    retryable: retryableNow(),
    notImported: NOT_IMPORTED,
  }),
  'Rclone.GetAllFilesForCSV': async () => [
    { type: 'file', path: 'Projets/a.txt', status: 'copied', error_message: '' },
    { type: 'file', path: 'Projets/b;c.txt', status: 'failed', error_message: 'bad name' },
    ...failures().map((f) => ({ type: 'file', path: f.path, status: 'failed', error_message: f.error })),
  ],
  'Rclone.CheckArvelloRemainingCapacity': async () =>
    q.get('capacity') === 'deny'
      ? {
          checked: true,
          isAdmin: true,
          allowed: false,
          sourceBytes: 52 * 1024 ** 3,
          blockingScope: 'user',
          user: { hasQuota: true, quotaBytes: 0, usedBytes: 0, remainingBytes: 3.2 * 1024 ** 3 },
        }
      : { checked: true, isAdmin: true, allowed: true, sourceBytes: 1024 },
  'Rclone.CopyFoldersConcurrently': async () => {
    copyStart = Date.now();
    await wait(COPY_MS + 200);
    return null;
  },
  'Rclone.CopyQueuedFiles': async () => {
    copyStart = Date.now();
    await wait(COPY_MS + 200);
    retried = true;
    // As the program does, a resumed local import goes on with its rights.
    if (resumeState) rightsStart = Date.now();
    return null;
  },
  'Rclone.PrepareLocalTransfer': async () => (await wait(1500), { providerID: 1, totalFiles: TOTAL - 20, totalFolders: 20, totalElements: TOTAL }),
  'Rclone.CopyLocalToArvello': async () => {
    copyStart = Date.now();
    await wait(COPY_MS + 200);
    return null;
  },
};

// The program's import, played by the handlers above: cataloguing, the
// quotas (asking when they refuse), the copy.
let importState: any = { id: 0, running: false, phase: 'idle', plan: {}, outcome: '' };
let answer: ((goOn: boolean) => void) | null = null;
const patch = (p: Record<string, unknown>) => (importState = { ...importState, ...p });

async function runImport(plan: any): Promise<void> {
  const local = plan.source === 'local';
  patch({ phase: 'cataloguing' });
  if (plan.mode === 'first') {
    const c: any = local ? await handlers['Rclone.PrepareLocalTransfer'](plan.roots) : (await handlers['Rclone.IndexChosenFolders'](plan.roots), null);
    if (c) patch({ catalogued: c });
  }
  patch({ phase: 'capacity', providerId: 1 });
  const check: any = await handlers['Rclone.CheckArvelloRemainingCapacity'](1, plan.destFolderId ?? '');
  if (check && !check.allowed) {
    patch({ capacity: check, awaitingAnswer: true });
    const goOn = await new Promise<boolean>((r) => (answer = r));
    patch({ awaitingAnswer: false });
    if (!goOn) return void patch({ running: false, outcome: 'declined', error: 'not enough room' });
  }
  patch({ phase: 'copying', copyStarted: true });
  const copy =
    plan.mode !== 'first' ? 'Rclone.CopyQueuedFiles' : !local ? 'Rclone.CopyFoldersConcurrently' : plan.rights ? 'Rclone.CopyLocalToArvelloWithNTFS' : 'Rclone.CopyLocalToArvello';
  await handlers[copy](plan.roots);
  patch({ running: false, outcome: 'complete' });
}

handlers['Import.Start'] = async (plan: any) => {
  if (importState.running) throw new Error('an import is already running');
  importState = { id: importState.id + 1, running: true, phase: 'destination', plan, mode: plan.mode, providerId: plan.providerId ?? 0, outcome: '', error: '', catalogued: null, capacity: null, awaitingAnswer: false, copyStarted: false, copyFailed: false, verification: null, pass: null };
  void runImport(plan);
  return importState;
};
handlers['Import.State'] = async () => importState;
handlers['Import.Answer'] = async (_id: number, goOn: boolean) => (answer?.(goOn), (answer = null), null);

export function mockTransport(): Transport {
  return {
    async call(object: BoundObject, method: string, args: unknown[]) {
      const h = handlers[`${object}.${method}`];
      if (!h) throw new Error(`mock: no ${object}.${method}`);
      return h(...args);
    },
    subscribe(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(handler);
      return () => set!.delete(handler);
    },
  };
}
