#include "protocol/plesk_backup.h"

namespace corvessa::protocol {

std::string plesk_backup_name() { return "Backup Plesk"; }

}  // namespace corvessa::protocol
