import { useCallback, useEffect, useRef, useState } from 'react';
import * as native from '../bridge/commands';
import type { AppInfo, ServerInfoView, ServiceError } from '../bridge/types';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { Footer } from '../components/Footer';
import { LanguageSelector } from '../components/LanguageSelector';
import { ProductLogo } from '../components/ProductLogo';
import { tr } from '../text/language';
import { normaliseAddress } from '../texts/account';
import { FolderStep } from './FolderStep';
import { LoginStep } from './LoginStep';
import { SummaryStep } from './SummaryStep';
import { TwoFactorStep } from './TwoFactorStep';
import { useLegalResume } from './use_legal_resume';
import { looksLikeAddress, validateLogin, type Validation } from './validate';

export type Step = 'login' | 'two_factor' | 'folder' | 'summary';

export type Preset = {
  step?: Step;
  address?: string;
  serverInfo?: ServerInfoView;
  error?: ServiceError;
  password?: string;
  method?: string;
  browserWaiting?: boolean;
};

const kServerCheckDelayMs = 1_200;
const kLegalWindowMs = 1_800_000;
const kFolderErrors = new Set(['folder_in_use', 'folder_unknown_owner', 'folder_not_empty']);

// An archive, by its normalised address, and an e-mail on it.
type Account = { address: string; email: string };

const errorOf = (rejection: unknown): ServiceError =>
  rejection !== null && typeof rejection === 'object' && 'kind' in rejection
    ? (rejection as ServiceError)
    : { kind: 'internal' };

// Everything the steps read and do.
export type Flow = ReturnType<typeof useFlow>;

function useFlow(info: AppInfo, preset: Preset, onComplete: () => Promise<void>) {
  const [step, setStep] = useState<Step>(preset.step ?? 'login');
  const [address, setAddressText] = useState(preset.address ?? info.server_url ?? info.last_server_url ?? '');
  const [serverInfo, setServerInfo] = useState<ServerInfoView | null>(preset.serverInfo ?? null);
  const [email, setEmailText] = useState(info.email ?? '');
  const [password, setPasswordText] = useState(preset.password ?? '');
  const [challenge, setChallenge] = useState<string | null>(null);
  const [method, setMethod] = useState(preset.method ?? 'totp');
  const [code, setCodeText] = useState('');
  const [folder, setFolder] = useState(info.local_root ?? '');
  const [folderCheck, setFolderCheck] = useState<'ok' | 'unknown' | 'refused' | null>(null);
  const [confirmedFolder, setConfirmedFolder] = useState<string | null>(null);
  const [autostart, setAutostart] = useState(true);
  const [error, setError] = useState<ServiceError | null>(preset.error ?? null);
  const [validation, setValidation] = useState<Validation | null>(null);
  const [busy, setBusy] = useState(false);
  const [browserWaiting, setBrowserWaiting] = useState(preset.browserWaiting ?? false);
  const [legalDeadline, setLegalDeadline] = useState<number | null>(null);
  const [legalRetried, setLegalRetried] = useState(false);
  const [unknownOwner, setUnknownOwner] = useState<'folder' | 'summary' | null>(null);
  // What the last sign-in went out with: the steps after it stay with that
  // account even when the fields were edited meanwhile.
  const [signedAs, setSignedAs] = useState<Account>({ address: '', email: '' });

  const clear = () => {
    setError(null);
    setValidation(null);
  };
  const setAddress = (text: string) => {
    setAddressText(text);
    setServerInfo(null);
    clear();
  };
  const setEmail = (text: string) => {
    setEmailText(text);
    clear();
  };
  const setPassword = (text: string) => {
    setPasswordText(text);
    clear();
  };
  const setCode = (text: string) => {
    setCodeText(text);
    clear();
  };

  const askDefaultFolder = () =>
    native
      .defaultFolder()
      .then((path) => path && setFolder(path))
      .catch(() => {});

  const goTo = (next: Step, withFolder = folder) => {
    setStep(next);
    clear();
    if (next === 'folder' && !withFolder) askDefaultFolder();
  };

  // One user action at a time; its failure is shown.
  const run = async (action: () => Promise<void>) => {
    setBusy(true);
    clear();
    try {
      await action();
    } catch (rejection) {
      setError(errorOf(rejection));
    } finally {
      setBusy(false);
    }
  };

  // The archive's answer, or none when this client is too old for it.
  const serverCheck = async (): Promise<string | null> => {
    const answer = await native.checkServer(address);
    if (!answer.client_supported) {
      setError({ kind: 'client_too_old', min_version: answer.min_client_version });
      return null;
    }
    setServerInfo(answer);
    const normal = normaliseAddress(address);
    setAddressText(normal);
    return normal;
  };

  const folderTrouble = (failure: ServiceError) => {
    setFolder('');
    goTo('folder', '');
    askDefaultFolder();
    setError(failure);
  };

  const afterSignIn = async (account: Account) => {
    const sameAccount =
      info.local_root &&
      info.server_url &&
      normaliseAddress(info.server_url) === account.address &&
      info.email === account.email.trim();
    if (!sameAccount) {
      goTo('folder');
      return;
    }
    try {
      await native.finishSetup(info.local_root!, null);
      await onComplete();
    } catch (rejection) {
      const failure = errorOf(rejection);
      if (kFolderErrors.has(failure.kind)) folderTrouble(failure);
      else throw failure;
    }
  };

  const passwordSignIn = async (typed: string, account: Account, current = () => true) => {
    setSignedAs(account);
    const outcome = await native.login(typed, account.email, password);
    if (!current()) return;
    setPasswordText('');
    if (outcome.result === 'two_factor_required') {
      setChallenge(outcome.challenge_id);
      setMethod(outcome.methods.includes('totp') ? 'totp' : 'recovery_code');
      setCodeText('');
      goTo('two_factor');
      return;
    }
    await afterSignIn(account);
  };

  const submit = () => {
    const invalid = validateLogin(address, email, password);
    if (invalid) {
      clear();
      setValidation(invalid);
      return;
    }
    const typed = address;
    return run(async () => {
      const normal = await serverCheck();
      if (normal) await passwordSignIn(typed, { address: normal, email });
    });
  };

  const browserSignIn = () => {
    clear();
    if (!address.trim()) {
      setValidation('missing_fields');
      return;
    }
    return run(async () => {
      const normal = await serverCheck();
      if (!normal) return;
      setSignedAs({ address: normal, email });
      setBrowserWaiting(true);
      try {
        const account = { address: normal, email: (await native.browserLogin(normal)).email };
        setSignedAs(account);
        setEmailText(account.email);
        setPasswordText('');
        await afterSignIn(account);
      } catch (rejection) {
        if (errorOf(rejection).kind !== 'browser_login_cancelled') throw rejection;
      } finally {
        setBrowserWaiting(false);
      }
    });
  };

  const forgotPassword = () => {
    clear();
    if (!address.trim()) {
      setValidation('missing_fields');
      return;
    }
    return run(async () => {
      if (!serverInfo && !(await serverCheck())) return;
      await native.openPasswordReset();
    });
  };

  const verify = () => {
    if (!code.trim()) {
      clear();
      setValidation('missing_fields');
      return;
    }
    return run(async () => {
      const typedCode = code;
      setCodeText('');
      await native.verifyTwoFactor(signedAs.address, signedAs.email, challenge ?? '', method, typedCode);
      await afterSignIn(signedAs);
    });
  };

  const switchMethod = () => {
    setMethod(method === 'totp' ? 'recovery_code' : 'totp');
    setCode('');
  };

  // Sign-in once the archive's terms were accepted on its site; an automatic
  // attempt goes on only while `current` says its answer still counts.
  const resume = async (current = () => true) => {
    try {
      await native.resumeLogin(signedAs.address, signedAs.email);
    } catch (rejection) {
      if (current() && errorOf(rejection).kind === 'login_required' && password) {
        await passwordSignIn(signedAs.address, signedAs, current);
        return;
      }
      throw rejection;
    }
    if (!current()) return;
    setPasswordText('');
    setLegalDeadline(null);
    await afterSignIn(signedAs);
  };

  const legalShown =
    (step === 'login' || step === 'two_factor') &&
    error?.kind === 'server' &&
    error.code === 'legal_acceptance_required';
  const openLegal = () => {
    setLegalDeadline(Date.now() + kLegalWindowMs);
    native.openLegalAcceptance(address, error?.url ?? null).catch(() => {});
  };
  const retryLegal = () => {
    setLegalRetried(true);
    return run(resume);
  };
  useLegalResume(legalShown && !busy, legalDeadline, resume, setError);

  const pick = () =>
    run(async () => {
      const path = await native.pickFolder();
      if (path) setFolder(path);
    });

  const continueFromFolder = () => {
    if (folderCheck === 'unknown' && folder !== confirmedFolder) setUnknownOwner('folder');
    else goTo('summary');
  };

  const start = (confirmed = false) =>
    run(async () => {
      try {
        await native.finishSetup(folder, autostart, confirmed || folder === confirmedFolder);
        await onComplete();
      } catch (rejection) {
        const failure = errorOf(rejection);
        if (failure.kind === 'folder_unknown_owner') setUnknownOwner('summary');
        else if (failure.kind === 'folder_in_use' || failure.kind === 'folder_not_empty') folderTrouble(failure);
        else throw failure;
      }
    });

  const confirmUnknownOwner = () => {
    const from = unknownOwner;
    setUnknownOwner(null);
    setConfirmedFolder(folder);
    if (from === 'folder') goTo('summary');
    else start(true);
  };
  const chooseOtherFolder = () => {
    setUnknownOwner(null);
    goTo('folder');
    pick();
  };

  // The automatic check of a typed address.
  useEffect(() => {
    if (step !== 'login' || serverInfo || !looksLikeAddress(address)) return;
    let current = true;
    const timer = setTimeout(() => {
      native
        .checkServer(address)
        .then((answer) => current && setServerInfo(answer))
        .catch(() => {});
    }, kServerCheckDelayMs);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [step, serverInfo, address]);

  // The check of the folder shown, a newer one superseding an older answer.
  useEffect(() => {
    if (step !== 'folder' || !folder) return;
    let current = true;
    setFolderCheck(null);
    native
      .checkSetupFolder(folder)
      .then((known) => current && setFolderCheck(known ? 'ok' : 'unknown'))
      .catch((rejection) => {
        if (!current) return;
        setFolderCheck('refused');
        setError(errorOf(rejection));
      });
    return () => {
      current = false;
    };
  }, [step, folder]);

  return {
    info,
    step,
    address,
    serverInfo,
    email,
    password,
    signedAs,
    method,
    code,
    folder,
    folderCheck,
    confirmedFolder,
    autostart,
    error,
    setError,
    validation,
    busy,
    browserWaiting,
    legalShown,
    legalRetried,
    unknownOwner,
    setAddress,
    setEmail,
    setPassword,
    setCode,
    setAutostart,
    goTo,
    submit,
    browserSignIn,
    cancelBrowser: () => native.cancelBrowserLogin().catch(() => {}),
    forgotPassword,
    verify,
    switchMethod,
    openLegal,
    retryLegal,
    pick,
    continueFromFolder,
    start,
    confirmUnknownOwner,
    chooseOtherFolder,
  };
}

const kStepNumber: Record<Step, number> = { login: 1, two_factor: 1, folder: 2, summary: 3 };

export function SetupFlow({ info, preset, onComplete }: { info: AppInfo; preset: Preset; onComplete: () => Promise<void> }) {
  const flow = useFlow(info, preset, onComplete);
  const headingRef = useRef<HTMLParagraphElement>(null);
  const focusStep = useCallback(() => headingRef.current?.focus(), []);
  // Steps without a field to type in start from their indicator.
  useEffect(() => {
    if (flow.step === 'folder' || flow.step === 'summary') focusStep();
  }, [flow.step, focusStep]);

  return (
    <div className="setup">
      <header className="setup-header">
        <ProductLogo />
        <LanguageSelector compact onError={flow.setError} />
      </header>
      <main className="card setup-card">
        <p className="step-indicator" tabIndex={-1} ref={headingRef}>
          {tr('common.step', { n: kStepNumber[flow.step], total: 3 })}
        </p>
        {flow.step === 'login' && <LoginStep flow={flow} />}
        {flow.step === 'two_factor' && <TwoFactorStep flow={flow} />}
        {flow.step === 'folder' && <FolderStep flow={flow} />}
        {flow.step === 'summary' && <SummaryStep flow={flow} />}
      </main>
      <Footer info={info} address={flow.address} />
      {flow.unknownOwner && (
        <ConfirmDialog
          danger
          title={tr('setup.folder_unknown_owner_title')}
          text={tr('setup.folder_unknown_owner_text', { path: flow.folder })}
          confirm={tr('setup.folder_unknown_owner_confirm')}
          cancel={tr('setup.folder_choose_other')}
          onConfirm={flow.confirmUnknownOwner}
          onCancel={flow.chooseOtherFolder}
        />
      )}
    </div>
  );
}
