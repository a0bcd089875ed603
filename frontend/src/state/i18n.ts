// Texts and formatting in the language of the store.
import { formatNumber as fmtNumber, storeLang, translate, type Lang, type Params } from '../i18n/translate';
import { formatSize } from '../logic/size';
import { getState, setState, useStore } from './store';

export function t(key: string, params?: Params): string {
  return translate(getState().lang, key, params);
}

export function num(n: number): string {
  return fmtNumber(getState().lang, n);
}

export function size(bytes: number): string {
  return formatSize(bytes, getState().lang);
}

export function collator(): Intl.Collator {
  return new Intl.Collator(getState().lang === 'fr' ? 'fr-FR' : 'en-US', { sensitivity: 'base', numeric: true });
}

export function setLang(lang: Lang): void {
  storeLang(typeof localStorage === 'undefined' ? undefined : localStorage, lang);
  document.documentElement.lang = lang;
  setState({ lang });
}

/** Re-renders the caller when the language changes and hands back t(). */
export function useT(): typeof t {
  useStore((s) => s.lang);
  return t;
}
