// The platform address field keeps a bare host: no scheme, no trailing slash.

export const HOST_MAX_LENGTH = 253;
export const VALIDATION_DELAY_MS = 400;

export function normalizeHost(text: string): string {
  return text
    .trim()
    .toLowerCase()
    .replace(/^https?:\/\//, '')
    .replace(/\/+$/, '');
}

/**
 * How long to wait before validating an edit: at once for what looks like a
 * paste (a long text whose length jumped by more than 4), else after a pause.
 */
export function validationDelay(previous: string, next: string): number {
  const jump = Math.abs(next.length - previous.length);
  return next.length > 4 && jump > 4 ? 0 : VALIDATION_DELAY_MS;
}

/** Where "Open my platform" leads: the platform, inside the destination when one is chosen. */
export function platformAddress(host: string, destFolderId: string): string {
  let base = host.trim();
  if (!/^https?:\/\//.test(base)) base = `https://${base}`;
  base = base.replace(/\/+$/, '');
  return destFolderId ? `${base}/docs/${destFolderId}` : base;
}

export type SignInOutcome = 'cancelled' | 'noResponse' | 'success' | 'verify';

/** Reads the result text of the browser sign-in. */
export function classifySignIn(result: string | null | undefined): SignInOutcome {
  const text = (result ?? '').toLowerCase();
  if (text.includes('cancelled')) return 'cancelled';
  if (text === '' || text.includes('timeout') || text.includes('no authorization')) return 'noResponse';
  if (text.includes('success')) return 'success';
  return 'verify';
}
