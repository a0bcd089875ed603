// Incremental passes of a selection already imported (local folders or a
// cloud source): the last pass and the pass that brings the changes since,
// as the program records them.
import { Import } from '../api';
import { call } from '../bridge';
import { followImport } from './importFollow';

export interface PassInfo {
  id: number;
  kind: string;
  startedAt: string;
  finishedAt: string | null;
  added: number;
  changed: number;
  removed: number;
  retried: number;
  failed: number;
  complete: boolean;
}

/** The latest import of any source: the one whose destination is configured. */
export interface LastImport {
  providerId: number;
  name: string;
  kind: string;
  pass: PassInfo;
}

export const Passes = {
  GetLastPass: (providerId: number) => call<PassInfo | null>('Rclone', 'GetLastPass', providerId),
  GetLastImport: () => call<LastImport | null>('Rclone', 'GetLastImport'),
  StartIncrementalPass: (providerId: number, dest: string) =>
    call<PassInfo>('Rclone', 'StartIncrementalPass', providerId, dest),
};

/** Changes are offered once a pass has ended with everything on the platform. */
export function offersChanges(pass: PassInfo | null | undefined): pass is PassInfo {
  return !!pass && pass.complete && !!pass.finishedAt;
}

/** The start of the pass, the moment the next one brings the changes since. */
export function passDate(pass: PassInfo, lang: string): string {
  const d = new Date(pass.startedAt);
  if (Number.isNaN(d.getTime())) return pass.startedAt;
  return new Intl.DateTimeFormat(lang === 'fr' ? 'fr-FR' : 'en-GB', { dateStyle: 'short', timeStyle: 'short' }).format(d);
}

/**
 * Runs the pass into the platform folder of the last import, in the
 * program; its record once it has ended.
 */
export async function bringChanges(providerId: number): Promise<PassInfo> {
  const started = await Import.Start({ source: '', roots: [], providerId, mode: 'incremental' });
  const end = await followImport(started, { quiet: true });
  if (end.outcome !== 'complete') throw new Error(end.error || end.outcome);
  return end.pass as PassInfo;
}
