import { describe, expect, it } from 'vitest';
import type { UploadGuardView } from '../bridge/types';
import { deletedFiles, guardNotice, guardedFiles, restoreRow } from './review_lists';

const guard = (fields: Partial<UploadGuardView>): UploadGuardView => ({
  modified: 0,
  suspicious: 0,
  ransomware: 0,
  encrypted: 0,
  reported: false,
  restore_point_url: null,
  restore_point_known: false,
  paths: [],
  ...fields,
});

describe('deletedFiles', () => {
  it('lists ten of fifteen files, without the folder itself', () => {
    const paths = ['/Fatture/', ...Array.from({ length: 15 }, (_, i) => `/Fatture/f${i + 1}.pdf`)];
    const listed = deletedFiles(paths, 'it');
    expect(listed.shown).toHaveLength(10);
    expect(listed.shown.slice(0, 3)).toEqual(['/Fatture/f1.pdf', '/Fatture/f2.pdf', '/Fatture/f3.pdf']);
    expect(listed.others).toBe(5);
  });
});

describe('guardedFiles', () => {
  it.each<[string, Partial<UploadGuardView>, string[], number]>([
    ['ranked paths keep their order', { ransomware: 2, modified: 3, paths: ['/z', '/a', '/m', '/b'] }, ['/z', '/a', '/m', '/b'], 1],
    ['unranked paths are sorted', { modified: 2, paths: ['/z', '/a'] }, ['/a', '/z'], 0],
    ['more paths than counts', { suspicious: 1, paths: ['/b', '/a', '/c'] }, ['/a', '/b', '/c'], 0],
  ])('%s', (_, fields, shown, others) => {
    expect(guardedFiles(guard(fields), 'it')).toEqual({ shown, others });
  });
});

describe('guard texts', () => {
  it.each<[Partial<UploadGuardView>, string]>([
    [{ ransomware: 1, encrypted: 1 }, 'event.upload_guard_ransomware'],
    [{ encrypted: 1 }, 'event.upload_guard_encrypted'],
    [{ modified: 9 }, 'event.upload_guard_triggered'],
  ])('%j', (fields, key) => {
    expect(guardNotice(guard(fields))).toBe(key);
  });

  it.each<[Partial<UploadGuardView>, boolean, 'dated' | 'plain' | null]>([
    [{ restore_point_known: true, restore_point_url: null }, true, null],
    [{ restore_point_known: true, restore_point_url: 'https://a.example.it/r' }, false, 'dated'],
    [{ restore_point_known: false }, true, 'plain'],
    [{ restore_point_known: false }, false, null],
  ])('restore row %j offered %s', (fields, offered, row) => {
    expect(restoreRow(guard(fields), offered)).toBe(row);
  });
});
