// Board simulator: register space, behaviour, faults and the access log.
#include "board_sim.hpp"

#include <cstdio>
#include <ctime>
#include <cerrno>
#include <utility>

namespace board_sim {

namespace {

// Dir values are bit flags (read 1, write 2, both 3), so a shared bit means a match: a both fault
// hits a write (3 & 2 = 2), while a read fault misses it (1 & 2 = 0).
bool dir_matches(Dir fault, Dir access)
{
    return (static_cast<int>(fault) & static_cast<int>(access)) != 0;
}

bool in_module_window(uint32_t addr)
{
    // One unsigned comparison checks both ends: an address below the base wraps to a huge
    // difference. 0x3FFFFFFF gives 0xFFFFFFFF (outside), 0x4000FFFF gives 0xFFFF (inside),
    // 0x40010000 gives 0x10000 (outside).
    return addr - Board::module_base < Board::module_size;
}

void sleep_ms(uint32_t ms)
{
    timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    timespec rem{};
    // An interrupted nanosleep leaves the unslept time in rem, so the loop resumes with just that
    // part. Other errors end the sleep early.
    while (nanosleep(&req, &rem) != 0 && errno == EINTR)
        req = rem;
}

// Until an absolute point of the monotonic clock, so an interrupted or
// late-woken sleep does not add up.
void sleep_us(int64_t us)
{
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(us / 1000000);
    until.tv_nsec += static_cast<long>(us % 1000000) * 1000L;
    // tv_nsec must stay below one second. Both addends are below it, so a single carry is enough.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_nsec -= 1000000000L;
        ++until.tv_sec;
    }
    // clock_nanosleep returns the error number instead of setting errno, and the absolute deadline
    // lets an interrupted call be repeated unchanged.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

} // namespace

Board::Board() = default;
Board::~Board() = default;

// The first entry matching address and direction decides alone; later entries for the same address
// are not consulted, even while this one is still skipping. With skip 2 and times 1, two accesses
// pass, the third fails and the entry is removed.
bool Board::faulted_(uint32_t addr, Dir dir)
{
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->addr != addr || !dir_matches(it->dir, dir))
            continue;
        if (it->skip > 0) {
            --it->skip;
            return false;
        }
        // The forever value must not be decremented, or it would become a finite count. Erasing
        // invalidates the iterator, which is fine only because the function returns straight
        // afterwards.
        if (it->times != forever && --it->times == 0)
            faults_.erase(it);
        return true;
    }
    return false;
}

// Counts before comparing, so accesses_ is already the number of the current access. After 10
// accesses, fail_access(3, 2) makes numbers 13 and 14 fail and lets 15 pass.
bool Board::access_faulted_()
{
    ++accesses_;
    if (access_fault_times_ == 0 || accesses_ < access_fault_from_)
        return false;
    if (access_fault_times_ != forever)
        --access_fault_times_;
    return true;
}

void Board::record_(Op op, uint32_t addr, uint32_t value, int result, uint32_t mask,
                 uint32_t timeout, uint32_t interval)
{
    Access a{};
    // The sequence number keeps growing when old entries are dropped or the log is cleared, so
    // gaps at the front remain visible.
    a.seq = seq_++;
    a.op = static_cast<int>(op);
    a.result = result;
    a.addr = addr;
    a.value = value;
    a.mask = mask;
    a.timeout_ms = timeout;
    a.interval_ms = interval;
    log_.push_back(a);
    while (log_.size() > log_limit_)
        log_.pop_front();
}

// A ticket lock: each access draws a number and sleeps its bus time when that number is served,
// which gives strict arrival order that a plain mutex does not promise.
void Board::hold_bus_(const std::atomic<int64_t> &us)
{
    const int64_t t = us.load(std::memory_order_relaxed);
    if (t <= 0)
        return;
    std::unique_lock bus(bus_mu_);
    const uint64_t ticket = bus_next_++;
    bus_turn_.wait(bus, [&] { return bus_serving_ == ticket; });
    // The mutex is released during the sleep so that later accesses can draw their tickets
    // meanwhile; bus_serving_ alone keeps them off the bus.
    bus.unlock();
    sleep_us(t);
    bus.lock();
    ++bus_serving_;
    bus.unlock();
    // Each waiter waits for a different ticket, so all must wake; waking one could pick a thread
    // whose turn it is not.
    bus_turn_.notify_all();
}

void Board::hold_when(HoldPredicate pred, std::chrono::milliseconds limit)
{
    std::lock_guard lk(hold_mu_);
    hold_pred_ = std::move(pred);
    hold_limit_ = limit;
    // The new generation frees a thread still held by an earlier arming, because hold_released_ is
    // reset below and could no longer do so.
    ++hold_generation_;
    hold_fired_ = false;
    hold_released_ = false;
    // An empty predicate leaves the hold point disarmed.
    hold_armed_.store(static_cast<bool>(hold_pred_));
    hold_cv_.notify_all();
}

bool Board::wait_held(std::chrono::milliseconds limit)
{
    std::unique_lock lk(hold_mu_);
    return hold_cv_.wait_for(lk, limit, [&] { return hold_fired_; });
}

void Board::release_hold()
{
    std::lock_guard lk(hold_mu_);
    hold_armed_.store(false);
    hold_pred_ = nullptr;
    hold_released_ = true;
    hold_cv_.notify_all();
}

Access Board::held_access() const
{
    std::lock_guard lk(hold_mu_);
    return hold_access_;
}

void Board::hold_point_(Op op, uint32_t addr, uint32_t value)
{
    // This check without the mutex keeps ordinary accesses cheap. It is repeated under hold_mu_
    // because another thread may have fired or released the hold in between.
    if (!hold_armed_.load())
        return;
    std::unique_lock lk(hold_mu_);
    // The predicate runs with hold_mu_ held, and that mutex is not recursive, so it must not call
    // hold_when, release_hold, wait_held or held_access.
    if (!hold_armed_.load() || !hold_pred_ || !hold_pred_(op, addr, value))
        return;
    // Disarmed before waiting, since the wait gives up hold_mu_ and other threads' accesses must
    // then pass freely.
    hold_armed_.store(false);
    hold_pred_ = nullptr;
    hold_fired_ = true;
    hold_access_ = Access{};
    hold_access_.op = static_cast<int>(op);
    hold_access_.addr = addr;
    hold_access_.value = value;
    const uint64_t generation = hold_generation_;
    hold_cv_.notify_all();
    // Until released, re-armed, or the limit passed.
    hold_cv_.wait_for(lk, hold_limit_, [&] { return hold_released_ || hold_generation_ != generation; });
}

int Board::read(uint32_t addr, uint32_t *value)
{
    // Both delays come before mu_ is taken, so a held or slow access does not block the back door
    // or the log for other threads.
    hold_point_(Op::read, addr, 0);
    hold_bus_(bus_read_us_);
    std::lock_guard lk(mu_);
    // Faults are consumed even when the board is absent, so a count means
    // "accesses that reached this address".
    bool fault = faulted_(addr, Dir::read);
    // access_faulted_() stands first so that short-circuiting cannot skip it; each access must be
    // counted even if an address fault already applies.
    fault = access_faulted_() || fault;
    if (!board_present_ || fault || (!module_present_ && in_module_window(addr)) || !value) {
        record_(Op::read, addr, 0, -1);
        return -1;
    }
    uint32_t v;
    auto s = scripts_.find(addr);
    // A scripted value replaces both the RAM content and the read hooks for this read. An
    // exhausted script falls through to the normal path.
    if (s != scripts_.end() && !s->second.empty()) {
        v = s->second.front();
        s->second.pop_front();
    } else {
        auto r = ram_.find(addr);
        v = r == ram_.end() ? 0 : r->second;
        // Hooks of one address form a chain in registration order, each receiving the result of
        // the one before.
        auto [first, last] = read_hooks_.equal_range(addr);
        for (auto h = first; h != last; ++h)
            v = h->second(*this, addr, v);
    }
    // The countdown runs after v was taken, so with reads = 2 the bits show in two successful
    // reads and leave RAM at the end of the second. Scripted reads count too; failed ones never
    // get here.
    auto sc = self_clear_.find(addr);
    if (sc != self_clear_.end() && sc->second.pending && sc->second.left > 0 &&
        --sc->second.left == 0) {
        ram_[addr] &= ~sc->second.pending;
        sc->second.pending = 0;
    }
    *value = v;
    record_(Op::read, addr, v, 0);
    return 0;
}

int Board::write(uint32_t addr, uint32_t value)
{
    hold_point_(Op::write, addr, value);
    hold_bus_(bus_write_us_);
    std::lock_guard lk(mu_);
    bool fault = faulted_(addr, Dir::write);
    fault = access_faulted_() || fault;
    if (!board_present_ || fault || (!module_present_ && in_module_window(addr))) {
        record_(Op::write, addr, value, -1);
        return -1;
    }
    uint32_t stored = value;
    auto sc = self_clear_.find(addr);
    if (sc != self_clear_.end()) {
        // Each write restarts the countdown and replaces the pending bits, so a write without the
        // masked bits cancels the clearing.
        sc->second.pending = value & sc->second.mask;
        sc->second.left = sc->second.reads;
        // With reads = 0 the bits never reach RAM, yet the log and the hooks still get the full
        // value: with mask 0x1, writing 0x3 stores 0x2 and reports 0x3.
        if (sc->second.reads == 0) {
            stored &= ~sc->second.mask;
            sc->second.pending = 0;
        }
    }
    ram_[addr] = stored;
    // Log before the hooks so the write precedes what it causes.
    record_(Op::write, addr, value, 0);
    auto [first, last] = write_hooks_.equal_range(addr);
    for (auto h = first; h != last; ++h)
        h->second(*this, addr, value);
    return 0;
}

int Board::wait(uint32_t ms)
{
    WaitHook hook;
    bool real;
    {
        std::lock_guard lk(mu_);
        now_ms_ += ms;
        record_(Op::wait, 0, ms, 0);
        // The hook is copied so that it can run without the lock; the virtual clock has already
        // advanced when it is called.
        hook = wait_hook_;
        real = real_time_;
    }
    if (hook)
        hook(ms);
    if (real)
        sleep_ms(ms);
    return 0;
}

// Reads at least once, even with a zero time-out, and each read goes through read(), so faults,
// scripts and hooks apply. The poll entry is logged up front with result 0 and does not reflect
// the outcome.
int Board::cond_wait(uint32_t interval_ms, uint32_t timeout_ms, uint32_t addr, uint32_t mask,
                     uint32_t expected)
{
    uint64_t start;
    {
        std::lock_guard lk(mu_);
        record_(Op::poll, addr, expected, 0, mask, timeout_ms, interval_ms);
        start = now_ms_;
    }
    for (;;) {
        uint32_t v = 0;
        if (read(addr, &v) != 0)
            return -1;
        // Only the read value is masked, so an expected value with bits outside the mask can never
        // match.
        if ((v & mask) == expected)
            return 0;
        if (interval_ms > 0) {
            wait(interval_ms);
        } else {
            // A zero interval still lets virtual time pass, so the poll ends.
            std::lock_guard lk(mu_);
            ++now_ms_;
        }
        // The comparison is strict, so a read at exactly the time-out still happens: interval 5
        // and time-out 10 read at 0, 5 and 10 ms, then give up at 15, provided nothing else
        // advances the clock.
        if (now_ms() - start > timeout_ms)
            return -1;
    }
}

uint32_t Board::peek(uint32_t addr) const
{
    std::lock_guard lk(mu_);
    auto r = ram_.find(addr);
    return r == ram_.end() ? 0 : r->second;
}

void Board::poke(uint32_t addr, uint32_t value)
{
    std::lock_guard lk(mu_);
    // Self-clearing bits pending from an earlier bus write stay pending and will still be cleared
    // from the poked value.
    ram_[addr] = value;
}

// Stores one character per address, with no terminator. Longer text is cut at width and shorter
// text is padded: "AB" with width 4 gives 0x41, 0x42, 0x20, 0x20.
void Board::poke_text(uint32_t first_addr, std::string_view text, size_t width, char pad)
{
    std::lock_guard lk(mu_);
    for (size_t i = 0; i < width; ++i) {
        // Going through unsigned char keeps characters from 0x80 up from being sign-extended into
        // the 32-bit register.
        unsigned char c = i < text.size() ? static_cast<unsigned char>(text[i])
                                          : static_cast<unsigned char>(pad);
        ram_[first_addr + static_cast<uint32_t>(i)] = c;
    }
}

void Board::script(uint32_t addr, std::vector<uint32_t> values)
{
    std::lock_guard lk(mu_);
    scripts_[addr] = std::deque<uint32_t>(values.begin(), values.end());
}

size_t Board::script_left(uint32_t addr) const
{
    std::lock_guard lk(mu_);
    auto s = scripts_.find(addr);
    return s == scripts_.end() ? 0 : s->second.size();
}

void Board::self_clear(uint32_t addr, uint32_t mask, uint32_t reads)
{
    std::lock_guard lk(mu_);
    // Replaces an earlier setting along with its pending bits; bits already in RAM stay there
    // until something else changes them.
    self_clear_[addr] = SelfClear{mask, reads};
}

void Board::on_write(uint32_t addr, WriteHook hook)
{
    std::lock_guard lk(mu_);
    // Hooks add up: registering another one for the same address does not replace the first.
    write_hooks_.emplace(addr, std::move(hook));
}

void Board::on_read(uint32_t addr, ReadHook hook)
{
    std::lock_guard lk(mu_);
    read_hooks_.emplace(addr, std::move(hook));
}

void Board::on_presence(PresenceHook hook)
{
    std::lock_guard lk(mu_);
    presence_hooks_.push_back(std::move(hook));
}

void Board::fail(uint32_t addr, Dir dir, uint32_t skip, uint32_t times)
{
    // A stored count of 0 would wrap to 0xFFFFFFFF at the first decrement in faulted_ and so fail
    // forever.
    if (times == 0)
        return;
    std::lock_guard lk(mu_);
    faults_.push_back(Fault{addr, dir, skip, times});
}

void Board::clear_faults()
{
    std::lock_guard lk(mu_);
    faults_.clear();
    access_fault_times_ = 0;
}

void Board::fail_access(uint64_t k, uint32_t times)
{
    std::lock_guard lk(mu_);
    // k = 0 is treated as 1, the next access. There is one numbered fault at a time, so a new call
    // replaces the previous one.
    access_fault_from_ = accesses_ + (k == 0 ? 1 : k);
    access_fault_times_ = times;
}

uint64_t Board::accesses() const
{
    std::lock_guard lk(mu_);
    return accesses_;
}

void Board::set_board_present(bool present)
{
    std::lock_guard lk(mu_);
    // Hooks run on a real change only, after the new state is stored, so they can query it.
    if (board_present_ == present)
        return;
    board_present_ = present;
    for (auto &h : presence_hooks_)
        h(*this);
}

void Board::set_module_present(bool present)
{
    std::lock_guard lk(mu_);
    if (module_present_ == present)
        return;
    module_present_ = present;
    for (auto &h : presence_hooks_)
        h(*this);
}

bool Board::board_present() const
{
    std::lock_guard lk(mu_);
    return board_present_;
}

bool Board::module_present() const
{
    std::lock_guard lk(mu_);
    return module_present_;
}

void Board::set_wait_hook(WaitHook hook)
{
    std::lock_guard lk(mu_);
    wait_hook_ = std::move(hook);
}

void Board::set_real_time(bool on)
{
    std::lock_guard lk(mu_);
    real_time_ = on;
}

void Board::set_bus_time(std::chrono::microseconds read, std::chrono::microseconds write)
{
    // These are atomics because hold_bus_ reads them without mu_; an access already holding the
    // bus keeps the time it started with.
    bus_read_us_ = read.count();
    bus_write_us_ = write.count();
}

uint64_t Board::now_ms() const
{
    std::lock_guard lk(mu_);
    return now_ms_;
}

std::vector<Access> Board::log() const
{
    std::lock_guard lk(mu_);
    return {log_.begin(), log_.end()};
}

void Board::clear_log()
{
    std::lock_guard lk(mu_);
    log_.clear();
}

void Board::set_log_limit(size_t entries)
{
    std::lock_guard lk(mu_);
    // At least one entry is always kept, and a lower limit trims the oldest entries at once.
    log_limit_ = entries ? entries : 1;
    while (log_.size() > log_limit_)
        log_.pop_front();
}

std::vector<std::string> Board::trace() const
{
    std::vector<std::string> out;
    char line[64];
    // Works on the copy from log(), so the board is not locked while formatting. The longest line,
    // a poll, takes 36 characters and fits the buffer.
    for (const Access &a : log()) {
        switch (static_cast<Op>(a.op)) {
        case Op::read:
            std::snprintf(line, sizeof line, "R%08X %08X", a.addr, a.value);
            break;
        case Op::write:
            std::snprintf(line, sizeof line, "W%08X %08X", a.addr, a.value);
            break;
        case Op::wait:
            std::snprintf(line, sizeof line, "T%08X", a.value);
            break;
        case Op::poll:
            std::snprintf(line, sizeof line, "P%08X %08X %08X %08X", a.addr, a.value, a.mask,
                          a.timeout_ms);
            break;
        }
        out.emplace_back(line);
        if (a.result != 0)
            out.back() += " !";
    }
    return out;
}

// Failed accesses are counted too, unlike in writes_to, and entries already dropped from the log
// are not.
size_t Board::count(Op op, uint32_t addr) const
{
    std::lock_guard lk(mu_);
    size_t n = 0;
    for (const Access &a : log_)
        n += a.op == static_cast<int>(op) && a.addr == addr;
    return n;
}

size_t Board::count(Op op) const
{
    std::lock_guard lk(mu_);
    size_t n = 0;
    for (const Access &a : log_)
        n += a.op == static_cast<int>(op);
    return n;
}

std::vector<uint32_t> Board::writes_to(uint32_t addr) const
{
    std::lock_guard lk(mu_);
    std::vector<uint32_t> out;
    for (const Access &a : log_)
        if (a.op == static_cast<int>(Op::write) && a.addr == addr && a.result == 0)
            out.push_back(a.value);
    return out;
}

// Includes the waits that cond_wait makes between its reads; a poll with a zero interval adds
// none.
std::vector<uint32_t> Board::waits() const
{
    std::lock_guard lk(mu_);
    std::vector<uint32_t> out;
    for (const Access &a : log_)
        if (a.op == static_cast<int>(Op::wait))
            out.push_back(a.value);
    return out;
}

unsigned Board::close_count() const
{
    std::lock_guard lk(mu_);
    return closes_;
}

void Board::note_close()
{
    std::lock_guard lk(mu_);
    ++closes_;
}

void Board::set_param(const std::string &key, int64_t value)
{
    std::lock_guard lk(mu_);
    params_[key] = value;
}

int64_t Board::param(const std::string &key, int64_t dflt) const
{
    std::lock_guard lk(mu_);
    auto p = params_.find(key);
    return p == params_.end() ? dflt : p->second;
}

void Board::attach(const std::string &key, std::shared_ptr<void> state)
{
    // Declared ahead of the locked block so that it outlives the lock; destroying the state may
    // run arbitrary code.
    std::shared_ptr<void> old;
    {
        std::lock_guard lk(mu_);
        old = std::exchange(attached_[key], std::move(state));
    }
    // The replaced state goes outside the lock.
}

std::shared_ptr<void> Board::attached(const std::string &key) const
{
    std::lock_guard lk(mu_);
    auto a = attached_.find(key);
    return a == attached_.end() ? nullptr : a->second;
}

// Names must match exactly, and an unknown one leaves the board untouched. The lock is not held
// across the whole profile, so other threads can reach the board between its steps.
bool Board::apply(std::string_view profile)
{
    for (size_t i = 0; i < profile_count; ++i) {
        if (profile == profile_table[i].name) {
            profile_table[i].apply(*this);
            return true;
        }
    }
    return false;
}

std::vector<std::string> Board::profiles()
{
    std::vector<std::string> out;
    for (size_t i = 0; i < profile_count; ++i)
        out.emplace_back(profile_table[i].name);
    return out;
}

} // namespace board_sim
