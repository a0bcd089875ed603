import { describe, expect, it } from 'vitest';
import { classifySignIn, normalizeHost, platformAddress, validationDelay } from './host';

describe('normalizeHost', () => {
  it.each([
    ['HTTPS://Acme.Ozmir.com/', 'acme.ozmir.com'],
    ['http://acme.ozmir.com///', 'acme.ozmir.com'],
    ['HtTp://acme.ozmir.com', 'acme.ozmir.com'],
    ['acme.ozmir.com', 'acme.ozmir.com'],
    ['  acme.ozmir.com/  ', 'acme.ozmir.com'],
    ['ftp://acme', 'ftp://acme'],
    ['', ''],
  ])('%j -> %j', (input, expected) => {
    expect(normalizeHost(input)).toBe(expected);
  });
});

describe('validationDelay', () => {
  it.each([
    ['', 'acme.ozmir.com', 0],
    ['acme', 'acme.', 400],
    ['', 'abcde', 0],
    ['', 'abcd', 400],
    ['acme.ozmir.com', 'acme', 400],
    ['acme.ozmir.com', 'a', 400],
    ['acme.ozmir.com.extra', 'acme.ozmir', 0],
  ])('%j -> %j waits %d', (prev, next, delay) => {
    expect(validationDelay(prev, next)).toBe(delay);
  });
});

describe('classifySignIn', () => {
  it.each([
    ['OAuth flow cancelled by user', 'cancelled'],
    ['Timeout or no authorization response', 'noResponse'],
    ['No authorization code received', 'noResponse'],
    ['', 'noResponse'],
    ['Deep link OAuth flow success!', 'success'],
    ['Token exchange error', 'verify'],
  ] as const)('%j -> %s', (text, outcome) => {
    expect(classifySignIn(text)).toBe(outcome);
  });
});

describe('platformAddress', () => {
  it.each([
    ['acme.ozmir.com', '', 'https://acme.ozmir.com'],
    ['acme.ozmir.com/', '42', 'https://acme.ozmir.com/docs/42'],
    ['http://acme.local', '7', 'http://acme.local/docs/7'],
  ])('%j + %j', (host, dest, expected) => {
    expect(platformAddress(host, dest)).toBe(expected);
  });
});
