// The one place that knows how the page reaches the program: a token-guarded
// JSON call per bound method on the loopback server, and one Server-Sent
// Events stream for pushed events.

const TOKEN_KEY = 'ozmir.bridgeToken';

export type BoundObject = 'App' | 'Auth' | 'Import' | 'Rclone' | 'Service';

/** A transport other than the loopback server (the development mock). */
export interface Transport {
  call(object: BoundObject, method: string, args: unknown[]): Promise<unknown>;
  subscribe(event: string, handler: (...values: unknown[]) => void): () => void;
}

export class BridgeError extends Error {
  readonly status: number;
  constructor(message: string, status: number) {
    super(message);
    this.name = 'BridgeError';
    this.status = status;
  }
}

let override: Transport | null = null;

/** Replaces the loopback transport; used only by the development build. */
export function setTransport(t: Transport | null): void {
  override = t;
}

/**
 * Takes the token from the URL fragment once, keeps it for the tab's life and
 * removes it from the address bar so it never travels further.
 */
export function captureToken(): string | null {
  const hash = window.location.hash.replace(/^#/, '');
  const params = new URLSearchParams(hash);
  const fromHash = params.get('token');
  if (fromHash) {
    sessionStorage.setItem(TOKEN_KEY, fromHash);
    params.delete('token');
    const rest = params.toString();
    const clean = window.location.pathname + window.location.search + (rest ? `#${rest}` : '');
    window.history.replaceState(null, '', clean);
    return fromHash;
  }
  return sessionStorage.getItem(TOKEN_KEY);
}

export function hasToken(): boolean {
  return !!sessionStorage.getItem(TOKEN_KEY);
}

function token(): string {
  return sessionStorage.getItem(TOKEN_KEY) ?? '';
}

async function httpCall(object: BoundObject, method: string, args: unknown[]): Promise<unknown> {
  let res: Response;
  try {
    res = await fetch(`/rpc/${object}/${method}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Ozmir-Token': token() },
      body: JSON.stringify(args),
      cache: 'no-store',
    });
  } catch (e) {
    throw new BridgeError(`bridge unreachable: ${e instanceof Error ? e.message : String(e)}`, 0);
  }
  if (res.status === 401) throw new BridgeError(`unauthorized call ${object}.${method}`, 401);
  if (res.status === 404) throw new BridgeError(`unknown method ${object}.${method}`, 404);
  if (res.status === 400) {
    const body = await res.text().catch(() => '');
    throw new BridgeError(`bad arguments for ${object}.${method}${body ? `: ${body}` : ''}`, 400);
  }
  if (!res.ok) throw new BridgeError(`call ${object}.${method} failed with status ${res.status}`, res.status);
  let payload: unknown;
  try {
    payload = await res.json();
  } catch {
    throw new BridgeError(`invalid answer from ${object}.${method}`, res.status);
  }
  if (payload && typeof payload === 'object') {
    const p = payload as Record<string, unknown>;
    if (typeof p.error === 'string' && p.error !== '') throw new BridgeError(p.error, 200);
    if ('result' in p) return p.result ?? null;
  }
  return null;
}

/** Calls a bound method; rejects with the method's error text. */
export function call<T = unknown>(object: BoundObject, method: string, ...args: unknown[]): Promise<T> {
  const t = override;
  if (t) return t.call(object, method, args) as Promise<T>;
  return httpCall(object, method, args) as Promise<T>;
}

type Handler = (...values: unknown[]) => void;
const handlers = new Map<string, Set<Handler>>();
let source: EventSource | null = null;
const attached = new Set<string>();

function ensureSource(): EventSource {
  if (!source) {
    // The token travels in the URL here only: EventSource cannot send headers.
    source = new EventSource(`/events?token=${encodeURIComponent(token())}`);
  }
  return source;
}

function attach(event: string): void {
  if (attached.has(event)) return;
  attached.add(event);
  ensureSource().addEventListener(event, (msg) => {
    let values: unknown[] = [];
    try {
      const parsed = JSON.parse((msg as MessageEvent<string>).data);
      values = Array.isArray(parsed) ? parsed : [parsed];
    } catch {
      return;
    }
    for (const h of handlers.get(event) ?? []) h(...values);
  });
}

/** Subscribes to a pushed event; returns the unsubscribe function. */
export function subscribe(event: string, handler: Handler): () => void {
  const t = override;
  if (t) return t.subscribe(event, handler);
  let set = handlers.get(event);
  if (!set) {
    set = new Set();
    handlers.set(event, set);
  }
  set.add(handler);
  attach(event);
  return () => {
    set!.delete(handler);
  };
}
