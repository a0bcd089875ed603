// The offer to bring the changes since the last import, and the pass it runs.
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport, type Transport } from '../bridge';
import { setState } from '../state/store';
import { bringChanges, offersChanges, passDate, type PassInfo } from './incremental';

const pass = (over: Partial<PassInfo> = {}): PassInfo => ({
  id: 1,
  kind: 'first',
  startedAt: '2026-12-15T09:30:00Z',
  finishedAt: '2026-12-15T10:00:00Z',
  added: 0,
  changed: 0,
  removed: 0,
  retried: 0,
  failed: 0,
  complete: true,
  ...over,
});

function transport(answer: (method: string, args: unknown[]) => unknown): { calls: unknown[][]; t: Transport } {
  const calls: unknown[][] = [];
  return {
    calls,
    t: {
      call: async (_object, method, args) => {
        calls.push([method, ...args]);
        return answer(method, args);
      },
      subscribe: () => () => undefined,
    },
  };
}

afterEach(() => {
  setTransport(null);
  setState({ host: '' });
});

describe('offersChanges', () => {
  it.each([
    [null, false],
    [pass(), true],
    [pass({ complete: false }), false],
    [pass({ finishedAt: null }), false],
    [pass({ kind: 'incremental', complete: true }), true],
  ])('%o -> %s', (p, want) => expect(offersChanges(p)).toBe(want));
});

describe('passDate', () => {
  it('is the start of the pass in the chosen language, or the text as it came', () => {
    expect(passDate(pass(), 'fr')).toMatch(/^15\/12\/2026/);
    expect(passDate(pass(), 'en')).toMatch(/^15\/12\/2026/);
    expect(passDate(pass({ startedAt: 'hier' }), 'fr')).toBe('hier');
  });
});

describe('bringChanges', () => {
  it('has the program run the pass of the catalogue, follows it and gives its record', async () => {
    setState({ host: 'ozmir.example' });
    const done = pass({ kind: 'incremental', added: 2, changed: 1, removed: 1 });
    const state = (running: boolean) => ({ id: 3, running, outcome: running ? '' : 'complete', pass: running ? null : done, plan: {} });
    let polls = 0;
    const { calls, t } = transport((m) => (m === 'Start' ? state(true) : m === 'State' ? state(++polls < 2) : null));
    setTransport(t);
    expect(await bringChanges(7)).toEqual(done);
    expect(calls[0]).toEqual(['Start', { source: '', roots: [], providerId: 7, mode: 'incremental' }]);
    // The platform sign-in stays in the program.
    expect(calls.map((c) => c[0])).toEqual(['Start', 'State', 'State']);
  });

  it('fails with the error the pass ended with', async () => {
    const { t } = transport((m) =>
      m === 'Start' ? { id: 4, running: false, outcome: 'failed', error: 'rclone: exit status 1', plan: {} } : null,
    );
    setTransport(t);
    await expect(bringChanges(7)).rejects.toThrow('rclone: exit status 1');
  });
});
