// What the user is told about an item that was not imported: a plain reason
// in their language instead of rclone's English text (which stays available
// beside it and in the report), what can be tried again, and the items of the
// chosen folders that no import can carry over.
import type { FailedFile } from '../types';
import type { ImportViews, Progress } from './progress';

/** A text of the message tables and its placeholders. */
export interface Reason {
  key: string;
  params: Record<string, string>;
}

const reason = (name: string, params: Record<string, string> = {}): Reason => ({
  key: `failureReason.${name}`,
  params,
});

// A double-quoted text as the program writes names: backslash escapes inside.
// A lone quote between quotes (`"""`) is taken as the quote character itself.
const QUOTED = String.raw`"((?:\\.|[^"\\])+|")"`;
const unescape = (s: string) => s.replace(/\\(.)/gu, '$1');

const NAME_REFUSED = new RegExp(String.raw`invalid name(?:\s+${QUOTED})?\s*:?\s*(.*)$`, 'isu');

/** Why the platform refuses a name, from the reason text that follows it. */
function nameReason(message: string): Reason {
  const m = NAME_REFUSED.exec(message);
  const name = m?.[1] !== undefined ? unescape(m[1]) : '';
  // Without the "invalid name" form, the whole message is the reason.
  const why = (m ? m[2] : message).trim();
  const withName = (params: Record<string, string>) => (name ? { name, ...params } : params);

  const character = new RegExp(String.raw`(?:forbidden|invalid) character\s+${QUOTED}`, 'iu').exec(why);
  if (character) return reason('nameCharacter', withName({ character: unescape(character[1]) }));
  const length = /(?:longer than|exceeds|more than)\s+(\d+)\s+char/i.exec(why);
  if (length) return reason('nameLength', withName({ limit: length[1] }));
  if (/space/i.test(why) && /start|end|begin|leading|trailing/i.test(why)) return reason('nameSpace', withName({}));
  if (why) return reason('nameOther', withName({ reason: why }));
  return reason('name', withName({}));
}

const has = (text: string, ...parts: string[]) => parts.some((p) => text.includes(p));

/**
 * The plain reason of a failure, from the program's error code and rclone's
 * message. The code decides when it is specific; the message fills in for
 * older codes ("UNKNOWN", an HTTP status) that say less than the text.
 */
export function failureReason(errorCode: string | null | undefined, message: string | null | undefined): Reason {
  const code = (errorCode ?? '').trim().toUpperCase();
  const text = message ?? '';
  const low = text.toLowerCase();

  // An item below a folder that failed carries that folder's fate, and
  // often its message too: the code tells them apart.
  if (code === 'PARENT_FOLDER_REFUSED' || code === 'ANCESTOR_FOLDER_REFUSED') return reason('folderRefused');
  if (
    code === 'PARENT_FOLDER_FAILED' ||
    code === 'ANCESTOR_FOLDER_FAILED' ||
    has(low, 'parent folder could not be created', 'ancestor folder failed to be created')
  ) {
    return reason('folderFailed');
  }
  if (code === 'INVALID_NAME' || has(low, 'invalid name', 'forbidden character', 'filename contains invalid characters')) {
    return nameReason(text);
  }
  // A full platform may answer with any status; its text names the quota.
  if (code === 'DISK_FULL' || /^(?:ERROR_)?507$/.test(code) || has(low, 'quota', 'no space left', 'insufficient storage')) {
    return reason('diskFull');
  }
  // rclone opens the source before it sends anything: a missing file there
  // is one that left the source since it was listed.
  if (code === 'SOURCE_GONE' || has(low, 'no such file or directory', 'object not found')) return reason('sourceGone');
  if (
    code === 'FILE_OPEN_FAILED' ||
    code === 'PERMISSION_DENIED' ||
    code.startsWith('GOOGLE_') ||
    has(low, 'failed to open', 'permission denied', 'access is denied', 'input/output error')
  ) {
    return reason('sourceUnreadable');
  }
  if (
    code === 'TIMEOUT' ||
    /^(?:ERROR_)?5\d\d$/.test(code) ||
    has(low, 'timeout', 'deadline exceeded', 'connection refused', 'connection reset', 'no such host', 'network is unreachable')
  ) {
    return reason('platformUnreachable');
  }
  return reason('notCopied');
}

/** How many failures may pass on another try, by the record or by the list. */
export function retryableCount(p: Pick<Progress, 'retryable'>, failed: readonly FailedFile[]): number {
  return Math.max(p.retryable, failed.filter((f) => f.retryable === true).length);
}

/**
 * The one way on that the end of an import offers. The resume sends what was
 * never sent and tries again the failures that may pass, so a single button
 * does both: "Continue" while some files were never sent, "Retry the failed
 * files" when those failures are all that is left.
 */
export function endOffer(
  p: Pick<Progress, 'retryable' | 'remaining'>,
  v: Pick<ImportViews, 'partlySucceeded' | 'resumable'>,
  failed: readonly FailedFile[],
): 'continue' | 'retry' | null {
  if (!v.partlySucceeded) return null;
  const retryable = retryableCount(p, failed);
  if (v.resumable && p.remaining > retryable) return 'continue';
  if (retryable > 0) return 'retry';
  return v.resumable ? 'continue' : null;
}

/** The text of the line about links and special files left out; null when there are none. */
export function notImportedKey(count: number): string | null {
  if (!(count > 0)) return null;
  return count === 1 ? 'transfer.notImportedOne' : 'transfer.notImportedMany';
}
