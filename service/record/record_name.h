// The name of a record file as the page gives it: a plain file name that stays
// inside the record directory on every platform.
#pragma once

#include <string_view>

namespace qm384::service::record {

// Letters, digits, '.', '_' and '-', at most 128 of them; not starting or ending with
// '.', no "..", and no name that Windows keeps for a device (CON, NUL, COM1, ...).
bool plain_record_name(std::string_view name);

} // namespace qm384::service::record
