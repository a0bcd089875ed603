import { describe, expect, it } from 'vitest';
import {
  capacityRefusal,
  cleanupFailure,
  cleanupOutcome,
  driveLabel,
  effectiveRoots,
  oneAtATime,
  providerList,
} from './misc';
import type { CapacityCheck, QuotaStatus } from '../types';

const quota = (remainingBytes: number): QuotaStatus => ({ hasQuota: true, quotaBytes: 0, usedBytes: 0, remainingBytes });

describe('driveLabel', () => {
  it.each([
    [{ siteName: ' Ventes ', driveName: ' Documents ' }, 'Ventes / Documents'],
    [{ siteName: '', siteUrl: 'https://x/sites/v', driveName: 'Docs' }, 'https://x/sites/v / Docs'],
    [{ driveName: 'Docs' }, 'Docs'],
    [{ siteName: 'Ventes' }, 'Ventes'],
    [{ driveId: 'b!42' }, 'b!42'],
  ])('%j', (d, label) => {
    expect(driveLabel(d)).toBe(label);
  });
});

describe('capacityRefusal', () => {
  const base: CapacityCheck = {
    checked: true,
    isAdmin: false,
    allowed: false,
    sourceBytes: 5000,
    platform: quota(10),
    user: quota(20),
    folder: quota(30),
  };
  it.each([
    [{ ...base, checked: false }, null],
    [{ ...base, allowed: true }, null],
    [base, { scopeKey: 'quota.platform', remainingBytes: 10, requiredBytes: 5000 }],
    [{ ...base, blockingScope: 'folder' }, { scopeKey: 'quota.folder', remainingBytes: 30, requiredBytes: 5000 }],
    [{ ...base, blockingScope: 'tenant' }, { scopeKey: 'quota.unknown', remainingBytes: 0, requiredBytes: 5000 }],
  ])('%#', (check, expected) => {
    expect(capacityRefusal(check)).toEqual(expected);
  });
});

describe('index cache outcome', () => {
  it.each([
    [{ deleted: null, failed: null }, true, 'indexCache.successNone'],
    [{ deleted: ['a'], failed: null }, true, 'indexCache.successOne'],
    [{ deleted: ['a', 'b'], failed: [] }, true, 'indexCache.successMany'],
    [{ deleted: ['a'], failed: [{ path: 'b', error: 'busy' }] }, false, 'indexCache.partial'],
  ])('%j', (r, ok, key) => {
    expect(cleanupOutcome(r)).toMatchObject({ ok, key });
  });

  it('recognises the refusal during a transfer in any case', () => {
    expect(cleanupFailure('A Transfer Is In Progress; stop it').key).toBe('indexCache.transferActive');
    expect(cleanupFailure('disk error')).toEqual({ ok: false, key: 'indexCache.error', params: { error: 'disk error' } });
  });
});

describe('providers and roots', () => {
  it('lists the program keys in order, local source last', () => {
    expect(providerList({ Box: 'box', Dropbox: 'dropbox' })).toEqual(['Box', 'Dropbox', 'Ordinateur Local']);
  });
  it.each([
    [[], ['']],
    [[''], ['']],
    [['a', 'b'], ['a', 'b']],
  ])('%j', (ids, roots) => {
    expect(effectiveRoots(ids)).toEqual(roots);
  });
});

describe('oneAtATime', () => {
  it('starts no call while the last one is unanswered, and starts again after it, even after a failure', async () => {
    let calls = 0;
    let answer: () => void = () => {};
    const poll = oneAtATime(async () => {
      calls++;
      await new Promise<void>((resolve) => (answer = resolve));
      if (calls === 1) throw new Error('late and failed');
    });
    const first = poll();
    await poll();
    await poll();
    expect(calls).toBe(1);
    answer();
    await expect(first).rejects.toThrow('late and failed');
    const second = poll();
    expect(calls).toBe(2);
    answer();
    await second;
  });
});
