#pragma once
// Polls a module's operational status through the host's module table until
// it reads ready, bounded by limit (a plug-in's bring-up alone sleeps 7 s).
#include <chrono>
#include <thread>

#include "host.h"

namespace test {

inline bool module_ready_within(taihost::Host& host, tai_object_id_t module, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        tai_attribute_t a{};
        a.id = TAI_MODULE_ATTR_OPER_STATUS;
        if (host.module_api()->get_module_attribute(module, &a) == TAI_STATUS_SUCCESS &&
            a.value.s32 == TAI_MODULE_OPER_STATUS_READY) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace test
