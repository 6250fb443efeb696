#define _GNU_SOURCE
#include "sys/kor_sys_log.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/kor_sys_lib.h"

#define LOG_NAME_SIZE 4096
/* Room for a derived name: the base name plus generation or time stamp. */
#define LOG_DERIVED_SIZE (LOG_NAME_SIZE + 64)
/* How many alternative names a file change tries before it keeps the file. */
#define CHANGE_NAME_TRIES 1000

static const char *const level_names[8] = {"EMERG", "ALERT", "CRIT", "ERR", "WARNING", "NOTICE", "INFO", "DEBUG"};

/* The one logger of the process. The mutex lives as long as the process:
 * enable and disable never re-initialise or destroy it, so a thread that is
 * logging while another one reconfigures never meets a dead mutex. */
static struct {
    char filename[LOG_NAME_SIZE];
    pthread_mutex_t mutex;
    u32 output;
    u32 level;
    u32 lines;
    u32 count;
    u32 generations;
    u8 enabled;
    u32 flags;
    u16 start[KOR_TIME_FIELDS];
} context = {
    .mutex = PTHREAD_MUTEX_INITIALIZER,
    .output = KOR_LOG_STDERR,
    .level = KOR_LV_ERR,
};

int kor_sys_log_gate = -1;

/* A failed rename during rotation or file change is written once into the
 * log, with the next line, instead of being dropped: rotation that silently
 * stops lets the file grow without limit. It is reported again only after a
 * rename has succeeded in between. Guarded by the logger mutex. */
static struct {
    bool failed;  /* the last rename failed and was noted */
    bool pending; /* the note is still to be written */
    const char *func;
    char text[2 * LOG_DERIVED_SIZE + 96];
} rename_note;

/* Republishes the gate the macros test; the caller holds the mutex. */
static void publish_gate(void)
{
    __atomic_store_n(&kor_sys_log_gate, context.enabled ? (int)context.level : -1, __ATOMIC_RELAXED);
}

static void take_start_time(void)
{
    if (kor_sys_get_realtime(context.start) != 0)
        memset(context.start, 0, sizeof(context.start));
}

int kor_sys_log_enable(u32 output, const char *file, u32 level, u32 lines, u32 generations)
{
    if (level > KOR_LV_DEBUG)
        return 0;
    if (pthread_mutex_lock(&context.mutex) != 0)
        return 0;
    int ok = 0;
    if (output == KOR_LOG_STDOUT || output == KOR_LOG_STDERR) {
        context.output = output;
        context.level = level;
        context.enabled = 1;
        ok = 1;
    } else if (output == KOR_LOG_FILE && file && file[0] != '\0' && strlen(file) < LOG_NAME_SIZE) {
        /* A name that does not fit is refused rather than cut: a cut name
         * would send the log to some other file. */
        memcpy(context.filename, file, strlen(file) + 1);
        context.output = output;
        context.level = level;
        context.lines = lines;
        context.generations = generations;
        context.count = 0;
        take_start_time();
        rename_note.failed = false;
        rename_note.pending = false;
        context.enabled = 1;
        ok = 1;
    } else {
        context.enabled = 0;
    }
    publish_gate();
    pthread_mutex_unlock(&context.mutex);
    return ok;
}

void kor_sys_log_disable(void)
{
    if (pthread_mutex_lock(&context.mutex) != 0)
        return;
    if (context.enabled) {
        context.enabled = 0;
        context.count = 0;
        publish_gate();
    }
    pthread_mutex_unlock(&context.mutex);
}

/* Position in name of the extension's dot, or -1 when the file name has no
 * extension. Only the last path component counts: a dot in a directory name
 * (/opt/app-1.2/log/drv) is no extension, nor is a dot that begins the file
 * name (a hidden file such as .drv). */
static long ext_dot(const char *name)
{
    const char *slash = strrchr(name, '/');
    const char *base = slash ? slash + 1 : name;
    const char *dot = strrchr(base, '.');
    if (!dot || dot == base)
        return -1;
    return dot - name;
}


static void note_rename(const char *func, const char *from, const char *to, int ok, int err)
{
    if (ok) {
        rename_note.failed = false;
        return;
    }
    if (rename_note.failed)
        return;
    rename_note.failed = true;
    rename_note.pending = true;
    rename_note.func = func;
    snprintf(rename_note.text, sizeof(rename_note.text), "log file rename error %s -> %s: %s", from, to,
             strerror(err));
}

/* Renames an existing file; a source that does not exist is nothing to
 * move and no failure. */
static void move_file(const char *from, const char *to)
{
    if (access(from, F_OK) != 0)
        return;
    const int ok = rename(from, to) == 0;
    note_rename("kor_sys_log_rotate", from, to, ok, errno);
}

/* Name of old generation k; false when it does not fit in out. */
static bool generation_name(char *out, size_t size, u32 k)
{
    long dot = ext_dot(context.filename);
    int n;
    if ((context.flags & KOR_LOG_FLAG_KEEP_EXT) && dot >= 0)
        n = snprintf(out, size, "%.*s_%u.%s", (int)dot, context.filename, k, context.filename + dot + 1);
    else
        n = snprintf(out, size, "%s.%u", context.filename, k);
    return n >= 0 && (size_t)n < size;
}

/* Time-stamped archive name of generation k (0: the current file), with an
 * optional alternative number for a name that is already taken. */
static bool stamped_name(char *out, size_t size, u32 k, u32 alt)
{
    const u16 *t = context.start;
    long dot = ext_dot(context.filename);
    char altbuf[16] = "";
    if (alt)
        snprintf(altbuf, sizeof(altbuf), ".%u", alt);
    int n;
    if (dot >= 0)
        n = snprintf(out, size, "%.*s-%04d_%02d_%02d_%02d%02d%02d-%u%s.%s", (int)dot, context.filename, t[0], t[1],
                     t[2], t[3], t[4], t[5], k, altbuf, context.filename + dot + 1);
    else
        n = snprintf(out, size, "%s-%04d_%02d_%02d_%02d%02d%02d.%u%s", context.filename, t[0], t[1], t[2], t[3], t[4],
                     t[5], k, altbuf);
    return n >= 0 && (size_t)n < size;
}

long kor_sys_log_get_filesize(const char *path)
{
    if (!path)
        return 0;
    FILE *f = fopen(path, "r");
    if (!f)
        return 0;
    long size = 0;
    if (fseek(f, 0, SEEK_END) == 0) {
        size = ftell(f);
        if (size < 0)
            size = 0;
    }
    fclose(f);
    return size;
}

void kor_sys_log_rotate(void)
{
    if (context.count < context.lines) {
        context.count++;
        return;
    }
    if (context.generations == 0) {
        unlink(context.filename);
        context.count = 0;
        return;
    }
    char from[LOG_DERIVED_SIZE];
    char to[LOG_DERIVED_SIZE];
    for (u32 k = context.generations; k >= 1; k--) {
        if (!generation_name(from, sizeof(from), k) || kor_sys_log_get_filesize(from) == 0)
            continue;
        if (k == context.generations)
            unlink(from);
        else if (generation_name(to, sizeof(to), k + 1))
            move_file(from, to);
    }
    if (generation_name(to, sizeof(to), 1))
        move_file(context.filename, to);
    context.count = 0;
}

/* Moves from to to unless to exists. */
static int rename_noreplace(const char *from, const char *to)
{
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    /* File systems without RENAME_NOREPLACE: a hard link fails when the
     * target exists. */
    if (link(from, to) == 0)
        return unlink(from);
    return -1;
}

/* Moves an old file to its time-stamped name; a name that is taken (a
 * change in the same second as the previous one) gets a number appended, so
 * no archive is ever overwritten. */
static void archive(const char *from, u32 k)
{
    char to[LOG_DERIVED_SIZE];
    if (access(from, F_OK) != 0)
        return;
    for (u32 alt = 0; alt < CHANGE_NAME_TRIES; alt++) {
        if (!stamped_name(to, sizeof(to), k, alt))
            return;
        if (rename_noreplace(from, to) == 0) {
            note_rename("kor_change_sys_log_filename", from, to, 1, 0);
            return;
        }
        if (errno != EEXIST) {
            note_rename("kor_change_sys_log_filename", from, to, 0, errno);
            return;
        }
    }
}

void kor_change_sys_log_filename(void)
{
    archive(context.filename, 0);
    if ((context.flags & KOR_LOG_FLAG_CHANGE_OLD) && context.generations > 0) {
        char from[LOG_DERIVED_SIZE];
        for (u32 k = context.generations; k >= 1; k--) {
            if (!generation_name(from, sizeof(from), k) || kor_sys_log_get_filesize(from) == 0)
                continue;
            archive(from, k);
        }
    }
}

/* One line: date and time, name, level, function and the quoted text. */
static void vwrite_line(FILE *out, const char *name, u32 level, const char *func, const char *format, va_list ap)
    KOR_PRINTF(5, 0);
static void vwrite_line(FILE *out, const char *name, u32 level, const char *func, const char *format, va_list ap)
{
    u16 t[KOR_TIME_FIELDS];
    if (kor_sys_get_realtime(t) == 0)
        fprintf(out, "date=%04d/%02d/%02d,time=%02d:%02d:%02d.%03d,", t[0], t[1], t[2], t[3], t[4], t[5], t[6]);
    else
        fputs("date=NoData,time=NoData,", out);
    fprintf(out, "name=%s,level=%s,func=%s,text=\"", KOR_STR(name), level_names[level], KOR_STR(func));
    if (format)
        vfprintf(out, format, ap);
    fputs("\"\n", out);
}

static void write_line(FILE *out, const char *name, u32 level, const char *func, const char *format, ...)
    KOR_PRINTF(5, 6);
static void write_line(FILE *out, const char *name, u32 level, const char *func, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vwrite_line(out, name, level, func, format, ap);
    va_end(ap);
}

int kor_sys_log_output(const char *name, u32 level, const char *func, const char *format, ...)
{
    int gate = __atomic_load_n(&kor_sys_log_gate, __ATOMIC_RELAXED);
    if (gate < 0 || level > (u32)gate)
        return 0;
    if (pthread_mutex_lock(&context.mutex) != 0)
        return 0;
    if (!context.enabled || level > context.level) {
        pthread_mutex_unlock(&context.mutex);
        return 0;
    }
    FILE *out;
    switch (context.output) {
    case KOR_LOG_STDOUT:
        out = stdout;
        break;
    case KOR_LOG_STDERR:
        out = stderr;
        break;
    case KOR_LOG_FILE:
        kor_sys_log_rotate();
        out = fopen(context.filename, "a");
        break;
    default:
        out = NULL;
        break;
    }
    if (!out) {
        pthread_mutex_unlock(&context.mutex);
        return 0;
    }
    if (rename_note.pending && context.output == KOR_LOG_FILE) {
        rename_note.pending = false;
        if (KOR_LV_ERR <= context.level)
            write_line(out, KOR_NAME_NONE, KOR_LV_ERR, rename_note.func, "%s", rename_note.text);
    }
    va_list ap;
    va_start(ap, format);
    vwrite_line(out, name, level, func, format, ap);
    va_end(ap);
    if (context.output == KOR_LOG_FILE)
        fclose(out);
    else
        fflush(out);
    return pthread_mutex_unlock(&context.mutex) == 0 ? 1 : 0;
}

bool kor_sys_log_change_level(u32 level)
{
    if (level > KOR_LV_DEBUG)
        return false;
    if (pthread_mutex_lock(&context.mutex) != 0)
        return false;
    context.level = level;
    publish_gate();
    pthread_mutex_unlock(&context.mutex);
    return true;
}

bool kor_sys_log_ch_flag_set(u32 value, u32 mask)
{
    const u32 known = KOR_LOG_FLAG_KEEP_EXT | KOR_LOG_FLAG_CHANGE_OLD;
    if ((value & ~known) != 0 || mask > known)
        return false;
    if (pthread_mutex_lock(&context.mutex) != 0)
        return false;
    context.flags = (context.flags & ~mask) | value;
    pthread_mutex_unlock(&context.mutex);
    return true;
}

u32 kor_sys_log_ch_flag_get(void)
{
    char name[LOG_NAME_SIZE];
    if (pthread_mutex_lock(&context.mutex) != 0)
        return 0;
    u32 flags = context.flags;
    memcpy(name, context.filename, sizeof(name));
    pthread_mutex_unlock(&context.mutex);
    /* Logged after the unlock: the logger mutex is not recursive. */
    const char *dot = strrchr(name, '.');
    KOR_LOG(KOR_NAME_NONE, KOR_LV_DEBUG, "context.filename = 0x%p, %s", (void *)context.filename, name);
    KOR_LOG(KOR_NAME_NONE, KOR_LV_DEBUG, "last dot position = %ld", dot ? (long)(dot - name) : -1L);
    return flags;
}

int kor_sys_log_change_file(void)
{
    int ret = pthread_mutex_lock(&context.mutex);
    if (ret != 0)
        return ret;
    if (context.flags & KOR_LOG_FLAG_KEEP_EXT) {
        kor_change_sys_log_filename();
        context.count = 0;
        take_start_time();
    }
    return pthread_mutex_unlock(&context.mutex);
}

void kor_log_sync(void)
{
    if (pthread_mutex_lock(&context.mutex) != 0)
        return;
    u32 level = context.level;
    pthread_mutex_unlock(&context.mutex);
    if (level != 0)
        kor_sys_sync();
}
