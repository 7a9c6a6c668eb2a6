// Texts that native code shows as they are, and that other parts of the
// program (folder names, the tray, notifications, the sign-in pages) depend on.
#include <gtest/gtest.h>

#include "desktop/text/ui_text.h"

namespace corvessa::desktop::ui_text {
namespace {

// One row of the expectation table: a key and the exact text that lookup must return for it in
// each of the two languages. It is an aggregate filled by position, so the order key, Italian,
// English is part of its meaning. All three members have the same type, so the compiler accepts a
// row with the two languages swapped, and only the comparison in the test shows it. The views own
// nothing. They point at string literals, which live as long as the program, so a row must not be
// built from a temporary std::string.
struct Fixed {
  // Passed to lookup unchanged for both languages, and printed when a comparison fails. The dots
  // and suffixes are plain characters here, as nothing in this test splits a key. A longer key is
  // therefore a row of its own and inherits nothing from the shorter one:
  // "state.stopped.archive_moved" and "state.stopped.archive_moved_url" are looked up separately,
  // and only the second text holds {new_url}. Uniqueness is not checked. A key repeated with the
  // same texts is just compared twice, while one repeated with different texts makes at least one
  // of its rows fail, as long as lookup keeps giving the same answer.
  std::string_view key;
  // The text expected for Lang::kIt, compared character by character with no trimming or
  // normalizing. Accents, the guillemets around folder names, the dash in "Corvessa – stato" and
  // the single ellipsis character in "Impostazioni…" all count, so typing three dots in its place
  // makes the row fail. Placeholders stay in braces because lookup is called without values:
  // "{count} cartelle condivise…" is expected with {count} still in it. Renaming a placeholder is
  // thus a change of text here, and the code that supplies its value has to change with it.
  std::string_view it;
  // The text expected for Lang::kEn, under the same exact comparison. Quotation marks are not
  // uniform across the English texts: "event.plesk_backup_removed" has straight ones, escaped in
  // the literal, while "event.plesk_backup_choice" has curly ones, so copy them from the row
  // concerned. In a few rows, such as "app.name" and "tray.tooltip", this equals the Italian text.
  // Those rows pin the wording but would not notice lookup answering in the other language, which
  // is left to the rows whose texts differ.
  std::string_view en;
};

// Long texts are adjacent literals that the compiler joins with nothing between them, so the space
// at a break must stand inside one of the pieces: without the one after "archive", the English
// "event.incompatible_name" would end in "archivewebsite." The comma between the two languages
// matters as much. If it were lost in the "tray.quit" row, the literals would join into "EsciQuit"
// as the Italian text and leave the English one empty, which still compiles. Some texts quote
// others: "event.module_disabled.shared" repeats the name in "shared.folder_name", and no check
// ties the two, so change them together.
const Fixed kFixed[] = {
    {"app.name", "Corvessa", "Corvessa"},
    {"setup.default_folder_name", "Corvessa", "Corvessa"},
    {"workspaces.folder_name", "Spazi di lavoro", "Workspaces"},
    {"workspaces.archive_folder_name", "Non più sincronizzati", "No longer synced"},
    {"shared.folder_name", "Condivisi con me", "Shared with me"},
    {"shared.aside_folder_name", "Copie locali non sincronizzate", "Unsynced local copies"},
    {"shared.item_folder_name", "{name} (di {owner})", "{name} (from {owner})"},
    {"plesk_backup.aside_folder_name", "Backup Plesk - copie locali",
     "Backup Plesk - local copies"},
    {"engine.conflict_label", "copia in conflitto di", "conflicted copy of"},
    {"engine.recovered_name", "file recuperato", "recovered file"},
    {"autostart.comment", "Avvia Corvessa nell'area di notifica all'accesso",
     "Start Corvessa in the notification area at sign-in"},
    {"panel.title", "Corvessa – stato", "Corvessa – status"},
    {"notification.title", "Corvessa", "Corvessa"},
    {"notification.test",
     "Notifica di prova: le notifiche di Corvessa arrivano su questo computer.",
     "Test notification: Corvessa notifications reach this computer."},
    {"notification.already_open",
     "Corvessa è già aperta: trovi la finestra fra quelle aperte o nella barra delle applicazioni.",
     "Corvessa is already open: you find its window among the open ones or in the taskbar."},
    {"update.available",
     "È disponibile la versione {version} di Corvessa. Apri l'applicazione per installarla.",
     "Corvessa version {version} is available. Open the app to install it."},
    {"browser_login.page_done", "Accesso eseguito. Puoi chiudere questa scheda e tornare all'app.",
     "Signed in. You can close this tab and go back to the app."},
    {"browser_login.page_cancelled",
     "Accesso annullato. Puoi chiudere questa scheda; per collegare il computer riprova dall'app.",
     "Sign-in cancelled. You can close this tab; to connect the computer, try again from the app."},
    {"browser_login.page_expired",
     "La richiesta di accesso è scaduta. Puoi chiudere questa scheda e riprovare dall'app.",
     "The sign-in request has expired. You can close this tab and try again from the app."},
    {"browser_login.page_invalid",
     "Questa richiesta di accesso non è valida o è già stata usata. Puoi chiudere questa scheda e "
     "riprovare dall'app.",
     "This sign-in request is not valid or has already been used. You can close this tab and try "
     "again from the app."},
    {"browser_login.page_failed",
     "Accesso non riuscito. Puoi chiudere questa scheda e riprovare dall'app.",
     "Sign-in failed. You can close this tab and try again from the app."},
    {"tray.open_folder", "Apri la cartella", "Open folder"},
    {"tray.open_web", "Apri l'archivio nel browser", "Open the archive in the browser"},
    {"tray.sync_now", "Sincronizza ora", "Sync now"},
    {"tray.pause", "Metti in pausa", "Pause"},
    {"tray.resume", "Riprendi", "Resume"},
    {"tray.settings", "Impostazioni…", "Settings…"},
    {"tray.logout", "Disconnetti…", "Sign out…"},
    {"tray.send_diagnostics", "Invia diagnostica…", "Send diagnostics…"},
    {"tray.quit", "Esci", "Quit"},
    {"tray.tooltip", "{app}: {state}", "{app}: {state}"},
    {"tray.not_configured", "Accesso non effettuato", "Not signed in"},
    {"tray.open_app", "Apri Corvessa", "Open Corvessa"},
    {"tray.tooltip_attention", "{tooltip} · file da controllare: {count}",
     "{tooltip} · files to check: {count}"},
    {"tray.web_todo", "{page} ({count}) sul sito", "{page} ({count}) on the website"},
    {"main.not_running", "Sincronizzazione non attiva", "Syncing is not active"},
    {"state.keychain_unavailable", "Accesso al {keychain} non disponibile",
     "System {keychain} not available"},
    {"state.paused.quota_full", "Spazio esaurito: i caricamenti sono in pausa",
     "Storage full: uploads are paused"},
    {"state.paused.maintenance",
     "L'archivio è in aggiornamento: la sincronizzazione riprende da sola tra pochi minuti",
     "The archive is being updated: sync will resume on its own in a few minutes"},
    {"state.paused.mass_change_pending", "In attesa della tua conferma",
     "Waiting for your confirmation"},
    {"state.paused.user", "Sincronizzazione in pausa", "Sync paused"},
    {"state.paused.storage_full",
     "Spazio del servizio temporaneamente esaurito: caricamenti in pausa",
     "Service storage temporarily full: uploads paused"},
    {"state.paused.space_not_configured",
     "Spazio dell'organizzazione non impostato: caricamenti in pausa",
     "Organization storage not set up: uploads paused"},
    {"web_links.title", "Sul sito", "On the website"},
    {"web_links.shared_by_me", "Condivisi da me", "Shared by me"},
    {"web_links.activity", "Attività", "Activity"},
    {"web_links.devices", "I miei computer", "My computers"},
    {"web_links.trash", "Cestino", "Trash"},
    {"web_links.approvals", "Da approvare", "To approve"},
    {"web_links.deadlines", "In scadenza", "Expiring"},
    {"web_links.document_requests", "Richieste di documenti", "Document requests"},
    {"web_links.email_pec", "Email e PEC", "Email and PEC"},
    {"web_links.restore_point", "Ripristina a una data", "Restore to a date"},
    {"web_links.with_count", "{page}: {count} da gestire", "{page}: {count} to handle"},
    {"event.conflict",
     "{path} è stato modificato contemporaneamente sul computer e sull'archivio. La tua versione è "
     "stata salvata come {conflict_copy}.",
     "{path} was changed both on this computer and in the archive. Your version was saved as "
     "{conflict_copy}."},
    {"event.incompatible_name",
     "{remote_path} non può essere sincronizzato su questo computer: {reason}. Rinominalo dal sito "
     "dell'archivio.",
     "{remote_path} cannot be synced to this computer: {reason}. Rename it on the archive "
     "website."},
    {"event.rejected",
     "{path} è stato rifiutato dall'antivirus. Non viene sincronizzato; la copia sul computer non "
     "è stata toccata.",
     "{path} was rejected by the antivirus. It is not synced; the copy on this computer was left "
     "untouched."},
    {"event.blocked.ransomware",
     "{path} non è stato caricato: potrebbe essere stato cifrato da un virus (ransomware). Non "
     "aprirlo e avvisa subito l'amministratore della tua organizzazione o l'assistenza.",
     "{path} was not uploaded: it may have been encrypted by a virus (ransomware). Do not open it, "
     "and tell your organization's administrator or support right away."},
    {"event.blocked.office_macros",
     "{path} non è stato caricato: le regole della tua organizzazione non ammettono i documenti "
     "con macro. La copia sul computer resta; salvalo senza macro (per esempio .docx o .xlsx) o "
     "chiedi all'amministratore dell'organizzazione.",
     "{path} was not uploaded: your organization's rules do not allow documents with macros. The "
     "copy on the computer stays; save it without macros (for example as .docx or .xlsx) or ask "
     "your organization's administrator."},
    {"event.blocked.unknown",
     "{path} non è stato caricato: è stato bloccato dalle regole di sicurezza dell'archivio. La "
     "copia sul computer resta; i dettagli sono in Corvessa.",
     "{path} was not uploaded: it was blocked by the archive's security rules. The copy on the "
     "computer stays; the details are in Corvessa."},
    {"event.blocked.ransomware_family",
     "{path} non è stato caricato: il nome è quello dei file cifrati dal ransomware {family}. Non "
     "aprirlo e avvisa subito l'amministratore della tua organizzazione o l'assistenza.",
     "{path} was not uploaded: its name is the one used for files encrypted by the {family} "
     "ransomware. Do not open it, and tell your organization's administrator or support right "
     "away."},
    {"event.blocked.file_type",
     "{path} non è stato caricato: tipo di file non consentito. La copia sul computer resta; i "
     "dettagli sono in Corvessa.",
     "{path} was not uploaded: file type not allowed. The copy on this computer is kept; details "
     "are in Corvessa."},
    {"event.quota_full", "Spazio esaurito sull'archivio: i caricamenti sono in pausa.",
     "The archive is full: uploads are paused."},
    {"event.mass_change_pending.delete.upload",
     "Hai spostato fuori dalla cartella o eliminato {count} file dalla cartella Corvessa. Vuoi "
     "eliminarli anche dall'archivio e dagli altri computer?",
     "You moved out of the folder or deleted {count} files from the Corvessa folder. Do you also "
     "want to delete them from the archive and from your other computers?"},
    {"event.mass_change_pending.delete.download",
     "{count} elementi sono stati cancellati dall'archivio e verrebbero tolti da questo computer "
     "(finirebbero nel cestino). Confermi?",
     "{count} items were deleted from the archive and would be removed from this computer (they "
     "would go to the trash). Confirm?"},
    {"event.mass_change_pending.modify.upload",
     "{count} file sono stati modificati in poco tempo su questo computer. Se non sei stato tu "
     "(per esempio un virus), non confermare. Confermi il caricamento?",
     "{count} files were changed on this computer in a short time. If it wasn't you (for example a "
     "virus), do not confirm. Confirm the upload?"},
    {"event.mass_change_pending.modify.download",
     "{count} file sono stati modificati in poco tempo sull'archivio. Confermi l'aggiornamento di "
     "questo computer?",
     "{count} files were changed in the archive in a short time. Confirm updating this computer?"},
    {"event.item_error", "Problema con {path}: {reason}", "Problem with {path}: {reason}"},
    {"event.modified_while_removed",
     "Il file {path}, modificato mentre veniva rimosso, è stato spostato nel cestino.",
     "The file {path}, changed while it was being removed, was moved to the trash."},
    {"event.renamed_to_excluded",
     "Il file {path} è stato rinominato sul sito in «{new_name}», un nome che non si sincronizza: "
     "la copia sul PC è stata spostata nel cestino. Sul sito il file resta.",
     "The file {path} was renamed on the website to “{new_name}”, a name that isn't synced: the "
     "copy on this computer was moved to the trash. The file stays on the website."},
    {"event.role_restricted",
     "Nello spazio {space} puoi aggiungere e modificare file, ma non spostarli o eliminarli. "
     "{path} è stato rimesso com'era.",
     "In the workspace {space} you can add and edit files, but not move or delete them. {path} has "
     "been put back as it was."},
    {"event.workspace_archived.revoked",
     "Non hai più accesso allo spazio di lavoro {space}: la sua cartella è stata spostata in "
     "{path}, senza cancellare nulla.",
     "You no longer have access to the workspace {space}: its folder has been moved to {path}; "
     "nothing was deleted."},
    {"event.workspace_archived.deselected",
     "Lo spazio di lavoro {space} non è più sincronizzato: la sua cartella è stata spostata in "
     "{path}, senza cancellare nulla.",
     "The workspace {space} is no longer synced: its folder has been moved to {path}; nothing was "
     "deleted."},
    {"event.workspaces_unavailable",
     "Gli spazi di lavoro non sono più attivi su questo archivio: la loro sincronizzazione è ferma "
     "e le cartelle restano sul computer.",
     "Workspaces are no longer active on this archive: their sync is stopped and the folders stay "
     "on your computer."},
    {"event.role_restricted_write",
     "La cartella condivisa {space} è in sola lettura: quello che cambi sul computer non viene "
     "caricato. {path} è stato rimesso com'era.",
     "The shared folder {space} is read-only: what you change on this computer is not uploaded. "
     "{path} has been put back as it was."},
    {"event.local_copy_set_aside",
     "{path} è in una cartella condivisa in sola lettura: la tua modifica non è stata caricata ed "
     "è stata spostata in {aside}. Il file è tornato com'è sull'archivio.",
     "{path} is in a read-only shared folder: your change was not uploaded and has been moved to "
     "{aside}. The file is back as it is in the archive."},
    {"event.shares_added",
     "{owner} ha condiviso con te la cartella «{name}». Per averla sul computer sceglila nelle "
     "Impostazioni.",
     "{owner} shared the folder “{name}” with you. To keep it on this computer, choose it in "
     "Settings."},
    {"event.shares_added_many",
     "{count} cartelle sono condivise con te. Per averle sul computer sceglile nelle Impostazioni.",
     "{count} folders are shared with you. To keep them on this computer, choose them in "
     "Settings."},
    {"event.share_revoked",
     "Questa cartella non è più condivisa con te: «{name}». La sua copia sul computer è stata "
     "tolta (è nel cestino); le copie locali non sincronizzate restano.",
     "This folder is no longer shared with you: “{name}”. Its copy on this computer has been "
     "removed (it is in the trash); the unsynced local copies stay."},
    {"event.share_rights_changed.edit",
     "Il proprietario ti ha dato il permesso di modificare «{name}» sul sito. Sul computer resta "
     "in sola lettura.",
     "The owner gave you permission to edit “{name}” on the website. On this computer it stays "
     "read-only."},
    {"event.share_rights_changed.view",
     "Il proprietario ti ha tolto il permesso di modificare «{name}» sul sito. Sul computer resta "
     "in sola lettura.",
     "The owner removed your permission to edit “{name}” on the website. On this computer it stays "
     "read-only."},
    {"event.share_folder_removed",
     "Hai eliminato dal computer la cartella «{name}»: non viene più sincronizzata. I file del "
     "proprietario sull'archivio non sono stati toccati; puoi sceglierla di nuovo nelle "
     "Impostazioni.",
     "You deleted the folder “{name}” from this computer: it is no longer synced. The owner's "
     "files in the archive were not touched; you can choose it again in Settings."},
    {"event.upload_guard_triggered",
     "Molti file sono cambiati nello stesso momento. Per sicurezza ho messo in pausa il "
     "caricamento. Se non sei stato tu, non continuare: le versioni precedenti restano "
     "nell'archivio.",
     "Many files changed at the same time. To be safe, I paused uploading. If it wasn't you, don't "
     "continue: the previous versions are still in the archive."},
    {"event.plesk_backup_removed",
     "La cartella «Backup Plesk» non è più disponibile su questo computer: la sua copia è stata "
     "eliminata. I backup restano nell'archivio.",
     "The \"Backup Plesk\" folder is no longer available on this computer: its copy has been "
     "deleted. The backups remain in the archive."},
    {"event.plesk_backup_folder_removed",
     "Hai eliminato la cartella «Backup Plesk» dal computer: non viene più sincronizzata qui. Puoi "
     "riattivarla nelle Impostazioni.",
     "You deleted the \"Backup Plesk\" folder from the computer: it is no longer synced here. You "
     "can turn it back on in Settings."},
    {"event.plesk_backup_choice",
     "La cartella «Backup Plesk» ora non si sincronizza più per impostazione predefinita: apri "
     "Corvessa per scegliere se continuare a sincronizzarla su questo computer.",
     "The “Backup Plesk” folder is no longer synced by default: open Corvessa to choose whether to "
     "keep syncing it on this computer."},
    {"event.plesk_backup_archived",
     "La cartella «Backup Plesk» non si sincronizza più su questo computer: i file già scaricati "
     "sono in «{path}». Niente è stato cancellato.",
     "The “Backup Plesk” folder is no longer synced on this computer: the files already downloaded "
     "are in “{path}”. Nothing was deleted."},
    {"event.module_disabled.shared",
     "La condivisione fra utenti è stata disattivata per il tuo account: le cartelle «Condivisi "
     "con me» non si sincronizzano più e restano sul computer.",
     "Sharing between users has been turned off for your account: the \"Shared with me\" folders "
     "no longer sync and stay on your computer."},
    {"event.module_disabled.trash",
     "Il cestino dell'archivio non è più disponibile per il tuo account e non compare più "
     "nell'app.",
     "The archive trash is no longer available for your account and no longer appears in the app."},
    {"event.upload_guard_ransomware",
     "Un file ha il nome usato da un ransomware noto. Per sicurezza ho messo in pausa il "
     "caricamento. Non aprire quel file e avvisa l'amministratore o l'assistenza: le versioni "
     "precedenti restano nell'archivio.",
     "A file has the name used by a known ransomware. For safety I paused uploading. Don't open "
     "that file and tell your administrator or support: previous versions stay in the archive."},
    {"event.upload_guard_encrypted",
     "Alcuni file hanno lo stesso nome di prima ma il contenuto sembra cifrato. Per sicurezza ho "
     "messo in pausa il caricamento. Se non sei stato tu, non continuare: le versioni precedenti "
     "restano nell'archivio.",
     "Some files kept their name but their content looks encrypted. For safety I paused uploading. "
     "If it wasn't you, don't continue: previous versions stay in the archive."},
    {"event.rejected_infected",
     "{path} non è stato caricato: l'antivirus dell'archivio vi ha trovato un virus. Non aprirlo e "
     "avvisa l'amministratore della tua organizzazione o l'assistenza; la copia sul computer non è "
     "stata toccata.",
     "{path} was not uploaded: the archive's antivirus found a virus in it. Do not open it, and "
     "tell your organization's administrator or support; the copy on this computer was left "
     "untouched."},
    {"event.rejected_too_large_to_scan",
     "{path} non è stato caricato: è troppo grande perché l'antivirus dell'archivio lo controlli. "
     "La copia sul computer resta; dividilo o comprimilo, oppure chiedi all'amministratore della "
     "tua organizzazione.",
     "{path} was not uploaded: it is too large for the archive's antivirus to check. The copy on "
     "this computer is kept; split or compress it, or ask your organization's administrator."},
    {"event.retries_exhausted",
     "«{path}» non si sincronizza: l'archivio risponde con un errore a ogni tentativo. Trovi il "
     "file in «File che richiedono attenzione».",
     "\"{path}\" is not syncing: the archive returns an error at every attempt. You'll find the "
     "file under \"Files that need attention\"."},
    {"event.selective_set_aside",
     "{path} era stato modificato o non ancora caricato e la sua cartella ora è «Solo online»: "
     "invece di eliminarlo l'ho spostato in {aside}.",
     "{path} had been changed or not yet uploaded and its folder is now “Online-only”: instead of "
     "deleting it, I moved it to {aside}."},
    {"mass_delete.shared_one",
     "La cartella \"{name}\" è condivisa con dei colleghi: se la elimini, sparisce anche per loro.",
     "The folder \"{name}\" is shared with colleagues: if you delete it, it disappears for them "
     "too."},
    {"mass_delete.shared_many",
     "{count} cartelle condivise con dei colleghi: se le elimini, spariscono anche per loro.",
     "{count} folders shared with colleagues: if you delete them, they disappear for them too."},
    {"notify.plesk_backup_no_space",
     "Spazio insufficiente sul disco per la cartella «Backup Plesk»: servono circa {required} GB, "
     "liberi {available} GB. I backup non vengono scaricati finché non liberi spazio.",
     "Not enough disk space for the \"Backup Plesk\" folder: about {required} GB needed, "
     "{available} GB free. Backups are not downloaded until you free up space."},
    {"notify.device_wiped",
     "Questo computer è stato scollegato e i file di Corvessa sono stati cancellati su richiesta.",
     "This computer was disconnected and the Corvessa files were deleted on request."},
    {"state.stopped.not_enabled",
     "Il tuo account non è abilitato alla sincronizzazione. Rivolgiti all'amministratore del tuo "
     "archivio.",
     "Your account is not enabled for sync. Please contact your archive administrator."},
    {"state.stopped.device_revoked",
     "Questo computer è stato scollegato dal tuo archivio. Accedi di nuovo per riprendere.",
     "This computer was disconnected from your archive. Sign in again to resume."},
    {"state.stopped.login_required", "La sessione è scaduta. Accedi di nuovo per riprendere.",
     "Your session has expired. Sign in again to resume."},
    {"state.stopped.client_too_old",
     "Questa versione di Corvessa è troppo vecchia. Aggiornala per riprendere.",
     "This version of Corvessa is too old. Please update it to resume."},
    {"state.stopped.local_root_unavailable",
     "La cartella sincronizzata non è raggiungibile (disco scollegato o cartella spostata?).",
     "The synced folder cannot be reached (disconnected drive or moved folder?)."},
    {"state.stopped.client_too_old_version",
     "Aggiornamento necessario: serve almeno la versione {min_version} di Corvessa.",
     "Update required: Corvessa version {min_version} or later is needed."},
    {"state.stopped.archive_moved",
     "L'archivio si è spostato: accedi di nuovo con il nuovo indirizzo.",
     "The archive has moved: sign in again with the new address."},
    {"state.stopped.archive_moved_url",
     "L'archivio si è spostato a {new_url}: accedi di nuovo con il nuovo indirizzo.",
     "The archive has moved to {new_url}: sign in again with the new address."},
    {"state.stopped.two_factor_setup_required",
     "Il tuo archivio ora richiede la verifica in due passaggi. Attivala nelle impostazioni del "
     "tuo account sul sito: la sincronizzazione riprenderà da sola.",
     "Your archive now requires two-step verification. Turn it on in your account settings on the "
     "website: sync will resume automatically."},
    {"state.stopped.email_not_verified",
     "Conferma il tuo indirizzo email dal sito con il codice che ti abbiamo mandato: la "
     "sincronizzazione riprenderà da sola.",
     "Confirm your email address on the website with the code we sent you: sync will resume "
     "automatically."},
    {"state.stopped.server_error",
     "L'archivio ha risposto con un errore: la sincronizzazione riprenderà da sola appena "
     "possibile.",
     "The archive returned an error: sync will resume automatically as soon as possible."},
    {"state.stopped.server_error_code",
     "L'archivio ha risposto con un errore: {error} La sincronizzazione riprenderà da sola appena "
     "possibile.",
     "The archive returned an error: {error} Sync will resume automatically as soon as possible."},
    {"state.stopped.sync_unavailable",
     "La sincronizzazione con l'app desktop non è attiva su questo archivio. Rivolgiti al tuo "
     "fornitore: riprenderà da sola quando verrà attivata.",
     "Desktop sync is not enabled on this archive. Contact your provider: it will resume "
     "automatically once enabled."},
    {"state.stopped.two_factor_reauth_required",
     "La tua organizzazione ora richiede la verifica in due passaggi. Accedi di nuovo da questo "
     "dispositivo per continuare: i tuoi file restano dove sono.",
     "Your organization now requires two-step verification. Sign in again on this device to "
     "continue: your files stay where they are."},
    {"state.stopped.organization_suspended",
     "La tua organizzazione è sospesa. Contatta il tuo amministratore: la sincronizzazione "
     "riprenderà da sola alla riattivazione.",
     "Your organization is suspended. Contact your administrator: sync will resume automatically "
     "once it is reactivated."},
    {"state.stopped.ip_not_allowed",
     "Accesso consentito solo dalla rete della tua organizzazione. Collegati dalla rete "
     "dell'ufficio o chiedi all'amministratore della tua organizzazione.",
     "Access is allowed only from your organization's network. Connect from the office network or "
     "ask your organization's administrator."},
    {"state.stopped.workspace_access_revoked",
     "Non hai più accesso a questo spazio di lavoro: la sua cartella sul computer è stata messa da "
     "parte, non cancellata.",
     "You no longer have access to this workspace: its folder on this computer has been set aside, "
     "not deleted."},
    {"state.stopped.legal_acceptance_required",
     "Prima di continuare devi accettare le Condizioni di servizio aggiornate",
     "Before continuing you need to accept the updated Terms of service"},
    {"state.stopped.share_revoked", "Questa cartella non è più condivisa con te.",
     "This folder is no longer shared with you."},
    {"state.stopped.plesk_backup_disabled",
     "La cartella «Backup Plesk» non è più disponibile su questo computer.",
     "The \"Backup Plesk\" folder is no longer available on this computer."},
    {"state.stopped.device_wipe",
     "Su richiesta, i file di Corvessa vengono cancellati da questo computer.",
     "On request, the Corvessa files are being deleted from this computer."},
};

// Walks from the table to lookup and not the other way, so a text that has no row here can change
// without failing this test. A change to a listed wording has to be made in both places, which
// makes it a deliberate step. What is checked is the template alone: no placeholder is filled, so
// the punctuation around one has to be judged by reading. For example, "event.incompatible_name"
// puts a full stop after {reason}, while "state.stopped.server_error_code" puts none after
// {error}, so a value that fits one sentence may not fit the other.
TEST(FixedTexts, StandAsTheProgramExpectsThem) {
  // Each row is checked by itself, so the order of the table has no effect on the result and a new
  // row can go beside its relatives. Covering another text takes only a row, with no change to
  // this loop. Covering another language takes more: a further member in Fixed, a value for it in
  // the rows and a further comparison here, since a row that omits the member would still compile
  // and hold an empty view.
  for (const Fixed& fixed : kFixed) {
    // EXPECT_EQ and not ASSERT_EQ, so a mismatch is recorded and the loop goes on: one run lists
    // all the rows that differ, not just the first. The key is added to the message because the
    // rows share this line of source, and the line number alone would not tell which one failed.
    // For "tray.sync_now" this expects "Sincronizza ora". The language is passed explicitly, so
    // the locale of the machine running the test does not choose which column is compared.
    EXPECT_EQ(lookup(Lang::kIt, fixed.key), fixed.it) << fixed.key;
    // Runs even when the Italian comparison above has failed, so a key that is wrong in both
    // languages is reported twice, once for each text. For "tray.sync_now" it expects "Sync now".
    // If only this one fails, the Italian text for the key is still as listed and the difference
    // lies in the English one.
    EXPECT_EQ(lookup(Lang::kEn, fixed.key), fixed.en) << fixed.key;
  }
}

}  // namespace
}  // namespace corvessa::desktop::ui_text
