/* Result codes of the driver library (ERR_CODE) and their messages.
 *
 * Every driver function returns 0 for success or one positive code below.
 * A failure is logged once, where it is found, at level 3 as
 * "%s (ERR_CODE:%d)" with the message and the code: use KOR_ERR_REPORT with
 * a message id from kor_err.def, or KOR_LOG_ERR_CODE (sys/kor_sys_log.h) for
 * a free text. */
#ifndef KOR_ERR_H
#define KOR_ERR_H

#include "sys/kor_sys_def.h"

KOR_C_BEGIN

typedef int ERR_CODE;

/* Code column of a message row that carries the lower layer's code. */
#define KOR_ERR_PASS (-1)

enum kor_err_code {
#define KOR_ERR_CODE(name, code, meaning) name = (code),
#include "sys/kor_err.def"
};

enum kor_err_msg {
#define KOR_ERR_MSG(id, code, text) id,
#include "sys/kor_err.def"
    KOR_MSG_COUNT
};

typedef struct kor_err_code_row {
    int code;
    const char *name;
    const char *meaning;
} kor_err_code_row;

typedef struct kor_err_msg_row {
    int code; /* KOR_ERR_PASS: logged with the lower code */
    const char *text;
} kor_err_msg_row;

/* The tables themselves, in .def order. */
KOR_API extern const kor_err_code_row kor_err_code_table[];
KOR_API extern const size_t kor_err_code_count;
KOR_API extern const kor_err_msg_row kor_err_msg_table[KOR_MSG_COUNT];

/* Meaning of a result code; "unknown error code" for codes not in the table. */
KOR_API const char *kor_err_meaning(int code);
/* Text of a message id; "" for an id outside the table. */
KOR_API const char *kor_err_msg_text(enum kor_err_msg id);

/* Logs "%s (ERR_CODE:%d)" at level 3 under name with the message's text and
 * code, and returns the code. For a KOR_ERR_PASS message the lower code is
 * `code`; for the others `code` is ignored (pass 0). */
KOR_API int kor_err_report(const char *name, const char *func, enum kor_err_msg id, int code);

/* return KOR_ERR_REPORT(KOR_NAME_NONE, KOR_MSG_NULL_POINTER);       -> 3
 * return KOR_ERR_PASS_ON(io->name, KOR_MSG_IO_READ, ret);           -> ret */
#define KOR_ERR_REPORT(name, id) kor_err_report((name), __func__, (id), 0)
#define KOR_ERR_PASS_ON(name, id, code) kor_err_report((name), __func__, (id), (code))

KOR_C_END

#endif /* KOR_ERR_H */
