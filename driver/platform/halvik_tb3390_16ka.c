#include "platform/halvik_tb3390_16ka.h"

#include <stdio.h>
#include <string.h>

#include "board/board.h"
#include "board/kor_refboard_tarnwave_200.h"
#include "board/utility.h"
#include "device/kor_cfp2aco.h"
#include "device/kor_client.h"
#include "device/kor_line.h"
#include "device/kor_qsfp28.h"
#include "dsp/dsp.h"
#include "dsp/tarnwave_200.h"
#include "io/kor_generic.h"
#include "io/kor_offset.h"
#include "io/kor_pcie.h"
#include "platform/halvik_tb3390_16ka_i2c.h"
#include "sys/kor_err.h"
#include "sys/kor_sys_log.h"
#include "sys/kor_sys_mem.h"
#include "sys/kor_sys_thread.h"

#define HALVIK_LV KOR_LV_DEBUG
#define HALVIK_NAME_SIZE 32
#define HALVIK_WINDOWS_PER_BOARD 3 /* CFP2-ACO and two QSFP28 */
#define HALVIK_WINDOWS_MAX (HALVIK_TB3390_16KA_BOARDS_MAX * HALVIK_WINDOWS_PER_BOARD)

typedef struct halvik_priv {
    char name[HALVIK_NAME_SIZE];
    u8 board_count;
    u8 line_count;   /* line devices per board */
    u8 client_count; /* client devices per board */
    u8 window_count; /* module windows recorded so far */
    kor_utility_device *utility[HALVIK_TB3390_16KA_BOARDS_MAX];
    /* The board's register device: the I2C bridge or a callback device. */
    kor_io_device *base[HALVIK_TB3390_16KA_BOARDS_MAX];
    /* The device of the DSP's main accesses: the PCIe window, or base. */
    kor_io_device *dsp_io[HALVIK_TB3390_16KA_BOARDS_MAX];
    kor_io_device *windows[HALVIK_WINDOWS_MAX]; /* in creation order */
    kor_board_device **boards;                   /* board_count entries */
    pthread_mutex_t mutex;                       /* guards the getters */
    /* The PCIe device below each PCIe window. The window does not own it,
     * so it is kept here and closed after the window. */
    kor_io_device *pcie[HALVIK_TB3390_16KA_BOARDS_MAX];
} halvik_priv;

static halvik_priv *priv_of(kor_platform_device *platform)
{
    return (halvik_priv *)kor_platform_driver_priv(platform);
}

static const char *halvik_name(kor_platform_device *platform)
{
    return priv_of(platform)->name;
}

/* What a getter hands out of board b; sub is the line or client index. */
typedef int (*board_lookup_fn)(kor_board_device *b, u8 sub, void *out);

static int lookup_board(kor_board_device *b, u8 sub, void *out)
{
    (void)sub;
    *(kor_board_device **)out = b;
    return 0;
}

static int lookup_dsp(kor_board_device *b, u8 sub, void *out)
{
    (void)sub;
    return kor_board_dsp_device_get(b, (kor_dsp_device **)out);
}

static int lookup_line(kor_board_device *b, u8 sub, void *out)
{
    return kor_board_line_device_get(b, sub, (kor_line_device **)out);
}

static int lookup_client(kor_board_device *b, u8 sub, void *out)
{
    return kor_board_client_device_get(b, sub, (kor_client_device **)out);
}

static int lookup_utility(kor_board_device *b, u8 sub, void *out)
{
    (void)sub;
    return kor_board_utility_device_get(b, (kor_utility_device **)out);
}

/* The getters' frame: index and out pointer checked ("Invalid parameter"
 * with param), the lookup run under the platform's mutex. A failing unlock
 * returns the lookup's code when that failed, else 103. */
static int halvik_get(kor_platform_device *platform, u8 board, u8 sub, void *out, const char *param,
                      board_lookup_fn lookup)
{
    halvik_priv *p = priv_of(platform);
    if (board >= p->board_count || !out) {
        KOR_LOG_INVALID_PARAM(p->name, param);
        return KOR_ERR_PARAM;
    }
    if (kor_sys_pthread_mutex_lock(&p->mutex) != 0)
        return KOR_ERR_REPORT(p->name, KOR_MSG_MUTEX_LOCK);
    KOR_LOG(p->name, HALVIK_LV, "MUTEX_LOCK(Get)");
    int ret = lookup(p->boards[board], sub, out);
    if (kor_sys_pthread_mutex_unlock(&p->mutex) != 0) {
        KOR_ERR_REPORT(p->name, KOR_MSG_MUTEX_UNLOCK);
        return ret != 0 ? ret : KOR_ERR_MUTEX;
    }
    KOR_LOG(p->name, HALVIK_LV, "MUTEX_LOCK(Release)");
    return ret;
}

static int halvik_board_device_get(kor_platform_device *platform, u8 board, kor_board_device **out)
{
    return halvik_get(platform, board, 0, out, "d,board", lookup_board);
}

static int halvik_dsp_device_get(kor_platform_device *platform, u8 board, kor_dsp_device **out)
{
    return halvik_get(platform, board, 0, out, "d,dsp", lookup_dsp);
}

static int halvik_line_device_get(kor_platform_device *platform, u8 board, u8 line, kor_line_device **out)
{
    return halvik_get(platform, board, line, out, "d,line", lookup_line);
}

static int halvik_client_device_get(kor_platform_device *platform, u8 board, u8 client, kor_client_device **out)
{
    return halvik_get(platform, board, client, out, "d,client", lookup_client);
}

static int halvik_utility_device_get(kor_platform_device *platform, u8 board, kor_utility_device **out)
{
    return halvik_get(platform, board, 0, out, "d,utility", lookup_utility);
}

/* Closes every object of the platform, upper layers first, and frees it.
 * The results of the single closes are not used. Each record is cleared
 * as its object goes, so a close retried after a mutex failure closes
 * nothing twice. */
static int halvik_close(kor_platform_device *platform)
{
    halvik_priv *p = priv_of(platform);
    for (int i = 0; i < HALVIK_TB3390_16KA_BOARDS_MAX; i++) {
        /* The board closes its DSP, CFP2-ACO and QSFP28 drivers. */
        if (p->boards && i < p->board_count && p->boards[i]) {
            kor_board_close(p->boards[i]);
            p->boards[i] = NULL;
        }
        if (p->utility[i]) {
            kor_utility_close(p->utility[i]);
            p->utility[i] = NULL;
        }
    }
    for (int w = 0; w < p->window_count; w++) {
        kor_io_close(p->windows[w]);
        p->windows[w] = NULL;
    }
    p->window_count = 0;
    for (int i = 0; i < HALVIK_TB3390_16KA_BOARDS_MAX; i++) {
        if (p->dsp_io[i] && p->dsp_io[i] != p->base[i])
            kor_io_close(p->dsp_io[i]);
        p->dsp_io[i] = NULL;
        if (p->pcie[i])
            kor_io_close(p->pcie[i]);
        p->pcie[i] = NULL;
        if (p->base[i])
            kor_io_close(p->base[i]);
        p->base[i] = NULL;
    }
    if (p->boards)
        KOR_FREE(p->boards);
    p->boards = NULL;
    if (kor_sys_pthread_mutex_destroy(&p->mutex) != 0)
        return KOR_ERR_REPORT(p->name, KOR_MSG_MUTEX_DESTROY);
    KOR_FREE(platform);
    return 0;
}

const kor_platform_ops halvik_tb3390_16ka_platform_ops = {
    .name = halvik_name,
    .board_device_get = halvik_board_device_get,
    .dsp_device_get = halvik_dsp_device_get,
    .line_device_get = halvik_line_device_get,
    .client_device_get = halvik_client_device_get,
    .utility_device_get = halvik_utility_device_get,
    .close = halvik_close,
};

/* A path field of a board record: at most its 256 bytes, terminated. */
static void read_path(char dst[HALVIK_TB3390_16KA_CONFIG_PATH_SIZE + 1], const u8 *field)
{
    size_t n = strnlen((const char *)field, HALVIK_TB3390_16KA_CONFIG_PATH_SIZE);
    memcpy(dst, field, n);
    dst[n] = '\0';
}

/* The objects of the board being built that no board owns yet. */
typedef struct loose_objects {
    kor_dsp_device *dsp;
    kor_line_device *cfp;
    kor_client_device *qsfp[2];
} loose_objects;

static void close_loose(loose_objects *l)
{
    if (l->qsfp[1])
        kor_client_close(l->qsfp[1]);
    if (l->qsfp[0])
        kor_client_close(l->qsfp[0]);
    if (l->cfp)
        kor_line_close(l->cfp);
    if (l->dsp)
        kor_dsp_close(l->dsp);
}

static kor_io_device *add_window(halvik_priv *p, const char *name, kor_io_device *base, u32 offset)
{
    kor_io_device *w = kor_offset_driver_init(name, base, offset);
    if (w)
        p->windows[p->window_count++] = w;
    return w;
}

/* Builds board i's stack, recording each object as it is made. On failure
 * the objects no board owns yet are in *loose. 0, or 9. */
static int build_board(halvik_priv *p, int i, const u8 *record, loose_objects *loose)
{
    char i2c_path[HALVIK_TB3390_16KA_CONFIG_PATH_SIZE + 1];
    char pcie_path[HALVIK_TB3390_16KA_CONFIG_PATH_SIZE + 1];
    char name[HALVIK_NAME_SIZE];
    read_path(i2c_path, record + HALVIK_TB3390_16KA_CONFIG_I2C_PATH);
    read_path(pcie_path, record + HALVIK_TB3390_16KA_CONFIG_PCIE_PATH);

    snprintf(name, sizeof(name), "io_serial%d", i);
    kor_io_device *base = i2c_path[0] ? halvik_i2c_driver_init(name, i2c_path) : kor_generic_driver_init(name, 0, NULL);
    if (!base)
        return KOR_ERR_INIT;
    p->base[i] = base;

    /* An empty PCIe path names no device: the DSP stays on the base
     * device, as with equal paths. */
    kor_io_device *dsp_io = base;
    if (pcie_path[0] && strcmp(i2c_path, pcie_path) != 0) {
        snprintf(name, sizeof(name), "io_pcie%d", i);
        p->pcie[i] = kor_pcie_driver_init(name, pcie_path);
        if (!p->pcie[i])
            return KOR_ERR_INIT;
        snprintf(name, sizeof(name), "io_offset_pcie%d", i);
        dsp_io = kor_offset_driver_init(name, p->pcie[i], KOR_OFFSET_DSP_PCIE_BASE);
        if (!dsp_io)
            return KOR_ERR_INIT;
    }
    p->dsp_io[i] = dsp_io;

    snprintf(name, sizeof(name), "dsp%d", i);
    loose->dsp = kor_tarnwave_200_driver_init(name, dsp_io, base);
    if (!loose->dsp)
        return KOR_ERR_INIT;

    snprintf(name, sizeof(name), "io_offset_cfp%d", i);
    kor_io_device *w = add_window(p, name, base, KOR_OFFSET_CFP2ACO_BASE);
    if (!w)
        return KOR_ERR_INIT;
    snprintf(name, sizeof(name), "cfp2aco%d", i);
    if (!(loose->cfp = kor_cfp2aco_driver_init(name, w)))
        return KOR_ERR_INIT;

    static const u32 qsfp_base[2] = {KOR_OFFSET_QSFP28_0_BASE, KOR_OFFSET_QSFP28_1_BASE};
    for (int q = 0; q < 2; q++) {
        snprintf(name, sizeof(name), "io_offset_qsfp%d_%d", q + 1, i);
        if (!(w = add_window(p, name, base, qsfp_base[q])))
            return KOR_ERR_INIT;
        snprintf(name, sizeof(name), "qsfp28_%d_%d", q + 1, i);
        if (!(loose->qsfp[q] = kor_qsfp28_driver_init(name, w)))
            return KOR_ERR_INIT;
    }

    snprintf(name, sizeof(name), "dsp_utility%d", i);
    if (!(p->utility[i] = kor_dsp_utility_driver_init(name, loose->dsp)))
        return KOR_ERR_INIT;

    snprintf(name, sizeof(name), "KOR-PIU%d", i);
    p->boards[i] =
        kor_refboard_tarnwave_200_init(name, loose->dsp, p->utility[i], loose->cfp, loose->qsfp[0], loose->qsfp[1], base);
    if (!p->boards[i])
        return KOR_ERR_INIT;
    /* The board owns and closes them from now on. */
    memset(loose, 0, sizeof(*loose));
    return 0;
}

kor_platform_device *halvik_tb3390_16ka_platform_init(const char *name, const u8 *config)
{
    KOR_LOG_START(HALVIK_LV);
    kor_platform_device *platform = NULL;
    halvik_priv *p = NULL;
    int ret = 0;

    if (!name || !config) {
        ret = KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_NAME_CONFIG_POINTER);
        goto out;
    }
    /* The private part holds eight boards and 24 windows. */
    if (config[0] > HALVIK_TB3390_16KA_BOARDS_MAX) {
        KOR_LOG_INVALID_PARAM(KOR_NAME_NONE, "config,board count");
        ret = KOR_ERR_PARAM;
        goto out;
    }
    platform = kor_alloc_platform_driver((int)sizeof(halvik_priv));
    if (!platform) {
        ret = KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_ALLOC_PLATFORM);
        goto out;
    }
    platform->ops = &halvik_tb3390_16ka_platform_ops;
    p = priv_of(platform);
    size_t n = strnlen(name, HALVIK_NAME_SIZE - 1);
    memcpy(p->name, name, n);
    p->name[n] = '\0';
    p->board_count = config[0];
    p->line_count = 1;
    p->client_count = 2;
    p->window_count = 0;

    if (p->board_count > 0) {
        p->boards = KOR_ZALLOC((size_t)p->board_count * sizeof(*p->boards));
        if (!p->boards) {
            ret = KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_ALLOC_BOARD);
            KOR_FREE(platform);
            platform = NULL;
            goto out;
        }
    }
    if (kor_sys_pthread_mutex_init(&p->mutex, NULL) != 0) {
        ret = KOR_ERR_REPORT(p->name, KOR_MSG_MUTEX_INIT);
        if (p->boards)
            KOR_FREE(p->boards);
        KOR_FREE(platform);
        platform = NULL;
        goto out;
    }

    for (int i = 0; i < p->board_count; i++) {
        loose_objects loose = {0};
        const u8 *record = config + HALVIK_TB3390_16KA_CONFIG_BOARDS + (size_t)HALVIK_TB3390_16KA_CONFIG_BOARD_SIZE * i;
        if (build_board(p, i, record, &loose) != 0) {
            ret = KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_INIT);
            close_loose(&loose);
            halvik_close(platform);
            platform = NULL;
            goto out;
        }
    }
out:
    KOR_LOG_END(HALVIK_LV, ret);
    return platform;
}

int halvik_tb3390_16ka_platform_set_io_ops(kor_platform_device *platform, u32 board, u64 handle,
                                           const kor_generic_io_callbacks *callbacks)
{
    if (!platform || platform->ops != &halvik_tb3390_16ka_platform_ops)
        return KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_NULL_POINTER);
    halvik_priv *p = priv_of(platform);
    if (board >= HALVIK_TB3390_16KA_BOARDS_MAX || board >= p->board_count)
        return KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_BOARD_INDEX);
    if (!callbacks)
        return KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_NULL_POINTER);
    /* Only a callback device takes a handle and callbacks; a bridge
     * device's private part is its bridge state. */
    if (!kor_generic_is_generic(p->base[board])) {
        KOR_LOG_INVALID_PARAM(KOR_NAME_NONE, "board,io");
        return KOR_ERR_PARAM;
    }
    return kor_generic_io_ops_set(p->base[board], handle, callbacks);
}
