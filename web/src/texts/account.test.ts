import { describe, expect, it } from 'vitest';
import type { AccountView } from '../bridge/types';
import { echo } from '../testing/echo';
import { accountRows, normaliseAddress, roleText, shownServer } from './account';

describe('shownServer', () => {
  it.each([
    ['https://archive.example.it', 'archive.example.it'],
    ['https://archive.example.it:443/x', 'archive.example.it'],
    ['archive.example.it:8443', 'archive.example.it:8443'],
    ['  http://host:80/path ', 'host'],
    ['http://host:8080', 'host:8080'],
    ['https://bad host/x?y', 'bad host'],
    ['ftp://[::1/path', '[::1'],
  ])('%j shows %j', (address, shown) => expect(shownServer(address)).toBe(shown));
});

describe('normaliseAddress', () => {
  it.each([
    [' archive.example.it/ ', 'https://archive.example.it'],
    ['http://a.example', 'http://a.example'],
    ['https://a.example//', 'https://a.example'],
  ])('%j becomes %j', (typed, normal) => expect(normaliseAddress(typed)).toBe(normal));
});

describe('roleText', () => {
  it.each([
    ['admin', null, 'role.admin'],
    ['editor', 'x', 'role.editor'],
    ['contributor', null, 'role.contributor'],
    ['viewer', 'Lettore', 'Lettore'],
    ['viewer', '', 'role.member'],
  ])('%s / %j', (role, label, expected) => expect(roleText(echo, role, label)).toBe(expected));
});

describe('accountRows', () => {
  const account: AccountView = {
    email: 'Anna@Example.it',
    display_name: ' anna@example.it ',
    organization: 'Acme',
    groups: [{ name: 'Sales', role: 'admin' }],
  };
  const ids = (rows: ReturnType<typeof accountRows>) => rows.map((row) => row.id);

  it('leaves out a name that is the e-mail and empty rows', () => {
    expect(ids(accountRows(echo, account, null))).toEqual(['org', 'group', 'email']);
    expect(ids(accountRows(echo, { ...account, display_name: 'Anna', organization: null }, 'https://a'))).toEqual([
      'user',
      'group',
      'email',
      'server',
    ]);
  });

  it('shortens several groups to one line and lists them all', () => {
    const groups = [
      { name: 'Sales', role: 'admin' },
      { name: 'Ops', role: 'x', role_label: 'Ospite' },
      { name: 'HR', role: 'editor' },
    ];
    const [row] = accountRows(echo, { email: '', groups }, null);
    expect(row!.value).toBe('account.more_groups {"first":"account.group_role {\\"name\\":\\"Sales\\",\\"role\\":\\"role.admin\\"}","count":2}');
    expect(row!.lines).toHaveLength(3);
    expect(row!.lines![1]).toBe('account.group_role {"name":"Ops","role":"Ospite"}');
  });

  it('shows the server by host with the full address as tooltip', () => {
    const server = accountRows(echo, null, 'https://a.example:8443/').find((row) => row.id === 'server');
    expect(server).toMatchObject({ value: 'a.example:8443', title: 'https://a.example:8443/', label: 'account.server' });
  });
});
