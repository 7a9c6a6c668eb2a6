import { describe, expect, it } from 'vitest';
import type { EngineState, ServiceEvent } from '../bridge/types';
import { catalogues, lookup, type Lang } from '../text/catalogue';
import { translate, type TextArgs } from '../text/translate';
import { arrayNames, enumNames } from '../testing/native_names';
import { eventText } from './events';
import { serviceStateText } from './states';

const kEngineTypes = arrayNames('service/events.cpp', 'kEngineTypes');
const kNoticeTypes = arrayNames('service/events.cpp', 'kNoticeTypes');
const kStopReasons = arrayNames('engine/events.cpp', 'kStopNames');
const kSources = arrayNames('engine/events.cpp', 'kSources');
const kPauseReasons = enumNames('engine/events.h', 'PauseReason');
const kActions = enumNames('engine/events.h', 'SyncAction');
const kRestricted = enumNames('engine/events.h', 'RestrictedAction');
const kRejected = enumNames('engine/events.h', 'RejectedReason');
const kBlocked = enumNames('engine/events.h', 'BlockedReason');
const kDirections = enumNames('protocol/reports.h', 'ChangeDirection');
const kChangeKinds = enumNames('protocol/reports.h', 'MassChangeKind');
const kReadOnly = enumNames('protocol/entry.h', 'ReadOnlyReason');
const kArchived = enumNames('service/layout/spaces_layout.h', 'ArchiveReason');
// Modules the service announces, and one a newer server could name.
const kModules = [...arrayNames('service/fleet/account_refresh.cpp', 'kAnnouncedModules'), 'approvals'];

const states = (): EngineState[] => [
  ...(['idle', 'syncing', 'offline', 'keychain_unavailable'] as const).map((state) => ({ state })),
  ...kPauseReasons.map((reason) => ({ state: 'paused' as const, reason })),
  ...kStopReasons.map((reason) => ({ state: 'stopped' as const, reason })),
  { state: 'stopped', reason: { client_too_old: { min_version: '9.0' } } },
  { state: 'stopped', reason: { archive_moved: { new_url: 'https://nuovo.example' } } },
  { state: 'stopped', reason: { server_error: { code: 'quota_exceeded', raw_code: null, http_status: 507, message: null } } },
];

// Every variant the native side can send, with each of its enumerations.
function everyEvent(): ServiceEvent[] {
  const path = '/Documenti/a';
  const samples: Record<string, ServiceEvent[]> = {
    state_changed: states().map((state) => ({ type: 'state_changed', state })),
    item_synced: kDirections.flatMap((direction) => kActions.map((action) => ({ type: 'item_synced', direction, action, path }))),
    incompatible_name: [{ type: 'incompatible_name', remote_path: path, issue: { code: 'forbidden_char', ch: ':' } }],
    rejected: [...kRejected, null].map((reason) => ({ type: 'rejected', path, reason })),
    read_only_violation: kReadOnly.flatMap((reason) => [null, '/b'].map((conflict_copy) => ({ type: 'read_only_violation', path, reason, conflict_copy }))),
    quota_updated: [null, 2048].map((total) => ({ type: 'quota_updated', used: 1024, total })),
    mass_change_pending: kChangeKinds.flatMap((kind) => kDirections.map((direction) => ({ type: 'mass_change_pending', id: 'm', kind, direction, count: 2, sample_paths: [] }))),
    item_error: [
      ...kSources.map((source) => ({ type: 'item_error', path, error: { source, code: 'not_found', kind: 'not_found', attempts: 3, reason: 'unknown' } })),
      ...kBlocked.map((reason) => ({ type: 'item_error', path, error: { source: 'blocked', reason } })),
    ],
    role_restricted: kRestricted.map((action) => ({ type: 'role_restricted', action, path, space: 'S' })),
    workspace_archived: kArchived.map((reason) => ({ type: 'workspace_archived', reason, path, space: 'S' })),
    shares_added: [1, 3].map((count) => ({ type: 'shares_added', count, name: 'N', owner: 'O' })),
    share_rights_changed: [true, false].map((edit) => ({ type: 'share_rights_changed', edit, name: 'N' })),
    cross_perimeter_move: [true, false].map((waiting) => ({ type: 'cross_perimeter_move', waiting, path })),
    module_disabled: kModules.map((module) => ({ type: 'module_disabled', module })),
    space_freed: [1, 2].map((files) => ({ type: 'space_freed', files, bytes: 10 })),
  };
  return [...kEngineTypes, ...kNoticeTypes].flatMap((type) => samples[type] ?? [{ type, path, aside: '/x', name: 'N', from: 'a', to: 'b' }]);
}

function watched(lang: Lang) {
  const missing: string[] = [];
  const t = (key: string, args?: TextArgs) => {
    if (!lookup(catalogues.it, key) || !lookup(catalogues.en, key)) missing.push(key);
    return translate(lang, key, args, 'X11; Linux x86_64');
  };
  return { t, missing };
}

// A catalogue family followed by a dot, left in a text, is a key shown as it is.
const kRawKey = new RegExp(`\\b(${Object.keys(catalogues.en).join('|')})\\.[a-z_]`);

describe.each(['it', 'en'] as Lang[])('in %s', (lang) => {
  it('every event reads as a text or is left out', () => {
    const { t, missing } = watched(lang);
    const raw = everyEvent()
      .map((event) => [event, eventText(t, event, lang)] as const)
      .filter(([, text]) => text !== undefined && kRawKey.test(text));
    expect(missing).toEqual([]);
    expect(raw).toEqual([]);
    expect(everyEvent().length).toBeGreaterThan(80);
  });

  it('every state and stop reason reads as a text, and the blocked page has its title', () => {
    const { t, missing } = watched(lang);
    for (const state of states()) serviceStateText(t, state);
    for (const reason of kStopReasons) t(`blocked.${reason}`);
    expect(missing).toEqual([]);
  });
});
