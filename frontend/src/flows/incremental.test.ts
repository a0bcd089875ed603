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
  it('hands the platform sign-in over, then runs the pass into the last destination', async () => {
    setState({ host: 'ozmir.example' });
    const done = pass({ kind: 'incremental', added: 2, changed: 1, removed: 1 });
    const { calls, t } = transport((m) => (m === 'GetArvelloToken' ? 'tok' : m === 'StartIncrementalPass' ? done : null));
    setTransport(t);
    expect(await bringChanges(7)).toEqual(done);
    expect(calls).toEqual([
      ['GetArvelloToken'],
      ['SetArvelloInfo', 'ozmir.example', 'tok', '', 0, ''],
      ['StartIncrementalPass', 7, 'arvello'],
    ]);
  });
});
