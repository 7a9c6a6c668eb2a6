import { invoke } from './transport';
import type {
  AccountView,
  AppInfo,
  Command,
  KeychainStatus,
  LegalPages,
  Logged,
  LoginOutcome,
  MassChangeView,
  ProtectionView,
  SelectionView,
  ServerInfoView,
  StatusResponse,
  TrashPage,
  TrashRestoreResult,
  UpdateStatus,
} from './types';

// One function per native command; each rejects with a ServiceError.

// Sign-in.
export const checkServer = (url: string) => invoke<ServerInfoView>('check_server', { url });
export const login = (url: string, email: string, password: string) =>
  invoke<LoginOutcome>('login', { url, email, password });
export const verifyTwoFactor = (
  url: string,
  email: string,
  challengeId: string,
  method: string,
  code: string,
) => invoke<AccountView>('verify_two_factor', { url, email, challengeId, method, code });
export const resumeLogin = (url: string, email: string) =>
  invoke<AccountView>('resume_login', { url, email });
export const browserLogin = (url: string) => invoke<AccountView>('browser_login', { url });
export const cancelBrowserLogin = () => invoke<null>('cancel_browser_login');

// Legal pages, sign-out and keyring.
export const legalPages = (server: string | null) =>
  invoke<LegalPages | null>('legal_pages', { server });
export const openLegalPage = (url: string) => invoke<boolean>('open_legal_page', { url });
export const openLegalAcceptance = (server: string | null, url: string | null) =>
  invoke<boolean>('open_legal_acceptance', { server, url });
export const logout = () => invoke<null>('logout');
export const keychainStatus = () => invoke<KeychainStatus>('keychain_status');
export const keychainFix = (action: string) => invoke<string>('keychain_fix', { action });
export const openPasswordReset = () => invoke<null>('open_password_reset');

// Setup folder.
export const defaultFolder = () => invoke<string | null>('default_folder');
export const checkSetupFolder = (localRoot: string) =>
  invoke<boolean>('check_setup_folder', { localRoot });
export const checkChangeFolder = (localRoot: string) =>
  invoke<boolean>('check_change_folder', { localRoot });
export const pickFolder = () => invoke<string | null>('pick_folder');
export const finishSetup = (
  localRoot: string,
  autostart: boolean | null,
  confirmUnknownOwner = false,
) => invoke<null>('finish_setup', { localRoot, autostart, confirmUnknownOwner });
export const changeFolder = (localRoot: string, confirmUnknownOwner = false) =>
  invoke<null>('change_folder', { localRoot, confirmUnknownOwner });
export const openFolder = () => invoke<null>('open_folder');
export const revealPath = (path: string) => invoke<null>('reveal_path', { path });

// Service, selection, protection and activity.
export const status = () => invoke<StatusResponse>('status');
export const restartService = () => invoke<null>('restart_service');
export const send = (command: Command) => invoke<null>('send_command', { command });
export const pendingMassChanges = () => invoke<MassChangeView[]>('pending_mass_changes');
export const selectionView = () => invoke<SelectionView>('selection_view');
export const setSelection = (onlineOnly: string[], workspaces: Record<string, boolean>) =>
  invoke<null>('set_selection', { onlineOnly, workspaces });
export const setWorkspaceSelected = (id: string, selected: boolean) =>
  invoke<null>('set_workspace_selected', { id, selected });
export const setShareSelected = (id: string, selected: boolean) =>
  invoke<null>('set_share_selected', { id, selected });
export const pleskBackupChoice = (keep: boolean) => invoke<null>('plesk_backup_choice', { keep });
export const setPleskBackupSelected = (selected: boolean) =>
  invoke<null>('set_plesk_backup_selected', { selected });
export const getProtection = () => invoke<ProtectionView>('get_protection');
export const setProtection = (deleteThreshold: number, confirmDeletes: boolean, exclusions: string[]) =>
  invoke<ProtectionView>('set_protection', { deleteThreshold, confirmDeletes, exclusions });
export const openProtectionDialog = (screen: string) =>
  invoke<null>('open_protection_dialog', { screen });
export const recentActivity = () => invoke<Logged[]>('recent_activity');
export const attention = () => invoke<Logged[]>('attention');

// Trash.
export const trashAvailable = (workspace: string | null = null) =>
  invoke<boolean>('trash_available', { workspace });
export const trashList = (cursor: string | null, workspace: string | null = null) =>
  invoke<TrashPage>('trash_list', { cursor, workspace });
export const trashRestore = (ids: string[], workspace: string | null = null) =>
  invoke<TrashRestoreResult[]>('trash_restore', { ids, workspace });

// Links and web site.
export const openLink = (url: string) => invoke<boolean>('open_link', { url });
export const openGuide = (server: string | null) => invoke<boolean>('open_guide', { server });
export const openSharedGuide = () => invoke<boolean>('open_shared_guide');
export const openServerPage = (page: string) => invoke<boolean>('open_server_page', { page });
export const openWeb = () => invoke<null>('open_web');
export const openAccountSettings = () => invoke<boolean>('open_account_settings');
export const openWebLink = (kind: string) => invoke<boolean>('open_web_link', { kind });
export const openWebFolder = (parentId: string | null, webUrl: string | null = null) =>
  invoke<boolean>('open_web_folder', { parentId, webUrl });
export const openRestorePoint = () => invoke<boolean>('open_restore_point');
export const openPurchase = () => invoke<null>('open_purchase');
export const openDownloadPage = () => invoke<null>('open_download_page');
export const accountLogo = (dark = false) => invoke<string | null>('account_logo', { dark });

// Application info and preferences; app_info itself only through the loader.
export const loadAppInfo = () => invoke<AppInfo>('app_info');
export const setLanguage = (language: string) => invoke<null>('set_language', { language });
export const setTheme = (theme: string) => invoke<null>('set_theme', { theme });
export const setNotifications = (enabled: boolean) =>
  invoke<null>('set_notifications', { enabled });
export const setNotifyPrefs = (shares: boolean, revoked: boolean, conflicts: boolean, errors: boolean) =>
  invoke<null>('set_notify_prefs', { shares, revoked, conflicts, errors });
export const snoozeNotifications = (untilMs: number | null) =>
  invoke<null>('snooze_notifications', { untilMs });
export const setWelcomeShown = (shown: boolean) => invoke<null>('set_welcome_shown', { shown });
export const dismissShareReview = () => invoke<null>('dismiss_share_review');
export const setBandwidth = (upKbps: number, downKbps: number) =>
  invoke<null>('set_bandwidth', { upKbps, downKbps });
export const setProxy = (mode: string, url: string | null) => invoke<null>('set_proxy', { mode, url });
export const setProxyManual = (
  host: string,
  port: number,
  user: string | null,
  password: string | null,
) => invoke<null>('set_proxy_manual', { host, port, user, password });
export const testConnection = () => invoke<null>('test_connection');
export const testNotification = () => invoke<null>('test_notification');
export const quitApp = () => invoke<null>('quit_app');
export const openSettings = () => invoke<null>('open_settings');

// Autostart.
export const setAutostart = (enabled: boolean) => invoke<boolean>('set_autostart', { enabled });

// Diagnostics and log.
export const diagnostics = () => invoke<string>('diagnostics');
export const saveLog = () => invoke<boolean>('save_log');
export const saveDiagnostics = () => invoke<boolean>('save_diagnostics');

// Updates.
export const updateStatus = () => invoke<UpdateStatus>('update_status');
export const checkUpdates = () => invoke<UpdateStatus>('check_updates');
export const installUpdate = () => invoke<null>('install_update');
