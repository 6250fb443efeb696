/*
 * TAI entry points, the host's service table, the per-module I/O handler and
 * logging. Including this header pulls in every other TAI header.
 */
#ifndef TAI_H
#define TAI_H

#include "taitypes.h"
#include "taistatus.h"
#include "taimodule.h"
#include "tainetworkif.h"
#include "taihostif.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum _tai_api_t {
    TAI_API_UNSPECIFIED = 0,
    TAI_API_MODULE = 1,
    TAI_API_HOSTIF = 2,
    TAI_API_NETWORKIF = 3,
    TAI_API_META = 4,
    TAI_API_MAX = 5,
} tai_api_t;

typedef enum _tai_log_level_t {
    TAI_LOG_LEVEL_DEBUG = 0,
    TAI_LOG_LEVEL_INFO = 1,
    TAI_LOG_LEVEL_NOTICE = 2,
    TAI_LOG_LEVEL_WARN = 3,
    TAI_LOG_LEVEL_ERROR = 4,
    TAI_LOG_LEVEL_CRITICAL = 5,
    TAI_LOG_LEVEL_MAX = 6,
} tai_log_level_t;

/* The host's log sink: formats the message itself from format and the
 * arguments. Called with the adapter's logger lock held: it must not log
 * through the adapter. */
typedef void (*tai_log_fn)(tai_log_level_t level, const char *file, int line, const char *function,
                           const char *format, ...);

/*
 * Register access the host may supply per module. read and write return 0 on
 * success and a negative value on failure; close's result is not read. The
 * adapter calls read and write from several threads without a lock of its own.
 */
typedef int (*tai_module_io_read_fn)(void *context, uint32_t address, uint32_t *value);
typedef int (*tai_module_io_write_fn)(void *context, uint32_t address, uint32_t value);
typedef int (*tai_module_io_close_fn)(void *context);

typedef struct _tai_module_io_handler_t {
    void *context;
    tai_module_io_read_fn read;
    tai_module_io_write_fn write;
    tai_module_io_close_fn close;
} tai_module_io_handler_t;

/* Called with present = true and the location text on each rising edge of
 * board presence (never with false). location is not const by contract. */
typedef void (*tai_module_presence_fn)(bool present, char *location);

/* Fills *handler for the module at location; 0 means the handler is filled
 * and used, anything else makes the adapter use its built-in access. */
typedef int (*tai_get_module_io_handler_fn)(const char *location, tai_module_io_handler_t *handler);

/* The host's service table; the adapter keeps the pointer for its life. */
typedef struct _tai_service_method_table_t {
    tai_module_presence_fn module_presence;
    tai_get_module_io_handler_fn get_module_io_handler;
} tai_service_method_table_t;

/* The exported entry points. */
tai_status_t tai_api_initialize(uint64_t flags, const tai_service_method_table_t *services);
tai_status_t tai_api_uninitialize(void);
/* api 1 module, 2 host interface, 3 network interface: *api_method_table
 * receives a tai_module_api_t, tai_host_interface_api_t or
 * tai_network_interface_api_t pointer. */
tai_status_t tai_api_query(tai_api_t api, void **api_method_table);
tai_status_t tai_log_set(tai_api_t api, tai_log_level_t level, tai_log_fn log_fn);
tai_object_type_t tai_object_type_query(tai_object_id_t oid);
tai_object_id_t tai_module_id_query(tai_object_id_t oid);
tai_status_t tai_dbg_generate_dump(const char *dump_file_name);

#ifdef __cplusplus
}
#endif

#endif /* TAI_H */
