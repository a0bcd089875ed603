import { describe, expect, it } from 'vitest';
import { en } from './en';
import { fr } from './fr';
import { fill, initialLang, lookup, translate } from './translate';

const keysOf = (t: Record<string, Record<string, string>>) =>
  Object.entries(t).flatMap(([g, ks]) => Object.keys(ks).map((k) => `${g}.${k}`));

describe('message tables', () => {
  it('have the same 266 keys in 27 groups, none empty', () => {
    expect(Object.keys(en)).toHaveLength(27);
    expect(keysOf(en)).toHaveLength(266);
    expect(keysOf(fr).sort()).toEqual(keysOf(en).sort());
    for (const t of [en, fr] as Record<string, Record<string, string>>[]) {
      for (const k of keysOf(t)) expect(lookup(t, {}, k), k).not.toBe('');
    }
  });

  it('use in French the same placeholders as in English', () => {
    const names = (s: string) => [...s.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
    for (const k of keysOf(en)) {
      expect(names(translate('fr', k)), k).toEqual(names(translate('en', k)));
    }
  });
});

describe('lookup', () => {
  it('falls back to English, then to the key', () => {
    const partial = { common: { back: 'Retour' } };
    expect(lookup(partial, en, 'common.back')).toBe('Retour');
    expect(lookup(partial, en, 'common.close')).toBe('Close');
    expect(lookup(partial, en, 'nothing.here')).toBe('nothing.here');
  });

  it('fills placeholders and leaves unknown ones', () => {
    expect(fill('{a} of {b} {c}', { a: 1, b: 'x' })).toBe('1 of x {c}');
    expect(translate('en', 'indexCache.partial', { deleted: 2, failed: 1 })).toBe(
      'Cleared 2, but 1 could not be removed.',
    );
  });

  it('starts in French unless English was stored', () => {
    expect(initialLang({ getItem: () => null })).toBe('fr');
    expect(initialLang({ getItem: () => 'en' })).toBe('en');
    expect(initialLang({ getItem: () => 'de' })).toBe('fr');
  });
});
