// Fakes for the board and utility class tests: tables whose slots record
// their slot number, the object and the arguments they received and answer
// 1000 + slot. Written against the slot prototypes of board/board.h by hand,
// so a slot with a wrong position or prototype does not compile here.
#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "board/board.h"
#include "board/utility.h"

namespace board_test {

struct Call {
    int slot = -1;
    const void *obj = nullptr;
    std::vector<unsigned long long> args; // integers as received, pointers as addresses
    bool operator==(const Call &o) const { return slot == o.slot && obj == o.obj && args == o.args; }
};
inline std::ostream &operator<<(std::ostream &os, const Call &c)
{
    os << "slot " << c.slot << " obj " << c.obj << " (";
    for (size_t i = 0; i < c.args.size(); ++i)
        os << (i ? ", " : "") << std::hex << "0x" << c.args[i] << std::dec;
    return os << ")";
}

inline std::vector<Call> &calls()
{
    static std::vector<Call> c;
    return c;
}

template <class T> unsigned long long as_arg(T v)
{
    if constexpr (std::is_pointer_v<T>)
        return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(v));
    else
        return static_cast<unsigned long long>(v);
}

template <int Slot, class Obj, class... A> int rec(Obj *obj, A... a)
{
    calls().push_back(Call{Slot, obj, {as_arg(a)...}});
    return 1000 + Slot;
}
template <class Obj> const char *rec_name(Obj *) { return "recorder"; }

// Every slot a recorder (the reserved one stays empty).
inline const kor_board_ops &board_recorders()
{
    static const kor_board_ops ops = [] {
        kor_board_ops o{};
        o.name = rec_name<kor_board_device>;
        o.setup = rec<1>;
        o.setup_1 = rec<2>;
        o.setup_2 = rec<3>;
        o.down = rec<4>;
        o.fw_download = rec<5>;
        o.line_bringup = rec<6>;
        o.line_status_set = rec<7>;
        o.client_bringup = rec<8>;
        o.reg_read = rec<9>;
        o.reg_write = rec<10>;
        o.reg_cond_wait = rec<12>;
        o.reg_cond_wait_detail = rec<13>;
        o.reg_wait = rec<14>;
        o.dsp_device_get = rec<15>;
        o.line_device_get = rec<16>;
        o.client_device_get = rec<17>;
        o.utility_device_get = rec<18>;
        o.pcie_term_info_get = rec<19>;
        o.losi_control_set = rec<20>;
        o.losi_control_get = rec<21>;
        o.close = rec<22>;
        o.pll_setting = rec<23>;
        o.dac_up = rec<24>;
        o.ln_clk_setting = rec<25>;
        o.chip_type_sel = rec<26>;
        return o;
    }();
    return ops;
}

inline const kor_utility_ops &utility_recorders()
{
    static const kor_utility_ops ops = [] {
        kor_utility_ops o{};
        o.name = rec_name<kor_utility_device>;
        o.close = rec<1>;
        o.context_size_get = rec<2>;
        o.context_save = rec<3>;
        o.context_resume = rec<4>;
        o.context_ver_chk = rec<5>;
        return o;
    }();
    return ops;
}

// A copy of `from` holding only slot `slot` (operation tables are arrays of
// function pointers, slot n at n pointers from the start).
template <class Ops> Ops only_slot(const Ops &from, int slot)
{
    Ops to{};
    constexpr size_t w = sizeof(void (*)(void));
    std::memcpy(reinterpret_cast<char *>(&to) + slot * w, reinterpret_cast<const char *>(&from) + slot * w, w);
    return to;
}

} // namespace board_test
