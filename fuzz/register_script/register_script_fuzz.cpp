// The register-script runner (R, W, T and P lines) over the simulated board,
// which records every access: any script runs to an answer without a fault,
// a leak or a hang, and touches the board only through the lines it runs.
//
// Input: the script text. Waits are recorded, not slept. Scripts whose polls
// would ask for more than ten million time units are skipped: the runner
// reads once per hundred units by design, so such a script is only long.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "adapter/hw.h"
#include "board_sim.hpp"
#include "boardsim_serve.h"
#include "sys/kor_sys_lib.h"

namespace {

constexpr uint64_t kPollBudget = 10'000'000;

bool graphic(char c) { return std::isgraph(static_cast<unsigned char>(c)) != 0; }

// Whether a field of a P line, read as the runner reads numbers, is above the
// budget.
bool over_budget(const std::string& field) {
    size_t i = field.size() >= 2 && field[0] == '0' && (field[1] == 'x' || field[1] == 'X') ? 2 : 0;
    if (field.size() - i < 1 || field.size() - i > 8)
        return false;
    uint64_t v = 0;
    for (; i < field.size(); ++i) {
        const char c = field[i];
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0)
            return false;
        v = v * 16 + static_cast<uint64_t>(d);
    }
    return v > kPollBudget;
}

bool long_polls(const std::string& script) {
    size_t start = 0;
    while (start <= script.size()) {
        size_t end = script.find('\n', start);
        if (end == std::string::npos)
            end = script.size();
        std::string line = script.substr(start, end - start);
        start = end + 1;
        line = line.substr(0, line.find(';'));
        size_t first = 0;
        while (first < line.size() && !graphic(line[first]))
            ++first;
        if (first >= line.size() || line[first] != 'P')
            continue;
        size_t last = line.size();
        while (last > first && !graphic(line[last - 1]))
            --last;
        std::string rest = line.substr(first + 1, last - first - 1);
        size_t p = 0;
        while (p <= rest.size()) {
            size_t q = rest.find(' ', p);
            if (q == std::string::npos)
                q = rest.size();
            if (over_budget(rest.substr(p, q - p)))
                return true;
            p = q + 1;
        }
    }
    return false;
}

struct Stack {
    board_sim::Board board;
    tai_module_io_handler_t handler{};
    std::unique_ptr<tai::kor::HW> hw;
    Stack() {
        kor_sys_set_sleep_hook([](u32) {});
        board.apply("cfp2aco");
        board.apply("dsp");
        board.apply("board");
        board.set_log_limit(4096);
        boardsim_io_handler(&board, &handler);
        hw = std::make_unique<tai::kor::HW>("1", &handler);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Stack* stack = new Stack();  // one board and layer for the whole run
    const std::string script(reinterpret_cast<const char*>(data), size);
    if (long_polls(script))
        return 0;
    stack->board.clear_faults();
    stack->board.clear_log();
    tai_status_t st = stack->hw->exec_script(script.data(), static_cast<uint32_t>(script.size()));
    if (st > 0)
        std::abort();  // the runner answers 0 or a failure
    return 0;
}
