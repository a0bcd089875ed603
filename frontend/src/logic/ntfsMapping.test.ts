import { describe, expect, it } from 'vitest';
import type { ArvelloUser, PrincipalMatch } from '../types';
import {
  choicesToSave,
  confirmEntries,
  listComplete,
  noChoices,
  offerFor,
  restoreChoices,
  rowStatus,
  select,
  toggleIgnore,
  visibleRows,
} from './ntfsMapping';

const user = (id: string, login: string, name: string): ArvelloUser => ({ id, login, name, email: '', type: 'user' });
const group = (id: string, name: string): ArvelloUser => ({ id, login: name.toLowerCase(), name, email: '', type: 'group' });
const jean = user('1', 'jdupont', 'Jean Dupont');
const marie = user('2', 'mmartin', 'Marie Martin');
const marc = user('3', 'mmartinez', 'Marc Martinez');
const paul = user('4', 'plefevre', 'Paul Lefèvre');
const compta = group('11', 'Comptabilite');
const direction = group('12', 'Direction');
const all = [jean, marie, marc, paul, compta, direction];

const p = (principal: string, sid: string, type = 'user') => ({ principal, sid, type, count: 3 });
const rows: PrincipalMatch[] = [
  { principal: p('ACME\\jean.dupont', 'S-1-5-21-9-1104'), status: 'exact', match: jean },
  // A loose group candidate for a user: never offered to it.
  { principal: p('ACME\\mmartin', 'S-1-5-21-9-1105'), status: 'ambiguous', candidates: [marie, marc, compta] },
  { principal: p('ACME\\Compta', 'S-1-5-21-9-1201', 'group'), status: 'ambiguous', candidates: [compta] },
  { principal: p('Invité', ''), status: 'missing' },
];

const ids = (us: ArvelloUser[]) => us.map((u) => u.id);

describe('offerFor', () => {
  it('offers a user principal only users, its candidates first, none taken by another principal', () => {
    const o = offerFor(rows, rows[1], restoreChoices(rows, []), all, '');
    expect(ids(o.suggested)).toEqual(['2', '3']);
    // Jean is matched to the first principal.
    expect(ids(o.others)).toEqual(['4']);
  });

  it('offers a group principal only groups', () => {
    const o = offerFor(rows, rows[2], noChoices(), all, '');
    expect(ids(o.suggested)).toEqual(['11']);
    expect(ids(o.others)).toEqual(['12']);
  });

  it('leaves out an entry chosen for another principal, and frees it when that one is ignored', () => {
    let c = select(restoreChoices(rows, []), 'S-1-5-21-9-1105', '4');
    expect(ids(offerFor(rows, rows[3], c, all, '').others)).toEqual(['2', '3']);
    expect(ids(offerFor(rows, rows[1], c, all, '').others)).toEqual(['4']);
    c = toggleIgnore(c, 'S-1-5-21-9-1104', true);
    expect(ids(offerFor(rows, rows[3], c, all, '').others)).toEqual(['1', '2', '3']);
  });

  it('filters by name or login, ignoring letter case', () => {
    const c = restoreChoices(rows, []);
    expect(ids(offerFor(rows, rows[3], c, all, 'MARTINEZ').others)).toEqual(['3']);
    expect(ids(offerFor(rows, rows[3], c, all, 'plef').others)).toEqual(['4']);
  });
});

describe('saved choices', () => {
  it('saves an ignored principal with an empty target and restores it ignored', () => {
    let c = restoreChoices(rows, []);
    c = toggleIgnore(c, 'Invité', true);
    c = select(c, 'S-1-5-21-9-1105', '3');
    const saved = choicesToSave(rows, c);
    expect(saved.map((o) => [o.principal.principal, o.targetUserID])).toEqual([
      ['ACME\\jean.dupont', '1'],
      ['ACME\\mmartin', '3'],
      ['Invité', ''],
    ]);
    const back = restoreChoices(rows, saved);
    expect(back.ignored).toEqual({ Invité: true });
    expect(back.selected).toEqual({ 'S-1-5-21-9-1104': '1', 'S-1-5-21-9-1105': '3' });
    expect(rowStatus(rows[3], back).key).toBe('ntfsMapping.statusIgnored');
  });

  it('lets a saved choice win over the exact match, and ignores choices for other principals', () => {
    const back = restoreChoices(rows, [
      { principal: p('ACME\\jean.dupont', 'S-1-5-21-9-1104'), targetUserID: '' },
      { principal: p('ACME\\ancien', 'S-1-5-21-9-9999'), targetUserID: '4' },
    ]);
    expect(back.ignored).toEqual({ 'S-1-5-21-9-1104': true });
    expect(back.selected).toEqual({});
  });

  it('drops a saved target the platform no longer lists', () => {
    const back = restoreChoices(rows, [{ principal: p('Invité', ''), targetUserID: '999' }], all);
    expect(back.selected).toEqual({ 'S-1-5-21-9-1104': '1' });
    expect(listComplete(rows, back)).toBe(false);
  });

  it('ignoring clears the selection', () => {
    const c = toggleIgnore(select(noChoices(), 'k', '1'), 'k', true);
    expect(c).toEqual({ selected: {}, ignored: { k: true } });
  });

  it('confirms one entry per principal, empty when ignored or without a choice', () => {
    const c = toggleIgnore(restoreChoices(rows, []), 'Invité', true);
    expect(confirmEntries(rows, c).map((o) => o.targetUserID)).toEqual(['1', '', '', '']);
  });
});

describe('listComplete', () => {
  it('is complete at once with only exact matches', () => {
    expect(listComplete([rows[0]], restoreChoices([rows[0]], []))).toBe(true);
  });
  it('needs a choice or an ignore for every other principal', () => {
    let c = restoreChoices(rows, []);
    expect(listComplete(rows, c)).toBe(false);
    c = select(c, 'S-1-5-21-9-1105', '2');
    c = select(c, 'S-1-5-21-9-1201', '11');
    expect(listComplete(rows, c)).toBe(false);
    expect(listComplete(rows, toggleIgnore(c, 'Invité', true))).toBe(true);
  });
});

describe('visibleRows', () => {
  it.each([
    ['', 'all', ['ACME\\jean.dupont', 'ACME\\mmartin', 'ACME\\Compta', 'Invité']],
    ['', 'groups', ['ACME\\Compta']],
    ['', 'users', ['ACME\\jean.dupont', 'ACME\\mmartin', 'Invité']],
    ['MARTINEZ', 'all', ['ACME\\mmartin']],
    ['1201', 'all', ['ACME\\Compta']],
    ['comptabilite', 'users', ['ACME\\mmartin']],
    ['jdupont', 'all', ['ACME\\jean.dupont']],
  ] as const)('search %j with filter %s', (query, filter, names) => {
    expect(visibleRows(rows, query, filter).map((m) => m.principal.principal)).toEqual(names);
  });
});
