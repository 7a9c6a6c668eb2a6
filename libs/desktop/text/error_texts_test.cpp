// The texts that explain why a name, an item or a request failed: native
// code composes their keys from the problem's code and shows them as they are.
#include <gtest/gtest.h>

#include <string_view>

#include "desktop/text/ui_text.h"

namespace corvessa::desktop::ui_text {
namespace {

// One key with its exact wording in both languages. The views point to string literals, which last
// for the whole run, so the table copies no text.
struct Expected {
  // The full dotted key, starting with the family. A key may pass through a group:
  // "item_error.blocked.file_type" goes from item_error to blocked to the text file_type.
  // "item_error.blocked" itself is therefore a group and cannot have a text, which is why the
  // general wording has a key of its own, "item_error.blocked.unknown".
  std::string_view key;
  // The Italian wording. The three members have the same type, so a row with its two languages
  // swapped still compiles, and only the comparison in the test shows it.
  std::string_view it;
  // The English wording, checked on its own. It must use the same placeholder names as the Italian
  // one, as the shape test demands for each pair of texts: {attempts} in one calls for {attempts}
  // in the other.
  std::string_view en;
};

// Rows are looked up one by one, so their order has no effect and a new row is picked up without
// changing a count here. Texts stand as stored, with placeholders such as {ch} unfilled. Long
// texts are split into adjacent literals that the compiler joins with nothing between them, so the
// space at a break belongs inside one of the pieces. Quotation marks count as well: “{message}”
// and \"{other}\" use different characters, and swapping one kind for the other fails the
// comparison.
const Expected kErrorTexts[] = {
    {"name_issue.empty", "il nome è vuoto", "the name is empty"},
    {"name_issue.dot_name", "il nome non è consentito", "the name is not allowed"},
    {"name_issue.forbidden_char", "contiene il carattere non consentito {ch}",
     "it contains the character {ch}, which is not allowed"},
    {"name_issue.control_char", "contiene caratteri non validi", "it contains invalid characters"},
    {"name_issue.reserved_name", "è un nome riservato dal sistema",
     "it is a name reserved by the system"},
    {"name_issue.trailing_dot_or_space", "termina con un punto o uno spazio",
     "it ends with a dot or a space"},
    {"name_issue.name_too_long", "il nome è troppo lungo per questo computer",
     "the name is too long for this computer"},
    {"name_issue.path_too_long", "il percorso è troppo lungo per questo computer",
     "the path is too long for this computer"},
    {"name_issue.collision",
     "ha lo stesso nome di \"{other}\" per Windows e macOS, che non distinguono maiuscole e "
     "minuscole",
     "it has the same name as \"{other}\" for Windows and macOS, which do not tell upper and lower "
     "case apart"},
    {"item_error.network", "archivio non raggiungibile", "archive not reachable"},
    {"item_error.protocol", "risposta non valida dell'archivio",
     "invalid response from the archive"},
    {"item_error.server_unknown", "errore imprevisto dell'archivio", "unexpected archive error"},
    {"item_error.blocked.ransomware",
     "Il file non è stato caricato: il suo nome è quello dei file cifrati da un ransomware noto, "
     "quindi potrebbe essere stato cifrato da un virus. Non aprirlo e avvisa subito "
     "l'amministratore della tua organizzazione o l'assistenza.",
     "The file was not uploaded: its name is the one used for files encrypted by a known "
     "ransomware, so it may have been encrypted by a virus. Do not open it, and tell your "
     "organization's administrator or support right away."},
    {"item_error.blocked.office_macros",
     "Il file non è stato caricato: le regole della tua organizzazione non ammettono i documenti "
     "con macro. La copia sul computer resta; salvalo senza macro (per esempio .docx o .xlsx) o "
     "chiedi all'amministratore dell'organizzazione.",
     "The file was not uploaded: your organization's rules do not allow documents with macros. The "
     "copy on the computer stays; save it without macros (for example as .docx or .xlsx) or ask "
     "your organization's administrator."},
    {"item_error.blocked.unknown",
     "Il file non è stato caricato: è stato bloccato dalle regole di sicurezza dell'archivio. La "
     "copia sul computer resta; se non sai perché, chiedi all'amministratore della tua "
     "organizzazione o all'assistenza.",
     "The file was not uploaded: it was blocked by the archive's security rules. The copy on the "
     "computer stays; if you don't know why, ask your organization's administrator or support."},
    {"item_error.blocked.server_message", "Messaggio dell'archivio: «{message}»",
     "Message from the archive: “{message}”"},
    {"item_error.blocked.ransomware_family",
     "Il file non è stato caricato: il suo nome è quello dei file cifrati dal ransomware {family}, "
     "quindi potrebbe essere stato cifrato da un virus. Non aprirlo e avvisa subito "
     "l'amministratore della tua organizzazione o l'assistenza.",
     "The file was not uploaded: its name is the one used for files encrypted by the {family} "
     "ransomware, so it may have been encrypted by a virus. Do not open it, and tell your "
     "organization's administrator or support right away."},
    {"item_error.blocked.file_type",
     "Tipo di file non consentito: questo tipo di file non si può caricare nell'archivio. La copia "
     "sul computer resta. Se ti serve davvero, chiedi all'amministratore oppure comprimi il file "
     "in un archivio .zip.",
     "File type not allowed: this type of file cannot be uploaded to the archive. The copy on this "
     "computer is kept. If you really need it, ask your administrator or compress the file into a "
     ".zip archive."},
    {"item_error.blocked.file_type_by",
     "Tipo di file non consentito ({blocked_by}): questo tipo di file non si può caricare "
     "nell'archivio. La copia sul computer resta. Se ti serve davvero, chiedi all'amministratore "
     "oppure comprimi il file in un archivio .zip.",
     "File type not allowed ({blocked_by}): this type of file cannot be uploaded to the archive. "
     "The copy on this computer is kept. If you really need it, ask your administrator or compress "
     "the file into a .zip archive."},
    {"item_error.retries_exhausted",
     "l'archivio ha risposto con un errore a ogni tentativo ({attempts} tentativi, sempre più "
     "distanziati), quindi non riprovo da solo. Riproverò quando il file cambia, al riavvio "
     "dell'app o con «Riprova».",
     "the archive returned an error at every attempt ({attempts} attempts, further and further "
     "apart), so I won't try again on my own. I'll try again when the file changes, when the app "
     "restarts or when you press \"Try again\"."},
    {"item_error.repeated_conflict",
     "il file è tornato in conflitto più volte di seguito: Corvessa aspetta che tu lo sistemi",
     "the file went into conflict several times in a row: Corvessa waits for you to sort it out"},
    {"fs_error.not_found", "il file non esiste più", "the file no longer exists"},
    {"fs_error.already_exists", "esiste già un elemento con questo nome",
     "an item with this name already exists"},
    {"fs_error.not_a_directory", "non è una cartella", "it is not a folder"},
    {"fs_error.is_a_directory", "è una cartella", "it is a folder"},
    {"fs_error.dir_not_empty", "la cartella non è vuota", "the folder is not empty"},
    {"fs_error.locked", "il file è aperto in un altro programma",
     "the file is open in another program"},
    {"fs_error.permission_denied", "accesso negato", "access denied"},
    {"fs_error.invalid_name", "nome non valido su questo computer",
     "invalid name on this computer"},
    {"fs_error.path_too_long", "percorso troppo lungo", "path too long"},
    {"fs_error.no_space", "disco pieno", "disk full"},
    {"fs_error.other", "errore del disco", "disk error"},
    {"fs_error.symlink", "collegamento simbolico: non si sincronizza", "symbolic link: not synced"},
    {"server_error.invalid_credentials", "Email o password non corrette.",
     "Wrong email or password."},
    {"server_error.invalid_two_factor_code", "Codice di verifica non corretto.",
     "Wrong verification code."},
    {"server_error.challenge_expired", "La verifica è scaduta: ripeti l'accesso.",
     "The verification expired: please sign in again."},
    {"server_error.token_expired", "La sessione è scaduta: accedi di nuovo.",
     "Your session has expired: please sign in again."},
    {"server_error.unauthenticated", "La sessione non è più valida: accedi di nuovo.",
     "Your session is no longer valid: please sign in again."},
    {"server_error.invalid_refresh_token", "La sessione è scaduta: accedi di nuovo.",
     "Your session has expired: please sign in again."},
    {"server_error.device_revoked", "Questo computer è stato scollegato dal tuo archivio.",
     "This computer was disconnected from your archive."},
    {"server_error.not_enabled", "Il tuo account non è abilitato alla sincronizzazione.",
     "Your account is not enabled for sync."},
    {"server_error.client_too_old", "Questa versione è troppo vecchia: aggiornala.",
     "This version is too old: please update it."},
    {"server_error.not_found", "Elemento non trovato sull'archivio.",
     "Item not found in the archive."},
    {"server_error.parent_not_found", "La cartella di destinazione non esiste più.",
     "The destination folder no longer exists."},
    {"server_error.conflict", "L'elemento è stato modificato da qualcun altro nel frattempo.",
     "Someone else changed the item in the meantime."},
    {"server_error.name_conflict", "Esiste già un elemento con questo nome.",
     "An item with this name already exists."},
    {"server_error.folder_not_empty", "La cartella non è vuota.", "The folder is not empty."},
    {"server_error.invalid_name", "Nome non accettato dall'archivio.",
     "The archive does not accept this name."},
    {"server_error.read_only", "L'elemento è in sola lettura.", "The item is read-only."},
    {"server_error.forbidden", "Non hai il permesso per questa operazione.",
     "You are not allowed to do this."},
    {"server_error.quota_exceeded", "Spazio esaurito sull'archivio.", "The archive is full."},
    {"server_error.file_infected", "File rifiutato dall'antivirus.",
     "File rejected by the antivirus."},
    {"server_error.file_blocked_policy",
     "Il file è stato bloccato dalle regole di sicurezza dell'archivio e non è stato caricato. "
     "Resta sul computer; se non sai perché, chiedi all'amministratore della tua organizzazione o "
     "all'assistenza.",
     "The file was blocked by the archive's security rules and was not uploaded. It stays on the "
     "computer; if you don't know why, ask your organization's administrator or support."},
    {"server_error.file_not_available", "File ancora in verifica antivirus.",
     "File still being checked by the antivirus."},
    {"server_error.file_temporarily_unavailable",
     "File momentaneamente non disponibile sull'archivio: riprovo più tardi.",
     "File temporarily unavailable on the archive: trying again later."},
    {"server_error.payload_too_large", "File troppo grande.", "File too large."},
    {"server_error.upload_not_found", "Caricamento scaduto: verrà ripreso.",
     "Upload expired: it will be resumed."},
    {"server_error.offset_mismatch", "Caricamento interrotto: verrà ripreso.",
     "Upload interrupted: it will be resumed."},
    {"server_error.upload_incomplete", "Caricamento incompleto: verrà ripreso.",
     "Upload incomplete: it will be resumed."},
    {"server_error.hash_mismatch", "Il file è cambiato durante il caricamento: verrà ricaricato.",
     "The file changed during the upload: it will be uploaded again."},
    {"server_error.cursor_expired", "Ricontrollo completo dell'archivio in corso.",
     "Full check of the archive in progress."},
    {"server_error.rate_limited", "Troppe richieste: riproverò tra poco.",
     "Too many requests: will retry shortly."},
    {"server_error.maintenance",
     "L'archivio è in aggiornamento: la sincronizzazione riprende da sola tra pochi minuti.",
     "The archive is being updated: sync will resume on its own in a few minutes."},
    {"server_error.invalid_request", "Richiesta non valida.", "Invalid request."},
    {"server_error.internal", "Errore dell'archivio: riproverò più tardi.",
     "Archive error: will retry later."},
    {"server_error.unknown", "Errore imprevisto dell'archivio.", "Unexpected archive error."},
    {"server_error.archive_moved", "Questo archivio si è spostato a un altro indirizzo.",
     "This archive has moved to another address."},
    {"server_error.two_factor_setup_required",
     "Il tuo archivio richiede la verifica in due passaggi. Attivala nelle impostazioni del tuo "
     "account sul sito, poi accedi di nuovo.",
     "Your archive requires two-step verification. Turn it on in your account settings on the "
     "website, then sign in again."},
    {"server_error.email_not_verified",
     "Conferma il tuo indirizzo email dal sito con il codice che ti abbiamo mandato, poi accedi di "
     "nuovo.",
     "Confirm your email address on the website with the code we sent you, then sign in again."},
    {"server_error.feature_disabled", "Funzione non disponibile su questo archivio.",
     "This feature is not available on this archive."},
    {"server_error.storage_full",
     "Lo spazio del servizio è temporaneamente esaurito: i caricamenti riprenderanno da soli. Se "
     "continua, rivolgiti all'amministratore.",
     "The service's storage is temporarily full: uploads will resume automatically. If it "
     "continues, contact your administrator."},
    {"server_error.folder_too_deep",
     "Troppi livelli di cartelle: l'archivio ne accetta al massimo 50. Questa cartella resta solo "
     "sul computer.",
     "Too many nested folders: the archive accepts at most 50 levels. This folder stays on this "
     "computer only."},
    {"server_error.two_factor_reauth_required",
     "La tua organizzazione ora richiede la verifica in due passaggi. Accedi di nuovo da questo "
     "dispositivo per continuare.",
     "Your organization now requires two-step verification. Sign in again on this device to "
     "continue."},
    {"server_error.organization_suspended",
     "La tua organizzazione è sospesa. Contatta il tuo amministratore.",
     "Your organization is suspended. Contact your administrator."},
    {"server_error.ip_not_allowed",
     "Accesso consentito solo dalla rete della tua organizzazione. Collegati dalla rete "
     "dell'ufficio o chiedi all'amministratore della tua organizzazione.",
     "Access is allowed only from your organization's network. Connect from the office network or "
     "ask your organization's administrator."},
    {"server_error.workspace_role_forbidden",
     "Il tuo ruolo in questo spazio di lavoro non permette questa operazione.",
     "Your role in this workspace does not allow this operation."},
    {"server_error.workspace_access_revoked", "Non hai più accesso a questo spazio di lavoro.",
     "You no longer have access to this workspace."},
    {"server_error.cross_space_move_forbidden",
     "I file non si spostano fra «I miei file» e uno spazio di lavoro, o fra due spazi: vengono "
     "copiati.",
     "Files are not moved between “My files” and a workspace, or between two workspaces: they are "
     "copied."},
    {"server_error.space_not_configured",
     "Lo spazio della tua organizzazione non è ancora stato impostato: i caricamenti sono in "
     "pausa. Contatta l'amministratore.",
     "Your organization's storage has not been set up yet: uploads are paused. Contact your "
     "administrator."},
    {"server_error.state_conflict",
     "Lo stato sul server è cambiato nel frattempo: l'operazione verrà ripetuta.",
     "The state on the server changed in the meantime: the operation will be retried."},
    {"server_error.legal_acceptance_required",
     "Prima di continuare devi accettare le Condizioni di servizio aggiornate.",
     "Before continuing you need to accept the updated Terms of service."},
    {"server_error.unknown_detail", "Errore imprevisto dell'archivio ({detail}).",
     "Unexpected archive error ({detail})."},
    {"server_error.share_revoked", "Questa cartella non è più condivisa con te.",
     "This folder is no longer shared with you."},
    {"server_error.plesk_backup_disabled",
     "La cartella «Backup Plesk» non è più disponibile su questo computer.",
     "The \"Backup Plesk\" folder is no longer available on this computer."},
    {"server_error.device_wipe",
     "Questo computer è stato scollegato e i file di Corvessa sono stati cancellati su richiesta.",
     "This computer was disconnected and the Corvessa files were deleted on request."},
    {"server_error.wipe_not_requested",
     "Nessuna cancellazione a distanza richiesta per questo computer.",
     "No remote wipe was requested for this computer."},
    {"server_error.wipe_window_expired",
     "La richiesta di cancellazione a distanza è scaduta (più di 30 giorni).",
     "The remote wipe request has expired (more than 30 days)."},
    {"server_error.browser_login_required",
     "La tua organizzazione richiede l'accesso con la passkey: l'accesso con email e password non "
     "è ammesso. Usa «Accedi con il browser».",
     "Your organization requires signing in with a passkey: email and password sign-in is not "
     "allowed. Use \"Sign in with the browser\"."},
    {"server_error.invalid_code",
     "Accesso tramite il browser non riuscito: il codice è scaduto o non è valido. Riprova.",
     "Signing in with the browser failed: the code has expired or is not valid. Try again."},
};

// Pins the wording itself, which the shape test does not look at: that one would accept a changed
// sentence as long as its key and placeholders stayed. Rewording a text therefore means changing
// the catalogue file and its row above together. A new text in these families also changes the
// family's number in the shape test, for example 56 for server_error, and its wording is checked
// only once it has a row here.
TEST(ErrorTexts, StandAsTheUserReadsThem) {
  // Several rows share a wording, such as server_error.token_expired and
  // server_error.invalid_refresh_token, and some share their last name, such as
  // fs_error.invalid_name and server_error.invalid_name. The wording or the last name alone would
  // not identify the row, so each failure carries the full key.
  for (const Expected& text : kErrorTexts) {
    // EXPECT lets the loop go on after a mismatch, so one run lists each text that differs, in
    // either language. The comparison is exact: a changed accent, full stop or space is enough to
    // fail.
    EXPECT_EQ(lookup(Lang::kIt, text.key), text.it) << text.key;
    // Asks for English explicitly, so a wrong English text is reported even when the Italian one
    // in the same row is right.
    EXPECT_EQ(lookup(Lang::kEn, text.key), text.en) << text.key;
  }
}

}  // namespace
}  // namespace corvessa::desktop::ui_text
