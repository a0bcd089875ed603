// The check after a cloud import: every chosen folder is compared with its
// platform copy and what differs is gathered for the completion screen.
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport, type Transport } from '../bridge';
import { getState, setState } from '../state/store';
import { verifyImport } from './importFlow';

function transport(answer: (method: string, args: unknown[]) => unknown): { calls: unknown[][]; t: Transport } {
  const calls: unknown[][] = [];
  return {
    calls,
    t: {
      call: async (_object, method, args) => {
        calls.push([method, ...args]);
        const r = answer(method, args);
        if (r instanceof Error) throw r;
        return r;
      },
      subscribe: () => () => undefined,
    },
  };
}

afterEach(() => setState({ verification: null, providerId: null }));

describe('verifyImport', () => {
  it('adds up the folders and lists what differs', async () => {
    setState({ providerId: null });
    const { calls, t } = transport((_m, args) =>
      args[0] === 'gdrive:A'
        ? { Checked: 3, Matches: 3, Mismatch: 0, Missing: 0, Differences: null }
        : { Checked: 2, Matches: 1, Mismatch: 1, Missing: 1, Differences: [{ Path: 'X/Y/b.txt', Reason: 'sizes differ' }] },
    );
    setTransport(t);
    await verifyImport('gdrive', ['A', 'X/Y/']);
    expect(calls).toEqual([
      ['VerifyCopy', 'gdrive:A', 'arvello:A', false],
      ['VerifyCopy', 'gdrive:X/Y', 'arvello:Y', false],
    ]);
    expect(getState().verification).toEqual({
      running: false,
      checked: 5,
      differenceCount: 2,
      differences: [{ path: 'X/Y/b.txt', reason: 'sizes differ' }],
      error: '',
    });
  });

  it('keeps what a check compared before it stopped', async () => {
    setTransport(
      transport((_m, args) =>
        args[0] === 'gdrive:A'
          ? { Checked: 4, Matches: 3, Mismatch: 1, Missing: 0, Differences: [{ Path: 'A/x', Reason: 'sizes differ' }],
              Error: 'rclone check failed: exit status 2' }
          : { Checked: 2, Matches: 2, Mismatch: 0, Missing: 0, Differences: null },
      ).t,
    );
    await verifyImport('gdrive', ['A', 'B']);
    const v = getState().verification;
    expect(v?.checked).toBe(6);
    expect(v?.differenceCount).toBe(1);
    expect(v?.error).toContain('exit status 2');
  });

  it('shows a failed check as such', async () => {
    setTransport(transport(() => new Error('rclone check failed: exit status 2')).t);
    await verifyImport('dropbox', ['']);
    expect(getState().verification?.running).toBe(false);
    expect(getState().verification?.error).toContain('exit status 2');
  });
});
