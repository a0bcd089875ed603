// Google Drive's shared drives: what the connection says of them reaches the
// folders step, and listing them again clears or renews the notice.
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport, type Transport } from '../bridge';
import { getState, setState } from '../state/store';
import { listSharedDrivesAgain, setupProvider } from './source';

function transport(answer: (method: string) => unknown): { calls: string[]; t: Transport } {
  const calls: string[] = [];
  return {
    calls,
    t: {
      call: async (_object, method) => {
        calls.push(method);
        const r = answer(method);
        if (r instanceof Error) throw r;
        return r;
      },
      subscribe: () => () => undefined,
    },
  };
}

const FAILED = 'rclone backend drives failed: exit status 1';

afterEach(() => {
  setTransport(null);
  setState({ driveNotice: null, drivesListing: false, provider: '', cancelled: false, sourceIds: [], sourceNames: [] });
});

describe('connecting Google Drive', () => {
  it.each([
    [undefined, null],
    [{}, null],
    [{ sharedDrivesError: FAILED }, { error: FAILED, leftOut: [] }],
    [{ leftOutDrives: ['Archives'] }, { error: '', leftOut: ['Archives'] }],
  ])('answer %o -> notice %o', async (googleDrive, notice) => {
    setState({ driveNotice: { error: 'from an earlier connection', leftOut: [] } });
    setTransport(transport((m) => (m === 'ConnectAndIndex' ? { out: '', id: 2, googleDrive } : null)).t);
    await setupProvider('Google Drive');
    expect(getState().driveNotice).toEqual(notice);
    expect(getState().step).toBe(3);
  });
});

describe('listSharedDrivesAgain', () => {
  const chosen = { sourceIds: ['Mon Drive/Projets'], sourceNames: ['Projets'] };

  it.each([
    // Listed at last: the tree gains the shared drives, so the old choice goes.
    ['listed', {}, null, { sourceIds: [], sourceNames: [] }, true],
    ['listed, one left out', { leftOutDrives: ['Archives'] }, { error: '', leftOut: ['Archives'] }, { sourceIds: [], sourceNames: [] }, true],
    ['failing again', { sharedDrivesError: 'again' }, { error: 'again', leftOut: [] }, chosen, true],
    // Nothing rewritten: the tree stays as it was.
    ['layout not written', new Error('cannot write rclone.conf'), { error: 'cannot write rclone.conf', leftOut: [] }, chosen, false],
  ])('%s', async (_name, answer, notice, choice, renewed) => {
    setState({ provider: 'Google Drive', driveNotice: { error: FAILED, leftOut: [] }, ...chosen });
    const treeKey = getState().treeKey;
    const { calls, t } = transport(() => answer);
    setTransport(t);
    await listSharedDrivesAgain();
    expect(calls).toEqual(['RefreshGoogleSharedDrives']);
    const s = getState();
    expect(s.driveNotice).toEqual(notice);
    expect({ sourceIds: s.sourceIds, sourceNames: s.sourceNames }).toEqual(choice);
    expect(s.treeKey !== treeKey).toBe(renewed);
    expect(s.drivesListing).toBe(false);
  });

  it('leaves a newer connection alone when its answer comes late', async () => {
    let answerRefresh: (v: unknown) => void = () => undefined;
    setTransport({
      call: (_object, method) =>
        method === 'RefreshGoogleSharedDrives'
          ? new Promise((r) => (answerRefresh = r))
          : Promise.resolve(method === 'ConnectAndIndex' ? { id: 3, googleDrive: { sharedDrivesError: 'new' } } : null),
      subscribe: () => () => undefined,
    });
    setState({ provider: 'Google Drive', driveNotice: { error: FAILED, leftOut: [] } });
    const refresh = listSharedDrivesAgain();
    await setupProvider('Google Drive');
    answerRefresh({});
    await refresh;
    expect(getState().driveNotice).toEqual({ error: 'new', leftOut: [] });
  });
});
