// The timers of step 4: the progress poll, the cataloguing poll with its
// animated counter, and the final statistics.
import { Rclone } from '../api';
import { oneAtATime } from '../logic/misc';
import {
  COUNT_ANIMATION_MS,
  COUNT_ANIMATION_STEP_MS,
  easedCount,
  hasStarted,
  mergeProgress,
  replaceProgress,
  type Progress,
} from '../logic/progress';
import { logDiag } from '../state/log';
import { getState, setState } from '../state/store';
import { sleep } from './ui';

const PROGRESS_EVERY_MS = 500;
const CATALOGUE_EVERY_MS = 1000;
const SETTLE_MS = 3000;

/** Puts a new record in place, keeping the started flag in step with it. */
export function putProgress(p: Progress): void {
  setState((s) => ({ progress: p, started: s.inProgress ? s.started || hasStarted(p) : false }));
}

/** Counts the imports (and resumes) started, so that a poll's late ending
 * never ends the import that came after its own. */
let importRun = 0;

export function setInProgress(on: boolean): void {
  if (on && !getState().inProgress) importRun++;
  setState((s) => ({ inProgress: on, started: on ? s.started : false }));
}

function merge(answer: Partial<Progress> | null | undefined): void {
  const s = getState();
  putProgress(mergeProgress(s.progress, answer, s.inProgress));
}

let progressTimer: ReturnType<typeof setInterval> | null = null;

export function startProgressPoll(): void {
  stopProgressPoll();
  progressTimer = setInterval(() => void pollOnce(), PROGRESS_EVERY_MS);
}

export function stopProgressPoll(): void {
  if (progressTimer) clearInterval(progressTimer);
  progressTimer = null;
}

const pollOnce = oneAtATime(async (): Promise<void> => {
  const { inProgress, providerId } = getState();
  if (!inProgress || !providerId) return;
  const run = importRun;
  try {
    const answer = await Rclone.GetUnifiedProgress(providerId);
    if (!getState().inProgress || run !== importRun) return;
    merge(answer);
    if (answer?.isComplete) {
      stopProgressPoll();
      await loadFinalStats();
      await sleep(SETTLE_MS);
      // Meanwhile the user may have started another import: it is not ours to end.
      if (run !== importRun) return;
      await loadFinalStats();
      setInProgress(false);
    }
  } catch (e) {
    logDiag('progress poll failed', e);
  }
});

export async function loadFinalStats(): Promise<void> {
  const id = getState().providerId;
  if (!id) return;
  try {
    const [answer, failed] = await Promise.all([Rclone.GetUnifiedProgress(id), Rclone.GetFailedFiles(id)]);
    merge(answer);
    setState({ failedFiles: failed ?? [] });
  } catch (e) {
    logDiag('final statistics unavailable', e);
    setState((s) => ({ progress: { ...s.progress, isComplete: true }, failedFiles: [] }));
  }
}

export async function manualRefresh(): Promise<void> {
  const id = getState().providerId;
  if (!id || getState().refreshing) return;
  setState({ refreshing: true });
  try {
    const p = replaceProgress(await Rclone.GetUnifiedProgress(id));
    putProgress(p);
    if (p.isComplete && !getState().inProgress) await loadFinalStats();
  } catch (e) {
    logDiag('manual refresh failed', e);
  } finally {
    setState({ refreshing: false });
  }
}

/** Coming back to the window: catch up with what happened meanwhile. */
export function onWindowBack(): void {
  if (!getState().providerId) return;
  void loadFinalStats();
  if (getState().inProgress) startProgressPoll();
}

let catalogueTimer: ReturnType<typeof setInterval> | null = null;
let animTimer: ReturnType<typeof setInterval> | null = null;
let animTarget = 0;

export function startCataloguePoll(): void {
  stopCataloguePoll();
  setState({ cataloguing: true });
  catalogueTimer = setInterval(() => void catalogueOnce(), CATALOGUE_EVERY_MS);
}

export function stopCataloguePoll(): void {
  if (catalogueTimer) clearInterval(catalogueTimer);
  catalogueTimer = null;
  if (getState().cataloguing) setState({ cataloguing: false });
}

const catalogueOnce = oneAtATime(async (): Promise<void> => {
  try {
    const st = await Rclone.GetCatalogingStatus();
    if (catalogueTimer && typeof st?.totalElements === 'number') animateRetrieved(st.totalElements);
  } catch (e) {
    logDiag('cataloguing status unavailable', e);
  }
});

/** Moves the retrieved counter towards the target, never downwards in an animation. */
export function animateRetrieved(target: number): void {
  const start = getState().retrievedShown;
  if (target <= start) {
    stopAnimation();
    setState({ retrievedShown: target });
    return;
  }
  if (animTimer && target === animTarget) return;
  stopAnimation();
  animTarget = target;
  const began = Date.now();
  animTimer = setInterval(() => {
    const share = (Date.now() - began) / COUNT_ANIMATION_MS;
    setState({ retrievedShown: easedCount(start, target, share) });
    if (share >= 1) stopAnimation();
  }, COUNT_ANIMATION_STEP_MS);
}

export function stopAnimation(): void {
  if (animTimer) clearInterval(animTimer);
  animTimer = null;
}

export function resetRetrieved(): void {
  stopAnimation();
  animTarget = 0;
  setState({ retrievedShown: 0 });
}
