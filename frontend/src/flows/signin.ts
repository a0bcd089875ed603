// Step 1: the platform address, its validation and the browser sign-in.
import { App, Auth } from '../api';
import { classifySignIn, normalizeHost, validationDelay } from '../logic/host';
import { errorText } from '../logic/text';
import { getState, setState } from '../state/store';
import { t } from '../state/i18n';
import { alertUser } from './ui';
import { checkAdmin } from './admin';

let pending: ReturnType<typeof setTimeout> | null = null;
let latest = 0;

export function onHostInput(raw: string): void {
  const previous = getState().host;
  const host = normalizeHost(raw);
  setState({ host, validation: 'unknown', hostHint: '', validating: false });
  if (pending) clearTimeout(pending);
  pending = null;
  latest += 1; // an answer to an older text no longer counts
  const delay = validationDelay(previous, host);
  if (delay === 0) void validateNow();
  else pending = setTimeout(() => void validateNow(), delay);
}

/** Validates the current address; only the answer to the latest request counts. */
export async function validateNow(): Promise<void> {
  if (pending) clearTimeout(pending);
  pending = null;
  const host = getState().host;
  const mine = ++latest;
  if (!host) {
    setState({ validation: 'unknown', hostHint: '', validating: false });
    return;
  }
  setState({ validating: true });
  try {
    const r = await Auth.ValidatePlatform(host);
    if (mine !== latest) return;
    if (r?.ok) setState({ validation: 'valid', hostHint: '', validating: false });
    else setState({ validation: 'invalid', hostHint: r?.reason || t('platform.notRecognized'), validating: false });
  } catch (e) {
    if (mine !== latest) return;
    const msg = e instanceof Error && e.message ? e.message : 'validation';
    setState({ validation: 'invalid', hostHint: `${t('platform.networkError')}: ${msg}`, validating: false });
  }
}

async function signedIn(): Promise<void> {
  setState({ signedIn: true });
  await checkAdmin();
  setState({ step: 2 });
}

export async function signIn(): Promise<void> {
  const s = getState();
  if (s.signingIn) return;
  if (!s.host) {
    alertUser(t('alerts.enterDomain'));
    return;
  }
  if (s.validation !== 'valid') {
    await validateNow();
    if (getState().validation !== 'valid') return;
  }
  setState({ signingIn: true });
  try {
    const result = await App.StartOAuthFlowDeepLink(getState().host);
    switch (classifySignIn(result)) {
      case 'cancelled':
        break;
      case 'noResponse':
        setState({ hostHint: t('platform.noResponse') });
        break;
      case 'success':
        await signedIn();
        break;
      case 'verify':
        if ((await Auth.IsAuthenticated()) === true) await signedIn();
        else setState({ hostHint: t('platform.connectionRefused') });
        break;
    }
  } catch (e) {
    setState({ hostHint: `${t('platform.authError')}: ${errorText(e)}` });
  } finally {
    setState({ signingIn: false });
  }
}
