// @vitest-environment happy-dom
// The offer at start follows the latest import, whichever source it came from.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, expect, it } from 'vitest';
import { setTransport } from '../bridge';
import { setLang } from '../state/i18n';
import { setState } from '../state/store';
import { IncrementalOffer } from './IncrementalPanel';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const pass = {
  id: 4,
  kind: 'first',
  startedAt: '2026-12-15T09:30:00Z',
  finishedAt: '2026-12-15T10:00:00Z',
  added: 0,
  changed: 0,
  removed: 0,
  retried: 0,
  failed: 0,
  complete: true,
};

afterEach(() => setTransport(null));

it('offers the changes of the last cloud import and runs the pass for its source', async () => {
  setLang('en');
  setState({ host: 'ozmir.example' });
  const calls: unknown[][] = [];
  setTransport({
    call: async (_o, method, args) => {
      calls.push([method, ...args]);
      if (method === 'GetLastImport') return { providerId: 9, name: 'Dropbox', kind: 'dropbox', pass };
      if (method === 'Start')
        return {
          id: 2,
          running: false,
          outcome: 'complete',
          plan: args[0],
          pass: { ...pass, id: 5, kind: 'incremental', added: 3, changed: 1, removed: 2 },
        };
      return null;
    },
    subscribe: () => () => undefined,
  });
  const el = document.createElement('div');
  document.body.append(el);
  const root = createRoot(el);
  await act(async () => root.render(<IncrementalOffer />));
  expect(el.textContent).toContain('Your last import (Dropbox) is complete');
  const button = el.querySelector('button');
  expect(button?.textContent).toMatch(/^Bring the changes since/);
  await act(async () => button?.click());
  expect(calls.at(-1)).toEqual(['Start', { source: '', roots: [], providerId: 9, mode: 'incremental' }]);
  expect(el.textContent).toContain('3 added, 1 changed, 2 removed from the source');
  act(() => root.unmount());
});
