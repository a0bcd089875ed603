import { describe, expect, it } from 'vitest';
import { formatSize } from './size';

// Intl puts narrow no-break spaces in French numbers; compare with plain blanks.
const plain = (s: string) => s.replace(/[\u00a0\u202f]/g, ' ');

describe('formatSize', () => {
  it.each([
    [0, '0 bytes', '0 octets'],
    [1023, '1023 bytes', '1023 octets'],
    [1024, '1.00 KB', '1,00 Ko'],
    [1536, '1.50 KB', '1,50 Ko'],
    [10 * 1024, '10.0 KB', '10,0 Ko'],
    [150 * 1024, '150 KB', '150 Ko'],
    [1023.9 * 1024, '1,024 KB', '1 024 Ko'],
    [5.25 * 1024 ** 3, '5.25 GB', '5,25 Go'],
    [2 * 1024 ** 5, '2.00 PB', '2,00 Po'],
    [3 * 1024 ** 6, '3,072 PB', '3 072 Po'],
  ])('%d bytes', (bytes, english, french) => {
    expect(plain(formatSize(bytes, 'en'))).toBe(english);
    expect(plain(formatSize(bytes, 'fr'))).toBe(french);
  });
});
