import { describe, expect, it } from 'vitest';
import { pendingOverrides, type Override } from './use_overrides';

describe('pendingOverrides', () => {
  const checking: Override = { chosen: true, was: false };
  it.each<[string, Override, [string, boolean][], boolean]>([
    ['status as at the click', checking, [['w1', false]], true],
    ['status caught up with a check', checking, [['w1', true]], false],
    ['status caught up with an uncheck', { chosen: false, was: true }, [['w1', false]], false],
    ['flipped back after a failed call', { chosen: false, was: false }, [['w1', false]], false],
    ['gone from the status', checking, [], false],
  ])('%s', (_, override, status, kept) => {
    expect(pendingOverrides({ w1: override }, new Map(status))).toEqual(kept ? { w1: override } : {});
  });

  it('keeps the same object while nothing goes, so the page settles', () => {
    const overrides = { w1: checking, w2: { chosen: false, was: true } };
    expect(pendingOverrides(overrides, new Map([['w1', false], ['w2', true]]))).toBe(overrides);
  });
});
