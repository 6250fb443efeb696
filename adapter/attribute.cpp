/*
 * Forwards the store's attribute hooks to the state machine of the object they were registered
 * for. Each hook turns the opaque user pointer back into a hook_block and tests the block and its
 * fsm before use. The table hooks then pass one attribute with the block's id; the default hooks
 * pass the whole list without it.
 */
#include "adapter/attribute.h"

#include "adapter/kor.h"
#include "adapter/kor_fsm.h"

namespace tai::kor {

namespace {

const hook_block* block_of(void* user) { return static_cast<const hook_block*>(user); }

}  // namespace

tai_status_t attribute_setter(const tai_attribute_t* attribute, framework::FSMState* state, void* user) {
    const hook_block* block = block_of(user);
    if (block == nullptr || block->fsm == nullptr) {
        // Not attached yet: the platform replays the value once it is.
        return TAI_STATUS_SUCCESS;
    }
    return block->fsm->set_attribute(block->id, const_cast<tai_attribute_t*>(attribute), state);
}

tai_status_t attribute_getter(tai_attribute_t* attribute, void* user) {
    const hook_block* block = block_of(user);
    if (block == nullptr || block->fsm == nullptr) {
        // Unlike a write, a read cannot be put off: success here would pass off an unfilled value
        // as a result.
        return TAI_STATUS_UNINITIALIZED;
    }
    return block->fsm->get_attribute(block->id, attribute);
}

tai_status_t default_netif_attribute_setter(uint32_t count, const tai_attribute_t* list, framework::FSMState* state,
                                            void* user, const framework::error_info* infos) {
    const hook_block* block = block_of(user);
    if (block == nullptr || block->fsm == nullptr) {
        // Success here means only that nothing was refused; no entry of the list has been applied.
        return TAI_STATUS_SUCCESS;
    }
    return block->fsm->set_libaco_attribute(count, list, state, infos);
}

tai_status_t default_netif_attribute_getter(uint32_t count, tai_attribute_t* list, void* user,
                                            const framework::error_info* infos) {
    const hook_block* block = block_of(user);
    if (block == nullptr || block->fsm == nullptr) {
        return TAI_STATUS_UNINITIALIZED;
    }
    return block->fsm->get_libaco_attribute(count, list, infos);
}

}  // namespace tai::kor
