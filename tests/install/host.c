/* A small C TAI host linked against the installed adapter: it initialises
 * the adapter with an I/O handler of its own, creates and removes one module
 * (the adapter looks its attributes up in the installed metadata library
 * beside it), and asks the installed plug-in for its version through the
 * installed aco.h. The TAI headers are the host's own. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <tai.h>

#include "aco.h"

/* A board that reads 0 everywhere: nothing is present, the module's state
 * machine waits. */
static int io_read(void *context, uint32_t address, uint32_t *value)
{
    (void)context;
    (void)address;
    *value = 0;
    return 0;
}

static int io_write(void *context, uint32_t address, uint32_t value)
{
    (void)context;
    (void)address;
    (void)value;
    return 0;
}

static int io_close(void *context)
{
    (void)context;
    return 0;
}

static int io_handler(const char *location, tai_module_io_handler_t *handler)
{
    (void)location;
    handler->context = NULL;
    handler->read = io_read;
    handler->write = io_write;
    handler->close = io_close;
    return 0;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s LIBDIR\n", argv[0]);
        return 2;
    }
    static const tai_service_method_table_t services = {NULL, io_handler};
    tai_status_t st = tai_api_initialize(0, &services);
    if (st != TAI_STATUS_SUCCESS) {
        fprintf(stderr, "tai_api_initialize: %d\n", (int)st);
        return 1;
    }
    tai_module_api_t *module_api = NULL;
    st = tai_api_query(TAI_API_MODULE, (void **)&module_api);
    if (st != TAI_STATUS_SUCCESS || !module_api || !module_api->create_module) {
        fprintf(stderr, "tai_api_query(module): %d\n", (int)st);
        return 1;
    }
    char location[] = "1";
    tai_attribute_t attr;
    memset(&attr, 0, sizeof(attr));
    attr.id = TAI_MODULE_ATTR_LOCATION;
    attr.value.charlist.count = 1;
    attr.value.charlist.list = location;
    tai_object_id_t module = 0;
    st = module_api->create_module(&module, 1, &attr);
    if (st != TAI_STATUS_SUCCESS) {
        fprintf(stderr, "create_module: %d\n", (int)st);
        return 1;
    }
    st = module_api->remove_module(module);
    if (st != TAI_STATUS_SUCCESS) {
        fprintf(stderr, "remove_module: %d\n", (int)st);
        return 1;
    }
    st = tai_api_uninitialize();
    if (st != TAI_STATUS_SUCCESS) {
        fprintf(stderr, "tai_api_uninitialize: %d\n", (int)st);
        return 1;
    }

    char path[4096];
    snprintf(path, sizeof(path), "%s/libaco-orvanta.so", argv[1]);
    void *plugin = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    const tai_aco_api_t *api = plugin ? (const tai_aco_api_t *)dlsym(plugin, TAI_ACO_API_SYMBOL) : NULL;
    tai_aco_api_version_t version = {0xFF, 0xFF, 0xFF};
    if (!api || !api->get_api_version || api->get_api_version(&version) != TAI_STATUS_SUCCESS ||
        version.major != TAI_ACO_API_VERSION_MAJOR) {
        fprintf(stderr, "plug-in %s: %s\n", path, plugin ? "no usable tai_aco_api" : dlerror());
        return 1;
    }
    dlclose(plugin);
    printf("adapter and plug-in: ok (plug-in %u.%u.%u)\n", version.major, version.minor, version.build);
    return 0;
}
