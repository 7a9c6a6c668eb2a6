// The records the native side answers with, as far as the screens read them.

export type ServiceError = {
  kind: string;
  code?: string | null;
  retry_after_s?: number | null;
  url?: string | null;
  message?: string | null;
  raw_code?: string | null;
  http_status?: number | null;
  min_version?: string | null;
  new_url?: string | null;
};

export type StopReason = string | { [name: string]: Record<string, unknown> };

export type EngineState =
  | { state: 'idle' | 'syncing' | 'offline' | 'keychain_unavailable' }
  | { state: 'paused'; reason: string }
  | { state: 'stopped'; reason: StopReason };

export type Quota = {
  used: number;
  total: number | null;
  configured: boolean;
  unlimited: boolean;
  scope?: string | null;
  files?: number | null;
  versions?: number | null;
  trash?: number | null;
};

export type Group = { name: string; role: string; role_label?: string | null };

export type AccountView = {
  email: string;
  display_name?: string | null;
  tenant_name?: string | null;
  organization?: string | null;
  groups?: Group[];
  quota?: Quota | null;
  quota_used?: number | null;
  quota_total?: number | null;
};

export type WebLink = { url: string; kind: string };

export type AccountCapabilities = {
  kind?: string;
  shared?: boolean;
  trash?: boolean;
  web_links?: WebLink[];
  module_counts?: Record<string, number>;
  old_links?: number;
  restore_point?: boolean;
  show_purchase?: boolean;
};

export type PerimeterView = {
  perimeter: string;
  workspace_id?: string | null;
  name?: string | null;
  folder?: string | null;
  role?: string | null;
  role_label?: string | null;
  state: EngineState;
};

export type PleskBackupView = {
  available: boolean;
  selected: boolean;
  ask_continue: boolean;
  size?: number;
  files?: number;
  folder?: string | null;
  aside_folder?: string | null;
  no_space: { required: number; available: number } | null;
};

export type WorkspaceView = {
  id: string;
  name: string;
  role: string;
  role_label?: string | null;
  selected: boolean;
  folder?: string | null;
  can_delete?: boolean;
  can_move?: boolean;
  can_restore: boolean;
};

export type ArchivedSpace = { id: string; name: string; path: string; reason: string; at_ms: number };

export type WorkspacesView = {
  available: boolean;
  disabled: boolean;
  folder_name?: string | null;
  archive_name?: string | null;
  spaces: WorkspaceView[];
  archived: ArchivedSpace[];
};

export type TrashItem = {
  id: string;
  kind: string;
  name: string;
  original_path: string;
  original_parent_id?: string | null;
  size: number;
  item_count?: number | null;
  deleted_at: string;
  deleted_from?: string | null;
  sha256?: string | null;
};

export type TrashPage = { items: TrashItem[]; next_cursor: string | null; has_more: boolean };

export type TrashRestoreResult = {
  id: string;
  status: string;
  error?: string | null;
  renamed?: boolean;
  relocated?: boolean;
  restored_items?: number;
  entry?: { name?: string; path?: string } | null;
};

export type ShareView = {
  id: string;
  name: string;
  owner: string;
  shared_at: string | null;
  edit: boolean;
  selected: boolean;
  folder: string | null;
  size: number | null;
  files: number | null;
};

export type SharesView = {
  available: boolean;
  folder_name?: string | null;
  aside_folder?: string | null;
  shares?: ShareView[];
};

export type ProtectionView = {
  delete_threshold: number;
  confirm_deletes: boolean;
  exclusions: string[];
  default_exclusions: string[];
  threshold_min: number;
  threshold_max: number;
};

export type SelectionFolder = {
  id: string;
  parent: string | null;
  name: string;
  size: number | null;
  files: number | null;
  local_size: number;
  online_only: boolean;
};

export type SelectionSpace = { id: string; name: string; selected: boolean; size: number | null; files: number | null; freeing: boolean };

export type SelectionView = {
  first_choice: boolean;
  ready: boolean;
  folders: SelectionFolder[];
  root_files_size: number;
  root_files: number;
  total_size: number;
  total_files: number;
  total_local: number;
  workspaces_available: boolean;
  spaces: SelectionSpace[];
  free_disk: number | null;
};

export type StatusView = {
  state: EngineState;
  paused: boolean;
  quota_used?: number | null;
  quota_total?: number | null;
  account?: AccountView | null;
  perimeters?: PerimeterView[];
  shares?: SharesView | null;
  plesk_backup?: PleskBackupView | null;
  workspaces?: WorkspacesView | null;
  account_kind?: string;
  upload_guard?: UploadGuardView | null;
  capabilities?: AccountCapabilities | null;
  logo?: unknown;
  logo_dark?: unknown;
  first_choice?: boolean;
  pending_mass_changes?: number;
  pending_deletes?: number;
  next_retry_at_ms?: number | null;
  local_watch_limited?: boolean;
  progress?: ProgressView | null;
};

export type ProgressView = {
  pending_uploads: number;
  pending_downloads: number;
  bytes_done: number;
  bytes_total: number;
};

export type StatusResponse = {
  configured: boolean;
  starting: boolean;
  status: StatusView | null;
  error: ServiceError | null;
};

export type ServiceEvent = { type: string; [field: string]: unknown };

export type Logged = { at: number; event: ServiceEvent; count: number };

export type AppInfo = {
  version: string;
  language: string;
  server_url: string | null;
  email: string | null;
  local_root: string | null;
  last_server_url: string | null;
  links: Record<string, string>;
  theme: string;
  welcome_shown: boolean;
  wiped: boolean;
  os: string;
  tray_available: boolean;
  [key: string]: unknown;
};

export type ServerInfoView = {
  tenant_name: string | null;
  password_reset_url: string | null;
  min_client_version: string;
  client_supported: boolean;
  browser_login: boolean;
};

export type LoginOutcome =
  | { result: 'logged_in'; account: AccountView }
  | { result: 'two_factor_required'; challenge_id: string; methods: string[] };

export type KeychainStatus = { state: string; saved: boolean };

export type UpdateStatus = {
  enabled: boolean;
  checking: boolean;
  last_check: number | null;
  result: string;
  version: string | null;
  notes: Record<string, string>;
  channel: string;
  manual: boolean;
};

export type MassChangeView = {
  id: string;
  kind: string;
  direction: string;
  paths: string[];
  perimeter?: string;
  space?: string | null;
  shared_folders?: string[];
  whole_folder?: boolean;
};

export type UploadGuardView = {
  modified: number;
  suspicious: number;
  ransomware: number;
  encrypted: number;
  reported: boolean;
  restore_point_url: string | null;
  restore_point_known: boolean;
  paths: string[];
};

export type Command =
  | { command: 'sync_now' | 'pause' | 'resume' | 'retry_uploads' | 'retry_failed_items' }
  | { command: 'resolve_mass_change'; id: string; accept: boolean }
  | { command: 'resolve_upload_guard'; resume: boolean };

export type LegalPages = { cookie: string; privacy: string; rules: string; terms: string };
