import type {
  AppInfo,
  KeychainStatus,
  Logged,
  ServerInfoView,
  ServiceEvent,
  StatusResponse,
  StatusView,
  TrashItem,
  UploadGuardView,
  UpdateStatus,
  WorkspaceView,
  WorkspacesView,
} from '../bridge/types';

// Answers of the native side shared by the unit and the browser tests.

export const kServer = 'https://archivio.example.it';
export const kEmail = 'anna@example.it';
export const kFolder = '/home/anna/Corvessa';

export type AppInfoFields = AppInfo;

export const appInfo = (fields: Partial<AppInfo> = {}): AppInfo => ({
  version: '1.7.3',
  language: 'system',
  server_url: kServer,
  email: kEmail,
  local_root: kFolder,
  last_server_url: kServer,
  autostart: true,
  update_version: null,
  device_name: 'portatile',
  channel: 'stable',
  notifications: true,
  proxy_mode: 'system',
  proxy_url: null,
  links: { guide: 'https://www.corvessa.it/guida', provider: 'https://www.nestavio.it', website: 'https://www.corvessa.it' },
  theme: 'light',
  welcome_shown: true,
  wiped: false,
  os: 'linux',
  tray_available: true,
  keychain_missing: false,
  linux_package: 'deb',
  preview: null,
  ...fields,
});

export const signedOutInfo = (fields: Partial<AppInfo> = {}) =>
  appInfo({ server_url: null, email: null, local_root: null, last_server_url: null, ...fields });

export const GiB = 1024 ** 3;

export const statusView = (fields: Partial<StatusView> = {}): StatusView => ({
  state: { state: 'idle' },
  paused: false,
  quota_used: null,
  quota_total: null,
  account: {
    email: kEmail,
    display_name: 'Anna Rossi',
    tenant_name: 'Studio Rossi',
    organization: 'Studio Rossi',
    groups: [{ name: 'Amministrazione', role: 'admin', role_label: null }],
    quota: { used: 1.5 * GiB, total: 10 * GiB, configured: true, unlimited: false, scope: null },
  },
  perimeters: [],
  capabilities: {
    kind: 'business',
    shared: false,
    trash: true,
    web_links: [
      { kind: 'activity', url: 'https://archivio.example.it/attivita' },
      { kind: 'approvals', url: 'https://archivio.example.it/approvazioni' },
    ],
    module_counts: { approvals: 2 },
  },
  first_choice: false,
  pending_mass_changes: 0,
  pending_deletes: 0,
  next_retry_at_ms: null,
  local_watch_limited: false,
  upload_guard: null,
  ...fields,
});

export const running = (fields: Partial<StatusView> = {}): StatusResponse => ({
  configured: true,
  starting: false,
  status: statusView(fields),
  error: null,
});

export const notConfigured: StatusResponse = { configured: false, starting: false, status: null, error: null };

export const serverInfo = (fields: Partial<ServerInfoView> = {}): ServerInfoView => ({
  tenant_name: 'Studio Rossi',
  password_reset_url: null,
  min_client_version: '1.0.0',
  client_supported: true,
  browser_login: false,
  ...fields,
});

export const keychainOk: KeychainStatus = { state: 'ok', saved: true };

export const noUpdate: UpdateStatus = {
  enabled: true,
  checking: false,
  last_check: null,
  result: 'up_to_date',
  version: null,
  notes: {},
  channel: 'stable',
  manual: false,
};

export const synced = (path: string, at = Date.UTC(2026, 0, 5, 9, 30)): Logged => ({
  at,
  count: 1,
  event: { type: 'item_synced', direction: 'upload', action: 'modified', path },
});

// Many rows of activity and attention, as a busy account has them.
export function busyLists(activityRows: number, attentionItems: number): { activity: Logged[]; attention: Logged[] } {
  const kinds: ((i: number) => ServiceEvent)[] = [
    (i) => ({ type: 'locked', path: `/Progetti/bloccato-${i}.docx` }),
    (i) => ({ type: 'rejected', reason: 'infected', path: `/Posta/allegato-${i}.exe` }),
    (i) => ({ type: 'incompatible_name', remote_path: `/Clienti/nome:${i}.txt`, issue: { code: 'forbidden_char', ch: ':' } }),
    (i) => ({ type: 'item_error', path: `/Archivio/errore-${i}.pdf`, error: { source: 'retries_exhausted', attempts: 5 } }),
  ];
  return {
    activity: Array.from({ length: activityRows }, (_, i) => synced(`/Documenti/file-${i}.odt`, Date.UTC(2026, 0, 5, 9, i % 60))),
    attention: Array.from({ length: attentionItems }, (_, i) => ({ at: 0, count: 1, event: kinds[i % kinds.length]!(i) })),
  };
}

export const trashItem = (id: string, name = `file-${id}.txt`, fields: Partial<TrashItem> = {}): TrashItem => ({
  id,
  kind: 'file',
  name,
  original_path: `/Documenti/${name}`,
  original_parent_id: null,
  size: 2048,
  item_count: null,
  deleted_at: '2026-01-05T09:30:00Z',
  deleted_from: 'this_device',
  sha256: null,
  ...fields,
});

export const spaces = (...list: Partial<WorkspaceView>[]): WorkspacesView => ({
  available: true,
  disabled: false,
  folder_name: 'Spazi',
  archive_name: 'Studio Rossi',
  spaces: list.map((fields, i) => ({
    id: `w${i + 1}`,
    name: `Spazio ${i + 1}`,
    role: 'editor',
    role_label: null,
    selected: true,
    folder: `/home/anna/Corvessa/Spazi/Spazio ${i + 1}`,
    can_delete: true,
    can_move: true,
    can_restore: true,
    ...fields,
  })),
  archived: [],
});

export const uploadGuard = (fields: Partial<UploadGuardView> = {}): UploadGuardView => ({
  modified: 3,
  suspicious: 0,
  ransomware: 0,
  encrypted: 0,
  reported: false,
  restore_point_url: null,
  restore_point_known: false,
  paths: ['/Documenti/a.docx', '/Documenti/b.xlsx', '/Documenti/c.pdf'],
  ...fields,
});
