// @vitest-environment happy-dom
// Where the source folders are chosen, Google Drive's missing shared drives
// are told, with the way to list them again.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, expect, it } from 'vitest';
import { setTransport } from '../bridge';
import { setLang } from '../state/i18n';
import { setState } from '../state/store';
import { FoldersStep } from './FoldersStep';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  setTransport(null);
  setState({ driveNotice: null, provider: '' });
});

it('tells of the shared drives missing or left out, and lists them again on demand', async () => {
  setLang('fr');
  setState({
    provider: 'Google Drive',
    panel: 'source',
    driveNotice: { error: 'rclone backend drives failed: exit status 1', leftOut: ['Archives', 'Compta'] },
  });
  const calls: string[] = [];
  setTransport({
    call: async (_o, method) => (calls.push(method), {}),
    subscribe: () => () => undefined,
  });
  const el = document.createElement('div');
  document.body.append(el);
  const root = createRoot(el);
  await act(async () => root.render(<FoldersStep />));
  const notice = el.querySelector('[role="status"]');
  expect(notice?.textContent).toContain("Les Drive partagés n'ont pas pu être listés");
  expect(notice?.textContent).toContain('rclone backend drives failed: exit status 1');
  expect(notice?.textContent).toContain(
    'Drive partagés laissés de côté (leur identifiant est inutilisable) : Archives, Compta',
  );
  const button = notice?.querySelector('button');
  expect(button?.textContent).toBe('Lister à nouveau les Drive partagés');
  await act(async () => button?.click());
  expect(calls).toEqual(['RefreshGoogleSharedDrives']);
  expect(el.querySelector('[role="status"]')).toBeNull();
  act(() => root.unmount());
});
