/* A small C TAI host of its own on the installed adapter, with no I/O
 * handler: the adapter reaches the board at location 1 through its built-in
 * I2C bridge, /dev/i2c-41, which the fake I2C bus (LD_PRELOAD) answers from
 * a simulated board made of the profiles in FAKE_I2C_PROFILES alone. The
 * host sets its log callback first, creates the module and its network
 * interface, waits at most the given seconds for the module to read ready,
 * and removes both again. */
/* clock_gettime and nanosleep under -std=c11. */
#define _POSIX_C_SOURCE 200809L

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <tai.h>

static void log_line(tai_log_level_t level, const char *file, int line, const char *function, const char *format,
                     ...)
{
    (void)file;
    (void)function;
    va_list ap;
    va_start(ap, format);
    fprintf(stderr, "adapter log %d [%d]: ", (int)level, line);
    vfprintf(stderr, format, ap);
    fputc('\n', stderr);
    va_end(ap);
}

static double now_s(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static int32_t oper_status(tai_module_api_t *api, tai_object_id_t module)
{
    tai_attribute_t attr;
    memset(&attr, 0, sizeof(attr));
    attr.id = TAI_MODULE_ATTR_OPER_STATUS;
    return api->get_module_attribute(module, &attr) == TAI_STATUS_SUCCESS ? attr.value.s32 : -1;
}

int main(int argc, char **argv)
{
    if (argc != 2 || atoi(argv[1]) <= 0) {
        fprintf(stderr, "usage: %s READY_WAIT_SECONDS\n", argv[0]);
        return 2;
    }
    const double limit = atoi(argv[1]);
    /* Before anything else, so the bring-up's lines reach the callback. */
    tai_log_set(TAI_API_UNSPECIFIED, TAI_LOG_LEVEL_WARN, log_line);
    static const tai_service_method_table_t services = {NULL, NULL};
    if (tai_api_initialize(0, &services) != TAI_STATUS_SUCCESS) {
        fprintf(stderr, "tai_api_initialize failed\n");
        return 1;
    }
    tai_module_api_t *module_api = NULL;
    tai_network_interface_api_t *netif_api = NULL;
    if (tai_api_query(TAI_API_MODULE, (void **)&module_api) != TAI_STATUS_SUCCESS ||
        tai_api_query(TAI_API_NETWORKIF, (void **)&netif_api) != TAI_STATUS_SUCCESS) {
        fprintf(stderr, "tai_api_query failed\n");
        return 1;
    }
    char location[] = "1";
    tai_attribute_t attr;
    memset(&attr, 0, sizeof(attr));
    attr.id = TAI_MODULE_ATTR_LOCATION;
    attr.value.charlist.count = 1;
    attr.value.charlist.list = location;
    tai_object_id_t module = 0;
    tai_status_t st = module_api->create_module(&module, 1, &attr);
    if (st != TAI_STATUS_SUCCESS) {
        fprintf(stderr, "create_module: %d\n", (int)st);
        return 1;
    }
    memset(&attr, 0, sizeof(attr));
    attr.id = TAI_NETWORK_INTERFACE_ATTR_INDEX;
    attr.value.u32 = 0;
    tai_object_id_t netif = 0;
    st = netif_api->create_network_interface(&netif, module, 1, &attr);
    if (st != TAI_STATUS_SUCCESS) {
        fprintf(stderr, "create_network_interface: %d\n", (int)st);
        return 1;
    }

    const double start = now_s();
    int32_t status = oper_status(module_api, module);
    while (status != TAI_MODULE_OPER_STATUS_READY && now_s() - start < limit) {
        const struct timespec tick = {0, 50 * 1000 * 1000};
        nanosleep(&tick, NULL);
        status = oper_status(module_api, module);
    }
    const int ready = status == TAI_MODULE_OPER_STATUS_READY;
    if (ready) {
        printf("module 1 ready after %.1f s\n", now_s() - start);
    } else {
        fprintf(stderr, "module 1 not ready within %.0f s (oper status %d)\n", limit, (int)status);
    }

    if (netif_api->remove_network_interface(netif) != TAI_STATUS_SUCCESS ||
        module_api->remove_module(module) != TAI_STATUS_SUCCESS || tai_api_uninitialize() != TAI_STATUS_SUCCESS) {
        fprintf(stderr, "removal failed\n");
        return 1;
    }
    return ready ? 0 : 1;
}
