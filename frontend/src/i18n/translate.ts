// Message lookup: "group.key" in the current language, English when missing,
// placeholders in braces replaced by the caller's values.
import { en } from './en';
import { fr } from './fr';

export type Lang = 'fr' | 'en';
type Table = Record<string, Record<string, string>>;

export const tables: Record<Lang, Table> = { en, fr };

export type Params = Record<string, string | number>;

export function lookup(primary: Table | undefined, fallback: Table, key: string): string {
  const [group, name] = splitKey(key);
  const own = primary?.[group]?.[name];
  if (typeof own === 'string') return own;
  const base = fallback[group]?.[name];
  return typeof base === 'string' ? base : key;
}

function splitKey(key: string): [string, string] {
  const dot = key.indexOf('.');
  return dot < 0 ? [key, ''] : [key.slice(0, dot), key.slice(dot + 1)];
}

export function fill(text: string, params?: Params): string {
  if (!params) return text;
  return text.replace(/\{(\w+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(params, name) ? String(params[name]) : whole,
  );
}

export function translate(lang: Lang, key: string, params?: Params): string {
  return fill(lookup(tables[lang], tables.en, key), params);
}

export function hasKey(key: string): boolean {
  const [group, name] = splitKey(key);
  return typeof tables.en[group]?.[name] === 'string';
}

export function numberLocale(lang: string): string {
  return lang.startsWith('fr') ? 'fr-FR' : 'en-US';
}

export function formatNumber(lang: string, n: number): string {
  return new Intl.NumberFormat(numberLocale(lang)).format(n);
}

const LOCALE_KEY = 'locale';

export function initialLang(storage: Pick<Storage, 'getItem'> | undefined): Lang {
  try {
    const stored = storage?.getItem(LOCALE_KEY);
    if (stored === 'en' || stored === 'fr') return stored;
  } catch {
    /* storage can be unavailable in a locked-down web view */
  }
  return 'fr';
}

export function storeLang(storage: Pick<Storage, 'setItem'> | undefined, lang: Lang): void {
  try {
    storage?.setItem(LOCALE_KEY, lang);
  } catch {
    /* the choice then lasts for this run only */
  }
}
