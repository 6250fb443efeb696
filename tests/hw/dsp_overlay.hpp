// Records what the hardware layer hands the DSP: for the life of the object
// the DSP device's operation table is a copy of its own with the slots the
// layer's DSP-side methods use replaced by recorders (arguments and array
// contents kept, results set per slot). Every other slot, close included,
// stays the chip's. One overlay at a time.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dsp/dsp.h"

namespace hw_test {

// One recorded driver call. Integers and array elements are both widened to double so that a test
// can compare any operation's arguments as one flat vector.
struct DspCall {
    std::string op;
    std::vector<double> args; // integer arguments, then array contents
};

class DspOverlay {
public:
    // The table is copied before the device is redirected, so slots not overwritten below still
    // hold the chip's functions. The device is dereferenced here and again in the destructor, so
    // it must outlive the overlay.
    explicit DspOverlay(kor_dsp_device* dsp) : dsp_(dsp), saved_(dsp->ops), table_(*dsp->ops) {
        // The slots are plain function pointers, so the lambdas capture nothing and find their
        // overlay through this pointer.
        current() = this;
        table_.rx_coarse_skew_set = [](kor_dsp_device*, u16* v) { return rec("rx_coarse_skew_set", {}, v, 4); };
        table_.rx_fine_skew_set = [](kor_dsp_device*, s16* v) { return rec("rx_fine_skew_set", {}, v, 4); };
        table_.tx_coarse_skew_set = [](kor_dsp_device*, u16* v) { return rec("tx_coarse_skew_set", {}, v, 4); };
        table_.tx_fine_skew_set = [](kor_dsp_device*, s16* v) { return rec("tx_fine_skew_set", {}, v, 4); };
        table_.tx_eql_amp_set = [](kor_dsp_device*, u16* v) { return rec("tx_eql_amp_set", {}, v, 4); };
        table_.rx_coarse_skew_get = [](kor_dsp_device*, u16* v) { return fill("rx_coarse_skew_get", v, 4); };
        table_.rx_fine_skew_get = [](kor_dsp_device*, s16* v) { return fill("rx_fine_skew_get", v, 4); };
        table_.tx_coarse_skew_get = [](kor_dsp_device*, u16* v) { return fill("tx_coarse_skew_get", v, 4); };
        table_.tx_fine_skew_get = [](kor_dsp_device*, s16* v) { return fill("tx_fine_skew_get", v, 4); };
        table_.tx_eql_amp_get = [](kor_dsp_device*, u16* v) { return fill("tx_eql_amp_get", v, 4); };
        table_.tx_eql_tap_num_get = [](kor_dsp_device*, u32* n) {
            *n = current()->tap_num;
            return rec("tx_eql_tap_num_get", {});
        };
        // The array length is not an argument: it is four times tap_num, so 36 values with the
        // default 9. A caller's buffer must match the count reported by tx_eql_tap_num_get.
        table_.tx_eql_tap_set = [](kor_dsp_device*, double* t) {
            return rec("tx_eql_tap_set", {}, t, 4 * current()->tap_num);
        };
        table_.tx_eql_tap_get = [](kor_dsp_device*, double* t) { return fill("tx_eql_tap_get", t, 4 * current()->tap_num); };
        // The explicit double() is required, since an integer variable in a braced list of doubles
        // is a narrowing conversion.
        table_.ln_loop_on = [](kor_dsp_device*, u8 type, u8 mask) { return rec("ln_loop_on", {double(type), double(mask)}); };
        table_.cl_loop_on = [](kor_dsp_device*, u8 type, u8 mask) { return rec("cl_loop_on", {double(type), double(mask)}); };
        table_.cl_loop_off = [](kor_dsp_device*, u8 mask) { return rec("cl_loop_off", {double(mask)}); };
        table_.prbs_set = [](kor_dsp_device*, u32 m, u8 mode, u8 pat) {
            return rec("prbs_set", {double(m), double(mode), double(pat)});
        };
        table_.otu_oh_set = [](kor_dsp_device*, u8 target, u32 ch, u8 row, u8 col, u8 v) {
            return rec("otu_oh_set", {double(target), double(ch), double(row), double(col), double(v)});
        };
        table_.otu_oh_ctrl_set = [](kor_dsp_device*, u8 target, u32 ch, u8 row, u8 col, u8 c) {
            return rec("otu_oh_ctrl_set", {double(target), double(ch), double(row), double(col), double(c)});
        };
        table_.otn_opu4plm_detect_set = [](kor_dsp_device*, u8 target, u32 ch, u8 mode, u8 pt) {
            return rec("otn_opu4plm_detect_set", {double(target), double(ch), double(mode), double(pt)});
        };
        table_.cl_bjfec_enable = [](kor_dsp_device*, u32 m) { return rec("cl_bjfec_enable", {double(m)}); };
        table_.cl_bjfec_disable = [](kor_dsp_device*, u32 m) { return rec("cl_bjfec_disable", {double(m)}); };
        table_.rxmon3_size_get = [](kor_dsp_device*, u32* ws, u32* mw) {
            *ws = current()->word_size;
            *mw = 64;
            return rec("rxmon3_size_get", {});
        };
        // Writes words * word_size * 4 bytes, so one word at the default size needs a 512-byte
        // buffer. Only the word count is recorded.
        table_.rxmon3_data_read = [](kor_dsp_device*, u32 words, void* buf) {
            DspOverlay* o = current();
            // Sample i holds bytes i, i+1, i+2, i+3 (as signed bytes).
            auto* p = static_cast<unsigned char*>(buf);
            // Byte 5 is 5/4 + 5%4 = 2, the second byte of sample 1. The cast wraps modulo 256, and
            // values from 128 up read as negative when taken as signed bytes.
            for (u32 i = 0; i < words * o->word_size * 4; ++i)
                p[i] = static_cast<unsigned char>(i / 4 + i % 4);
            return rec("rxmon3_data_read", {double(words)});
        };
        table_.cd_get = [](kor_dsp_device*, double* cd, double ref) {
            *cd = current()->cd;
            return rec("cd_get", {ref});
        };
        table_.dgd_get = [](kor_dsp_device*, u32* dgd) {
            *dgd = current()->dgd;
            return rec("dgd_get", {});
        };
        table_.rms_get = [](kor_dsp_device*, lane_data_u32* rms, u8 sel) {
            // Four u32 lane levels XI, XQ, YI, YQ.
            u32 levels[4] = {80, 81, 82, 83};
            std::memcpy(static_cast<void*>(rms), levels, sizeof levels);
            return rec("rms_get", {double(sel)});
        };
        // Done last, when the table is complete. The device now points into this object.
        dsp_->ops = &table_;
    }
    ~DspOverlay() {
        dsp_->ops = saved_;
        current() = nullptr;
    }
    // A copy would leave the device pointing at the first object's table and would restore the
    // operations twice.
    DspOverlay(const DspOverlay&) = delete;
    DspOverlay& operator=(const DspOverlay&) = delete;

    // In call order; the overlay itself never clears it.
    std::vector<DspCall> calls;
    // A nonzero entry changes only the return value: the call is still recorded and outputs are
    // still written.
    std::map<std::string, int> result; // per operation; 0 when absent
    std::map<std::string, std::vector<double>> fills; // contents handed back by the getters
    u32 tap_num = 9;
    u32 word_size = 128;
    double cd = 0;
    u32 dgd = 0;

    std::vector<std::string> ops() const {
        std::vector<std::string> out;
        for (const auto& c : calls)
            out.push_back(c.op);
        return out;
    }

private:
    // A function-local static lets the header hold the shared pointer without a separate
    // definition.
    static DspOverlay*& current() {
        static DspOverlay* p = nullptr;
        return p;
    }
    static int answer(const std::string& op) {
        auto it = current()->result.find(op);
        return it == current()->result.end() ? 0 : it->second;
    }
    static int rec(const char* op, std::vector<double> args) {
        current()->calls.push_back({op, std::move(args)});
        return answer(op);
    }
    template <typename T>
    static int rec(const char* op, std::vector<double> args, const T* values, u32 n) {
        for (u32 i = 0; i < n; ++i)
            args.push_back(static_cast<double>(values[i]));
        return rec(op, std::move(args));
    }
    // Hands back the values prepared under the operation's name and pads with zeros: {5, 6} for
    // four lanes gives 5, 6, 0, 0. Extra values are ignored, and integer lanes drop any fraction.
    // The getter is recorded without arguments.
    template <typename T>
    static int fill(const char* op, T* values, u32 n) {
        const std::vector<double>& f = current()->fills[op];
        for (u32 i = 0; i < n; ++i)
            values[i] = static_cast<T>(i < f.size() ? f[i] : 0);
        return rec(op, {});
    }

    kor_dsp_device* dsp_;
    const kor_dsp_ops* saved_;
    kor_dsp_ops table_;
};

} // namespace hw_test
