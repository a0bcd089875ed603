// Byte counts as people read them, in the units of the current language.
import { numberLocale } from '../i18n/translate';

const UNITS = {
  fr: ['octets', 'Ko', 'Mo', 'Go', 'To', 'Po'],
  en: ['bytes', 'KB', 'MB', 'GB', 'TB', 'PB'],
};

export function formatSize(bytes: number, lang: string): string {
  const units = lang.startsWith('fr') ? UNITS.fr : UNITS.en;
  const locale = numberLocale(lang);
  const n = Number.isFinite(bytes) ? bytes : 0;
  if (n < 1024) {
    return `${Math.trunc(n)} ${units[0]}`;
  }
  let value = n;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const decimals = value >= 100 ? 0 : value >= 10 ? 1 : 2;
  const text = new Intl.NumberFormat(locale, {
    minimumFractionDigits: decimals,
    maximumFractionDigits: decimals,
  }).format(value);
  return `${text} ${units[unit]}`;
}
