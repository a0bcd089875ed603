// Start-up, the back link and the advanced tools.
import { App, Auth, Rclone } from '../api';
import { cleanupFailure, cleanupOutcome, kindOf, providerList } from '../logic/misc';
import { errorText } from '../logic/text';
import { logDiag } from '../state/log';
import { getState, setState, type AppState } from '../state/store';
import { t } from '../state/i18n';
import { loadCurrentSharePointDrive } from './sharepoint';
import { loadFinalStats } from './progressPolls';
import { validateNow } from './signin';
import { checkAdmin } from './admin';
import { restoreNtfsImport } from './ntfsRights';
import { rejoinImport } from './importFlow';

const UPDATE_SLOW_MS = 1200;
const CLEANUP_CLOSE_MS = 1600;

function loadProviders(): void {
  Rclone.ExternalProviderMap()
    .then((map) => setState({ providers: providerList(map), kinds: map ?? {} }))
    .catch((e) => logDiag('provider list unavailable', e));
}

function loadNtfsSupport(): void {
  Rclone.IsNTFSSupported()
    .then((ok) => setState({ ntfsSupported: ok === true }))
    .catch(() => setState({ ntfsSupported: false }));
}

let started = false;

export async function startup(): Promise<void> {
  if (started) return;
  started = true;
  loadNtfsSupport();
  let answered = false;
  const slow = setTimeout(() => {
    if (!answered) setState({ startupPhase: 'installingUpdate' });
  }, UPDATE_SLOW_MS);
  let updating = false;
  try {
    updating = (await App.MaybeStartAutoUpdate()) === true;
  } catch (e) {
    logDiag('update check failed', e);
  }
  answered = true;
  clearTimeout(slow);
  if (updating) {
    setState({ startupPhase: 'restartingAfterUpdate' });
    return;
  }
  setState({ startupPhase: 'startingApp' });
  loadProviders();
  try {
    const sc = await Auth.QuickStart();
    // An import the program runs (or ran) shows on step 4; one whose rights
    // were still to come lands there with the resume dialog.
    const shown = sc && ((await rejoinImport(sc)) || (await restoreNtfsImport(sc)));
    if (!shown) await land(sc?.step ?? 1, sc ?? { step: 1 });
  } catch (e) {
    logDiag('start-up check failed', e);
    setState({ step: 1 });
  }
  setState({ ready: true });
}

async function land(step: number, sc: Awaited<ReturnType<typeof Auth.QuickStart>>): Promise<void> {
  if (step === 2) {
    setState({ host: sc.platform ?? '', validation: 'valid', signedIn: true });
    await checkAdmin();
    setState({ step: 2 });
    return;
  }
  if (step === 3) {
    const name = sc.providerName ?? '';
    setState({
      provider: name,
      providerKind: kindOf(name, getState().kinds),
      providerId: sc.providerID ?? null,
      host: sc.platform ?? '',
      validation: 'valid',
      signedIn: true,
    });
    await checkAdmin();
    setState({ providerReady: true });
    if (name === 'SharePoint') void loadCurrentSharePointDrive();
    const pending = sc.seenPending ?? 0;
    // One element left is an unfinished import too.
    if (pending > 0) {
      await loadFinalStats();
      setState({ step: 4, pendingCount: pending, resumeOpen: true });
    } else {
      setState({ step: 3 });
    }
    return;
  }
  setState({ step: 1 });
}

export function backVisible(s: Pick<AppState, 'ready' | 'connecting' | 'step'> = getState()): boolean {
  return s.ready && (s.connecting || s.step === 2 || s.step === 3);
}

export function goBack(): void {
  const s = getState();
  if (s.connecting) {
    Rclone.CancelExternalProviderOAuth().catch((e) => logDiag('cancelling the cloud sign-in failed', e));
    setState({ cancelled: true, connecting: false, provider: '', providerKind: '', providerId: null, step: 1 });
    afterStepOne();
    return;
  }
  if (s.step === 3) {
    if (s.panel === 'dest') setState({ panel: 'source' });
    else setState({ step: 2 });
    return;
  }
  if (s.step === 2) {
    setState({ step: 1 });
    afterStepOne();
  }
}

/** Back on step 1 with an address that is not known good: check it again. */
function afterStepOne(): void {
  const s = getState();
  if (s.host && s.validation !== 'valid') void validateNow();
}

let cleanupTimer: ReturnType<typeof setTimeout> | null = null;

export async function clearIndexCache(): Promise<void> {
  if (cleanupTimer) clearTimeout(cleanupTimer);
  setState({ cleanup: { open: true, busy: true, ok: false, text: t('indexCache.clearing') } });
  let outcome;
  try {
    outcome = cleanupOutcome(await Rclone.DeleteArvelloIndexDatabases());
  } catch (e) {
    outcome = cleanupFailure(errorText(e));
  }
  setState({ cleanup: { open: true, busy: false, ok: outcome.ok, text: t(outcome.key, outcome.params) } });
  if (outcome.ok) {
    cleanupTimer = setTimeout(() => closeCleanup(), CLEANUP_CLOSE_MS);
  }
}

export function closeCleanup(): void {
  if (getState().cleanup.busy) return;
  setState((s) => ({ cleanup: { ...s.cleanup, open: false } }));
}
