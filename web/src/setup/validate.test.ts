import { describe, expect, it } from 'vitest';
import { looksLikeAddress, validateLogin } from './validate';

describe('validateLogin', () => {
  it.each([
    ['a.example', 'anna@example.it', 'pw', undefined],
    [' ', 'anna@example.it', 'pw', 'missing_fields'],
    ['a.example', '  ', 'pw', 'missing_fields'],
    ['a.example', 'anna@example.it', '   ', 'missing_fields'],
    ['a.example', ' anna@example.it ', 'pw', undefined],
    ['a.example', 'anna@example', 'pw', 'invalid_email'],
    ['a.example', 'anna@@example.it', 'pw', 'invalid_email'],
    ['a.example', 'an na@example.it', 'pw', 'invalid_email'],
    ['a.example', '@example.it', 'pw', 'invalid_email'],
    ['a.example', 'anna@example.', 'pw', 'invalid_email'],
    ['a.example', 'a@b.c', 'pw', undefined],
  ])('%j %j %j', (address, email, password, expected) => {
    expect(validateLogin(address, email, password)).toBe(expected);
  });
});

describe('looksLikeAddress', () => {
  it.each([
    ['archivio.it', true],
    ['https://a.b', false],
    ['x.it/', true],
    ['archivio', false],
    ['.it', false],
    ['à.éé', true],
    ['1.2.3.4', false],
  ])('%j', (address, expected) => expect(looksLikeAddress(address)).toBe(expected));
});
