// The program runs the import; the page follows it by polling its state,
// whether this page started it or found it running when it opened.
import { Import } from '../api';
import { capacityRefusal } from '../logic/misc';
import { errorText } from '../logic/text';
import { logDiag } from '../state/log';
import { getState, setState } from '../state/store';
import { size, t } from '../state/i18n';
import type { ImportState } from '../types';
import { askCapacity, sleep } from './ui';
import { startCataloguePoll, stopCataloguePoll } from './progressPolls';
import { startScanPoll } from './ntfsRights';

const FOLLOW_EVERY_MS = 500;
/** A state the program could not give is asked again, this many times in a row at most. */
const FOLLOW_TRIES = 20;

/** What the page shows of the import's state while it runs. */
function show(st: ImportState): void {
  if (st.providerId && st.providerId !== getState().providerId) setState({ providerId: st.providerId });
  if (st.running && st.phase === 'cataloguing') {
    if (!getState().cataloguing) startCataloguePoll();
  } else if (getState().cataloguing) {
    stopCataloguePoll();
  }
  if (st.catalogued) {
    const c = st.catalogued;
    setState((s) =>
      s.progress.totalElements === c.totalElements && s.progress.totalFiles === c.totalFiles
        ? {}
        : { progress: { ...s.progress, totalFiles: c.totalFiles, totalFolders: c.totalFolders, totalElements: c.totalElements } },
    );
  }
  if (st.verification) setState({ verification: st.verification });
}

let asked = 0;

/** The quotas refused: the user says whether the import goes on anyway. */
async function answerCapacity(st: ImportState): Promise<void> {
  if (asked === st.id) return;
  asked = st.id;
  const refusal = capacityRefusal(st.capacity);
  let goOn = true;
  if (refusal) {
    goOn = await askCapacity(
      t('errors.insufficientArvelloSpace', {
        scope: t(refusal.scopeKey),
        remaining: size(refusal.remainingBytes),
        required: size(refusal.requiredBytes),
      }),
    );
  }
  try {
    await Import.Answer(st.id, goOn);
  } catch (e) {
    // Asked again at the next poll: the import waits for an answer.
    asked = 0;
    logDiag('answering the quota question failed', e);
  }
}

/**
 * Polls the import until it ends; its last state. A state that cannot be
 * read for a while ends the wait with the last one known, marked ended.
 */
export async function followImport(first: ImportState, { quiet = false } = {}): Promise<ImportState> {
  let st = first;
  let misses = 0;
  let scanFollowed = false;
  for (;;) {
    if (st.id !== first.id) return { ...st, running: false };
    if (!quiet) show(st);
    if (st.awaitingAnswer) void answerCapacity(st);
    if (!quiet && !scanFollowed && st.plan.rights && st.phase === 'copying') {
      scanFollowed = true;
      startScanPoll();
    }
    if (!st.running) break;
    await sleep(FOLLOW_EVERY_MS);
    try {
      st = await Import.State();
      misses = 0;
    } catch (e) {
      logDiag('import state unavailable', e);
      if (++misses >= FOLLOW_TRIES) return { ...st, running: false, outcome: 'interrupted', error: errorText(e) };
    }
  }
  if (!quiet && getState().cataloguing) stopCataloguePoll();
  return st;
}
