import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { call, captureToken } from './bridge';

function fakeStorage(): Storage {
  const m = new Map<string, string>();
  return {
    getItem: (k) => m.get(k) ?? null,
    setItem: (k, v) => void m.set(k, v),
    removeItem: (k) => void m.delete(k),
    clear: () => m.clear(),
    key: () => null,
    get length() {
      return m.size;
    },
  };
}

function answer(status: number, body: unknown): Response {
  return new Response(typeof body === 'string' ? body : JSON.stringify(body), { status });
}

describe('bridge', () => {
  let fetchMock: ReturnType<typeof vi.fn>;
  const replaced: string[] = [];

  beforeEach(() => {
    fetchMock = vi.fn();
    vi.stubGlobal('fetch', fetchMock);
    vi.stubGlobal('sessionStorage', fakeStorage());
    vi.stubGlobal('window', {
      location: { hash: '#token=s3cr3t&x=1', pathname: '/', search: '' },
      history: { replaceState: (_s: unknown, _t: string, url: string) => replaced.push(url) },
    });
    captureToken();
  });
  afterEach(() => vi.unstubAllGlobals());

  it('keeps the token from the fragment and takes it out of the address', () => {
    expect(sessionStorage.getItem('ozmir.bridgeToken')).toBe('s3cr3t');
    expect(replaced.at(-1)).toBe('/#x=1');
  });

  it('posts the arguments as a JSON array with the token header', async () => {
    fetchMock.mockResolvedValue(answer(200, { result: { ok: true } }));
    await expect(call('Auth', 'ValidatePlatform', 'acme.ozmir.com')).resolves.toEqual({ ok: true });
    const [url, init] = fetchMock.mock.calls[0];
    expect(url).toBe('/rpc/Auth/ValidatePlatform');
    expect(init.method).toBe('POST');
    expect(init.headers['X-Ozmir-Token']).toBe('s3cr3t');
    expect(JSON.parse(init.body)).toEqual(['acme.ozmir.com']);
    expect(url).not.toContain('s3cr3t');
  });

  it.each([
    [answer(200, { result: null }), null],
    [answer(200, {}), null],
  ])('answers null for no result (%#)', async (res, value) => {
    fetchMock.mockResolvedValue(res);
    await expect(call('Rclone', 'ResetTransferProgress')).resolves.toBe(value);
  });

  it.each([
    [answer(200, { error: 'a transfer is in progress' }), 'a transfer is in progress'],
    [answer(401, ''), 'unauthorized'],
    [answer(404, ''), 'unknown method'],
    [answer(400, 'expected 2 arguments'), 'bad arguments'],
    [answer(500, 'boom'), 'status 500'],
    [answer(200, 'not json'), 'invalid answer'],
  ])('rejects %#', async (res, text) => {
    fetchMock.mockResolvedValue(res);
    await expect(call('Rclone', 'DeleteArvelloIndexDatabases')).rejects.toThrow(text);
  });

  it('rejects when the server cannot be reached', async () => {
    fetchMock.mockRejectedValue(new TypeError('Failed to fetch'));
    await expect(call('App', 'OpenURL', 'https://x')).rejects.toThrow('bridge unreachable');
  });
});
