#include "protocol/plesk_backup.h"

#include <utility>

namespace corvessa::protocol {

namespace json = base::json;

std::string plesk_backup_name() { return "Backup Plesk"; }

}  // namespace corvessa::protocol
