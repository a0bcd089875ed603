import { describe, expect, it } from 'vitest';
import { shallowEqual } from './store';

describe('shallowEqual', () => {
  const list = [1, 2];
  it.each([
    [1, 1, true],
    [NaN, NaN, true],
    ['a', 'b', false],
    [null, {}, false],
    [{ a: 1, b: list }, { a: 1, b: list }, true],
    [{ a: 1, b: list }, { a: 1, b: [1, 2] }, false],
    [{ a: 1 }, { a: 1, b: undefined }, false],
    [{ a: 1, c: undefined }, { a: 1, b: undefined }, false],
    [[1, 'x'], [1, 'x'], true],
    [[1], { 0: 1 }, false],
  ])('%j and %j: %s', (a, b, equal) => {
    expect(shallowEqual(a, b)).toBe(equal);
  });
});
